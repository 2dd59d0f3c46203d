import QtQuick
import QtQuick.Controls.Basic
import Vrel

// The SMS-code login: the phone field with "+86", the code field with its
// code button, the help link, the login button and the WeChat icon.
CommonAppBar {
    id: root

    required property LoginController controller

    readonly property color accent: "#FF30D876"
    readonly property color fieldColor: "#FF1E1E1E"

    objectName: "loginPage"
    title: ""
    backgroundColor: "#FF14261B"
    backAction: function () { root.controller.onBack() }

    Image {
        anchors.fill: parent
        source: "qrc:/assets/images/bg_login_page.webp"
        fillMode: Image.PreserveAspectCrop
        verticalAlignment: Image.AlignTop
    }

    Connections {
        target: root.controller
        function onFocusCodeRequested() { codeField.forceActiveFocus() }
        function onUnfocusRequested() {
            phoneField.focus = false
            codeField.focus = false
            root.forceActiveFocus()
        }
    }

    Column {
        x: Adapt.w(28)
        y: Adapt.h(24)
        width: parent.width - 2 * Adapt.w(28)
        spacing: Adapt.h(12)

        Text {
            text: "手机号登录"
            color: "white"
            font.family: AppFont.family
            font.pixelSize: Adapt.sp(26)
            font.weight: Font.Bold
            bottomPadding: Adapt.h(16)
        }

        Text {
            text: "手机号"
            color: "#FFB0B0B0"
            font.family: AppFont.family
            font.pixelSize: Adapt.sp(14)
        }
        Rectangle {
            width: parent.width
            height: Adapt.h(48)
            radius: Adapt.w(10)
            color: root.fieldColor
            border.width: 1
            border.color: phoneField.activeFocus ? root.accent : "transparent"

            Text {
                id: prefix

                x: Adapt.w(14)
                anchors.verticalCenter: parent.verticalCenter
                text: "+86"
                color: "white"
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(15)
            }
            Rectangle {
                id: divider

                anchors.left: prefix.right
                anchors.leftMargin: Adapt.w(10)
                anchors.verticalCenter: parent.verticalCenter
                width: 1
                height: Adapt.h(16)
                color: "#FF4A4A4A"
            }
            TextField {
                id: phoneField

                objectName: "phoneField"
                anchors.left: divider.right
                anchors.leftMargin: Adapt.w(10)
                anchors.right: clean.left
                anchors.verticalCenter: parent.verticalCenter
                placeholderText: "请输入手机号"
                placeholderTextColor: "#FF6A6A6A"
                color: "white"
                background: null
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(15)
                maximumLength: 11
                inputMethodHints: Qt.ImhDialableCharactersOnly
                validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
                text: root.controller.phone
                onTextEdited: root.controller.onPhoneChanged(text)
            }
            Image {
                id: clean

                anchors.right: parent.right
                anchors.rightMargin: Adapt.w(14)
                anchors.verticalCenter: parent.verticalCenter
                width: visible ? Adapt.w(16) : 0
                height: Adapt.w(16)
                visible: root.controller.hasPhoneText
                sourceSize: Qt.size(32, 32)
                source: "qrc:/assets/svg/icon_login_clean.svg"
                TapHandler { onTapped: root.controller.clearPhone() }
            }
        }

        Text {
            text: "验证码"
            color: "#FFB0B0B0"
            font.family: AppFont.family
            font.pixelSize: Adapt.sp(14)
        }
        Rectangle {
            width: parent.width
            height: Adapt.h(48)
            radius: Adapt.w(10)
            color: root.fieldColor
            border.width: 1
            border.color: codeField.activeFocus ? root.accent : "transparent"

            TextField {
                id: codeField

                objectName: "codeField"
                anchors.left: parent.left
                anchors.leftMargin: Adapt.w(6)
                anchors.right: codeButton.left
                anchors.verticalCenter: parent.verticalCenter
                placeholderText: "请输入验证码"
                placeholderTextColor: "#FF6A6A6A"
                color: "white"
                background: null
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(15)
                maximumLength: 6
                inputMethodHints: Qt.ImhDigitsOnly
                validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
                onTextEdited: root.controller.onCodeChanged(text)
            }
            Text {
                id: codeButton

                property real lastTap: 0

                objectName: "codeButton"
                anchors.right: parent.right
                anchors.rightMargin: Adapt.w(14)
                anchors.verticalCenter: parent.verticalCenter
                text: root.controller.codeButtonText
                color: root.controller.canSendCode && !root.controller.isCountingDown ? root.accent : "#FF6A6A6A"
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(14)
                TapHandler {
                    onTapped: {
                        const now = Date.now()
                        if (now - codeButton.lastTap < 300)
                            return
                        codeButton.lastTap = now
                        root.controller.tapGetCode()
                    }
                }
            }
        }

        Text {
            id: help

            property real lastTap: 0

            anchors.right: parent.right
            text: "收不到验证码？"
            color: "#FFB0B0B0"
            font.family: AppFont.family
            font.pixelSize: Adapt.sp(13)
            TapHandler {
                onTapped: {
                    const now = Date.now()
                    if (now - help.lastTap < 300)
                        return
                    help.lastTap = now
                    root.controller.onUnableReceiveVerificationCode()
                }
            }
        }

        Item { width: 1; height: Adapt.h(12) }

        QuickButton {
            objectName: "loginButton"
            width: parent.width
            title: "登录"
            isBold: true
            opacity: root.controller.canLogin ? 1 : 0.5
            onTapped: root.controller.tapLogin()
        }
    }

    Column {
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Adapt.h(32)
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: Adapt.h(12)
        visible: root.controller.showOtherMethods

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "—— 其他登录方式 ——"
            color: "#FF6A6A6A"
            font.family: AppFont.family
            font.pixelSize: Adapt.sp(12)
        }
        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Adapt.w(64)
            height: Adapt.h(20)
            opacity: root.controller.wechatIsLastLogin ? 1 : 0
            source: "qrc:/assets/svg/ic_last_login_pre.svg"
        }
        Image {
            id: wx

            property real lastTap: 0

            anchors.horizontalCenter: parent.horizontalCenter
            width: Adapt.w(44)
            height: width
            sourceSize: Qt.size(width * 2, height * 2)
            source: "qrc:/assets/svg/icon_login_wx.svg"
            TapHandler {
                onTapped: {
                    const now = Date.now()
                    if (now - wx.lastTap < 300)
                        return
                    wx.lastTap = now
                    root.controller.onWXinLogin()
                }
            }
        }
    }
}
