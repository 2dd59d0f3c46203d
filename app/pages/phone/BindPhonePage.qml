import QtQuick
import QtQuick.Controls.Basic
import Vrel

// Binding a mobile number: the heading, the phone field with "+86", the code
// field with its code button, the help link and "确认"; "跳过" at the bar's
// right end when opened from a login.
CommonAppBar {
    id: root

    required property BindPhoneController controller

    readonly property color accent: "#FF30D876"
    readonly property color fieldColor: "#FF1E1E1E"

    objectName: "bindPhonePage"
    title: ""
    backgroundColor: "#FF111111"

    actionElement: root.controller.showSkip ? skipAction : null

    Component {
        id: skipAction

        VrelGestureDetector {
            objectName: "skipAction"
            width: skipText.implicitWidth
            height: Adapt.h(32)
            onTapped: root.controller.skip()

            Text {
                id: skipText

                anchors.verticalCenter: parent.verticalCenter
                text: "跳过"
                color: "#FFB0B0B0"
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(14)
            }
        }
    }

    Connections {
        target: root.controller
        function onUnfocusRequested() {
            codeField.focus = false
            root.forceActiveFocus()
        }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: column.height + Adapt.h(40)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column

            x: Adapt.w(36)
            y: Adapt.h(24)
            width: parent.width - 2 * Adapt.w(36)
            spacing: Adapt.h(16)

            Column {
                width: parent.width
                spacing: Adapt.h(8)
                bottomPadding: Adapt.h(16)

                Text {
                    text: "绑定手机号"
                    color: "white"
                    font.family: AppFont.family
                    font.pixelSize: Adapt.sp(26)
                    font.weight: Font.Bold
                }
                Text {
                    width: parent.width
                    text: "绑定后可多方式登录，保护账号安全"
                    color: "#FFB0B0B0"
                    font.family: AppFont.family
                    font.pixelSize: Adapt.sp(14)
                    wrapMode: Text.Wrap
                }
            }

            Row {
                width: parent.width
                height: Adapt.h(48)
                spacing: Adapt.w(10)

                Rectangle {
                    width: Adapt.w(64)
                    height: parent.height
                    radius: Adapt.w(10)
                    color: root.fieldColor

                    Text {
                        anchors.centerIn: parent
                        text: "+86"
                        color: "white"
                        font.family: AppFont.family
                        font.pixelSize: Adapt.sp(15)
                    }
                }
                Rectangle {
                    width: parent.width - Adapt.w(64) - parent.spacing
                    height: parent.height
                    radius: Adapt.w(10)
                    color: root.fieldColor
                    border.width: 1
                    border.color: phoneField.activeFocus ? root.accent : "transparent"

                    TextField {
                        id: phoneField

                        objectName: "phoneField"
                        anchors.left: parent.left
                        anchors.leftMargin: Adapt.w(6)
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

                        objectName: "clearPhone"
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
                VrelGestureDetector {
                    id: codeButton

                    objectName: "codeButton"
                    anchors.right: parent.right
                    anchors.rightMargin: Adapt.w(14)
                    anchors.verticalCenter: parent.verticalCenter
                    width: codeText.implicitWidth
                    height: parent.height
                    onTapped: root.controller.tapGetCode()

                    Text {
                        id: codeText

                        objectName: "codeButtonText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.controller.codeButtonText
                        color: root.controller.canSendCode && !root.controller.isCountingDown ? root.accent
                                                                                               : "#4DFFFFFF"
                        font.family: AppFont.family
                        font.pixelSize: Adapt.sp(14)
                    }
                }
            }

            VrelGestureDetector {
                anchors.right: parent.right
                width: helpText.implicitWidth
                height: helpText.implicitHeight
                onTapped: root.controller.onUnableReceiveVerificationCode()

                Text {
                    id: helpText

                    text: "收不到验证码？"
                    color: "#FFB0B0B0"
                    font.family: AppFont.family
                    font.pixelSize: Adapt.sp(13)
                }
            }

            Item { width: 1; height: Adapt.h(12) }

            QuickButton {
                objectName: "confirmButton"
                width: parent.width
                title: "确认"
                isBold: true
                buttonColor: root.controller.canConfirm ? root.accent : "#FF1E5C36"
                onTapped: root.controller.tapConfirm()
            }
        }
    }
}
