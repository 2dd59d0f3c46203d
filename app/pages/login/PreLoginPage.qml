import QtQuick
import Vrel

// The first screen of every login: the greeting, the SMS-code and WeChat
// buttons (the last-login badge on the stored method's button) and the
// agreement row with its two links.
CommonAppBar {
    id: root

    required property PreLoginController controller

    objectName: "preLoginPage"
    title: ""
    backgroundColor: "#FF14261B"
    backAction: function () { root.controller.onBack() }

    Image {
        anchors.fill: parent
        source: "qrc:/assets/images/bg_login_page.webp"
        fillMode: Image.PreserveAspectCrop
        verticalAlignment: Image.AlignTop
    }

    Column {
        x: Adapt.w(28)
        y: Adapt.h(48)
        width: parent.width - 2 * Adapt.w(28)
        spacing: Adapt.h(10)

        Text {
            text: "HELLO"
            color: "white"
            font.family: AppFont.family
            font.pixelSize: Adapt.sp(40)
            font.weight: Font.Bold
        }
        Text {
            text: "欢迎来到Vrel加速器 ！"
            color: "white"
            font.family: AppFont.family
            font.pixelSize: Adapt.sp(20)
        }
    }

    Column {
        id: methods

        anchors.bottom: agreement.top
        anchors.bottomMargin: Adapt.h(28)
        x: Adapt.w(28)
        width: parent.width - 2 * Adapt.w(28)
        spacing: Adapt.h(16)

        Repeater {
            model: [
                { type: 1, label: "短信验证码登录", icon: "qrc:/assets/svg/ic_login_type_sms.svg", color: "#FF007AFF" },
                { type: 2, label: "微信登录", icon: "qrc:/assets/svg/ic_login_type_wechat.svg", color: "#FF0DA75A" }
            ]

            Rectangle {
                id: button

                required property var modelData
                property real lastTap: 0

                objectName: "loginMethod" + modelData.type
                width: methods.width
                height: Adapt.h(48)
                radius: height / 2
                color: modelData.color

                Image {
                    x: Adapt.w(20)
                    anchors.verticalCenter: parent.verticalCenter
                    width: Adapt.w(22)
                    height: width
                    sourceSize: Qt.size(width * 2, height * 2)
                    source: button.modelData.icon
                }
                Text {
                    anchors.centerIn: parent
                    text: button.modelData.label
                    color: "white"
                    font.family: AppFont.family
                    font.pixelSize: Adapt.sp(16)
                    font.weight: Font.Medium
                }
                Image {
                    objectName: "lastLoginBadge"
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.topMargin: -Adapt.h(10)
                    width: Adapt.w(64)
                    height: Adapt.h(20)
                    visible: button.modelData.type === 1 ? root.controller.phoneIsLastLogin
                                                          : root.controller.wechatIsLastLogin
                    source: "qrc:/assets/svg/ic_last_login_pre.svg"
                }
                TapHandler {
                    onTapped: {
                        const now = Date.now()
                        if (now - button.lastTap < 300)
                            return
                        button.lastTap = now
                        root.controller.tapLogin(button.modelData.type)
                    }
                }
            }
        }
    }

    Row {
        id: agreement

        anchors.bottom: parent.bottom
        anchors.bottomMargin: Adapt.h(36)
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: Adapt.w(6)

        Image {
            objectName: "agreementTick"
            anchors.verticalCenter: parent.verticalCenter
            width: Adapt.w(14)
            height: width
            sourceSize: Qt.size(width * 2, height * 2)
            source: root.controller.protocolAgreed ? "qrc:/assets/svg/icon_dialog_again_select.svg"
                                                   : "qrc:/assets/svg/icon_dialog_again_noselect.svg"
            TapHandler { onTapped: root.controller.onAgreedProtocol() }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.StyledText
            text: "您已阅读并同意<a href=\"privacy\">《隐私政策》</a>和<a href=\"terms\">《用户协议》</a>"
            linkColor: "#FF30D876"
            color: "#FFB0B0B0"
            font.family: AppFont.family
            font.pixelSize: Adapt.sp(12)
            onLinkActivated: link => link === "privacy" ? root.controller.openPrivacy() : root.controller.openTerms()

            HoverHandler { cursorShape: parent.hoveredLink ? Qt.PointingHandCursor : Qt.ArrowCursor }
        }
    }
}
