import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Vrel

// The settings screen: the account rows of a signed-in user, the hosted
// documents, the version row, the login or logout button and the filing
// footer, whose first line is the hidden gate's tap target.
CommonAppBar {
    id: root

    required property SettingsController controller

    readonly property color accent: "#FF30D876"
    readonly property color grey: "#FF8A8A8A"

    objectName: "settingsPage"
    title: "设置"
    backgroundColor: "#FF111111"

    Flickable {
        anchors.fill: parent
        anchors.leftMargin: Adapt.w(23)
        anchors.rightMargin: Adapt.w(23)
        contentHeight: Math.max(height, content.implicitHeight)
        clip: true

        Item {
            id: content

            width: parent.width
            height: Math.max(implicitHeight, root.height - root.barHeight)
            implicitHeight: menu.implicitHeight + Adapt.h(24) + button.height + Adapt.h(47) + footer.implicitHeight
                            + Adapt.h(64)

            Column {
                id: menu

                width: parent.width

                SimpleRowView {
                    objectName: "accountRow"
                    width: menu.width
                    visible: root.controller.isLogin
                    title: "账号管理"
                    onTapped: root.controller.openAccount()
                }
                SimpleRowView {
                    objectName: "devicesRow"
                    width: menu.width
                    visible: root.controller.isLogin
                    title: "设备管理"
                    onTapped: root.controller.openDevices()
                }
                SimpleRowView {
                    width: menu.width
                    title: "用户协议"
                    onTapped: root.controller.navigateToUserAgreement()
                }
                SimpleRowView {
                    width: menu.width
                    title: "隐私政策"
                    onTapped: root.controller.navigateToPrivacyPolicy()
                }
                SimpleRowView {
                    width: menu.width
                    title: "个人信息收集清单"
                    onTapped: root.controller.navigateToPersonalInformation()
                }
                SimpleRowView {
                    width: menu.width
                    title: "第三方服务共享清单"
                    onTapped: root.controller.navigateToThirdPartyService()
                }
                SimpleRowView {
                    objectName: "versionRow"
                    width: menu.width
                    title: "版本更新"
                    redDot: root.controller.hasNewVersion
                    valueElement: Text {
                        text: root.controller.versionText
                        color: root.grey
                        font.family: AppFont.family
                        font.pixelSize: Adapt.sp(13)
                    }
                    onTapped: root.controller.tapVersion()
                }
            }

            QuickButton {
                id: button

                objectName: root.controller.isLogin ? "logoutButton" : "loginButton"
                anchors.bottom: footer.top
                anchors.bottomMargin: Adapt.h(47)
                width: parent.width
                title: root.controller.isLogin ? "退出登录" : "注册/登录"
                buttonColor: root.controller.isLogin ? "#FF1C1C1C" : root.accent
                textColor: root.controller.isLogin ? "white" : "#FF0A2E14"
                onTapped: root.controller.isLogin ? root.controller.tapLogout() : root.controller.logIn()
            }

            Column {
                id: footer

                anchors.bottom: parent.bottom
                anchors.bottomMargin: Adapt.h(64)
                width: parent.width
                spacing: Adapt.h(4)

                Text {
                    objectName: "filingLine"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "App备案号:" + root.controller.filingNumber
                    color: root.grey
                    font.family: AppFont.family
                    font.pixelSize: Adapt.sp(11)

                    TapHandler { onTapped: root.controller.recordTap() }
                }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter

                    Text {
                        text: "查询链接："
                        color: root.grey
                        font.family: AppFont.family
                        font.pixelSize: Adapt.sp(11)
                    }
                    Text {
                        objectName: "filingQueryLink"
                        text: root.controller.filingQueryUrl
                        color: root.accent
                        font.family: AppFont.family
                        font.pixelSize: Adapt.sp(11)

                        TapHandler { onTapped: root.controller.openFilingQuery() }
                    }
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: root.controller.ownershipNotice
                    color: root.grey
                    font.family: AppFont.family
                    font.pixelSize: Adapt.sp(11)
                }
            }
        }
    }

    // The developer gate's input, in the look of the app's dialog cards: the
    // dark card over the dark mask, the title, a field and the two buttons.
    Dialog {
        id: inputDialog

        // "取消" and "确定" hand the text over and empty the field.
        function finish(confirmed) {
            const text = field.text
            field.text = ""
            root.controller.finishInput(confirmed, text)
        }

        objectName: "inputDialog"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: parent ? parent.width - 2 * Adapt.w(23) : Adapt.w(329)
        modal: true
        visible: root.controller.inputDialogOpen
        closePolicy: Popup.NoAutoClose
        leftPadding: Adapt.w(20)
        rightPadding: Adapt.w(20)
        topPadding: Adapt.h(24)
        bottomPadding: Adapt.h(20)
        onOpened: field.forceActiveFocus()

        T.Overlay.modal: Rectangle { color: "#D8000000" }

        background: Rectangle {
            radius: 12
            color: "#FF2A2A2E"
        }

        contentItem: Column {
            spacing: Adapt.h(16)

            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "请输入内容"
                color: "white"
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(18)
                font.weight: Font.DemiBold
            }

            TextField {
                id: field

                objectName: "inputField"
                width: parent.width
                height: Adapt.h(46)
                leftPadding: Adapt.w(14)
                rightPadding: Adapt.w(14)
                placeholderText: "请输入文本"
                placeholderTextColor: "#66FFFFFF"
                color: "white"
                selectionColor: "#6630D876"
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(14)
                verticalAlignment: TextInput.AlignVCenter

                background: Rectangle {
                    radius: 12
                    color: "#FF1E1E22"
                    border.width: 1
                    border.color: field.activeFocus ? "#FF30D876" : "#FF3A3A40"
                }
            }

            Row {
                width: parent.width
                spacing: Adapt.w(14)

                DialogButton {
                    objectName: "inputCancel"
                    width: (parent.width - parent.spacing) / 2
                    height: Adapt.h(46)
                    label: "取消"
                    fill: "#FF3A3A40"
                    labelColor: "white"
                    onTapped: inputDialog.finish(false)
                }

                DialogButton {
                    objectName: "inputConfirm"
                    width: (parent.width - parent.spacing) / 2
                    height: Adapt.h(46)
                    label: "确定"
                    fill: "#FF30D876"
                    labelColor: "#FF0A2E14"
                    onTapped: inputDialog.finish(true)
                }
            }
        }
    }
}
