import QtQuick
import Vrel

// The in-app web page: the page bar over one embedded browser, "未找到链接"
// without an address, and on the help page the bar with the feedback and
// customer-service entries over the browser's lower edge.
CommonAppBar {
    id: root

    required property InAppWebViewController controller

    objectName: "inAppWebViewPage"
    title: root.controller.title
    backgroundColor: "#FF111111"

    Text {
        objectName: "noUrlText"
        anchors.centerIn: parent
        visible: root.controller.url === ""
        text: "未找到链接"
        color: "white"
        font.family: AppFont.family
        font.pixelSize: Adapt.sp(16)
    }

    Loader {
        id: browserLoader
        anchors.fill: parent
        active: root.controller.url !== ""
        sourceComponent: VrelBrowser {
            controller: root.controller.browser
        }
    }

    Rectangle {
        objectName: "helpBottomBar"
        visible: root.controller.isHelpPage
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Adapt.h(80)
        color: "#FF111111"

        Row {
            anchors.fill: parent
            anchors.leftMargin: Adapt.w(40)
            anchors.rightMargin: Adapt.w(40)
            spacing: Adapt.w(16)

            Repeater {
                model: [
                    { label: "意见反馈", icon: "qrc:/assets/svg/ic_btn_feedback.svg", name: "feedbackButton" },
                    { label: "联系客服", icon: "qrc:/assets/svg/ic_btn_contact.svg", name: "contactButton" }
                ]
                delegate: Rectangle {
                    required property var modelData
                    objectName: modelData.name
                    anchors.verticalCenter: parent.verticalCenter
                    width: (parent.width - Adapt.w(16)) / 2
                    height: Adapt.h(45)
                    radius: Adapt.w(12)
                    color: "#FF30D876"

                    Row {
                        anchors.centerIn: parent
                        spacing: Adapt.w(6)
                        Image {
                            anchors.verticalCenter: parent.verticalCenter
                            width: Adapt.w(14)
                            height: Adapt.w(14)
                            source: modelData.icon
                            sourceSize: Qt.size(width, height)
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData.label
                            color: "#FF0A2E14"
                            font.family: AppFont.family
                            font.pixelSize: Adapt.sp(16)
                            font.weight: Font.Medium
                        }
                    }
                    TapHandler {
                        onTapped: modelData.name === "feedbackButton" ? root.controller.feedbackTapped()
                                                                      : root.controller.contactTapped()
                    }
                }
            }
        }
    }

    Component.onCompleted: root.controller.attachWindow(root.Window.window)
    Component.onDestruction: root.controller.pageClosed()
}
