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

    // The developer gate's input: a plain dialog of the toolkit.
    Dialog {
        id: inputDialog

        objectName: "inputDialog"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: Adapt.w(280)
        modal: true
        visible: root.controller.inputDialogOpen
        closePolicy: Popup.NoAutoClose
        title: "请输入内容"
        onOpened: field.forceActiveFocus()

        TextField {
            id: field

            objectName: "inputField"
            width: parent.width
            placeholderText: "请输入文本"
        }

        footer: DialogButtonBox {
            Button {
                objectName: "inputCancel"
                text: "取消"
                flat: true
                onClicked: {
                    const text = field.text
                    field.text = ""
                    root.controller.finishInput(false, text)
                }
            }
            Button {
                objectName: "inputConfirm"
                text: "确定"
                flat: true
                onClicked: {
                    const text = field.text
                    field.text = ""
                    root.controller.finishInput(true, text)
                }
            }
        }
    }
}
