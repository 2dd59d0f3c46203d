import QtQuick
import Vrel

// One message in full: a plain message's title, time and text, or a feedback
// reply's "我的反馈" and "官方回复" cards with the way to customer service.
// Without a message the body is empty.
CommonAppBar {
    id: root

    required property MessageDetailController controller

    readonly property color accent: "#FF30D876"
    readonly property color grey: "#FF8A8A8A"

    objectName: "messageDetailPage"
    title: "消息详情"
    backgroundColor: "#FF111111"

    // A plain message.
    Flickable {
        objectName: "plainMessage"
        anchors.fill: parent
        visible: root.controller.hasItem && !root.controller.isFeedback
        contentHeight: plain.implicitHeight + 2 * Adapt.h(16)
        clip: true

        Column {
            id: plain

            x: Adapt.w(16)
            y: Adapt.h(16)
            width: parent.width - 2 * Adapt.w(16)
            spacing: Adapt.h(12)

            Text {
                width: parent.width
                text: root.controller.title
                color: "white"
                wrapMode: Text.Wrap
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(22)
                font.weight: Font.Medium
            }
            Text {
                text: root.controller.time
                color: root.grey
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(12)
            }
            Rectangle {
                width: parent.width
                height: 1
                color: "#FF2A2A2A"
            }
            Text {
                width: parent.width
                text: root.controller.content
                color: "white"
                wrapMode: Text.Wrap
                lineHeight: 1.7
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(14)
            }
        }
    }

    // A feedback reply.
    Item {
        objectName: "feedbackReply"
        anchors.fill: parent
        visible: root.controller.hasItem && root.controller.isFeedback

        Text {
            id: retryText

            objectName: "retryLine"
            anchors.centerIn: parent
            visible: !root.controller.loading && !root.controller.hasFeedback
            text: root.controller.retryText
            color: root.accent
            font.family: AppFont.family
            font.pixelSize: Adapt.sp(14)

            VrelGestureDetector {
                anchors.fill: parent
                anchors.margins: -Adapt.h(12)
                onTapped: root.controller.retry()
            }
        }

        Flickable {
            anchors.fill: parent
            visible: !root.controller.loading && root.controller.hasFeedback
            contentHeight: cards.implicitHeight + 2 * Adapt.h(16)
            clip: true

            Column {
                id: cards

                x: Adapt.w(16)
                y: Adapt.h(16)
                width: parent.width - 2 * Adapt.w(16)
                spacing: Adapt.h(16)

                Rectangle {
                    objectName: "feedbackCard"
                    width: parent.width
                    height: mine.implicitHeight + 2 * Adapt.h(14)
                    radius: Adapt.w(10)
                    color: "#FF1C1C1C"

                    Column {
                        id: mine

                        x: Adapt.w(14)
                        y: Adapt.h(14)
                        width: parent.width - 2 * Adapt.w(14)
                        spacing: Adapt.h(8)

                        Text {
                            text: "我的反馈"
                            color: root.grey
                            font.family: AppFont.family
                            font.pixelSize: Adapt.sp(12)
                        }
                        Text {
                            width: parent.width
                            text: root.controller.feedbackContent
                            color: "white"
                            wrapMode: Text.Wrap
                            lineHeight: 1.6
                            font.family: AppFont.family
                            font.pixelSize: Adapt.sp(14)
                        }
                        Text {
                            text: root.controller.feedbackTime
                            color: root.grey
                            font.family: AppFont.family
                            font.pixelSize: Adapt.sp(12)
                        }
                    }
                }

                Rectangle {
                    objectName: "replyCard"
                    visible: root.controller.hasReply
                    width: parent.width
                    height: replied.implicitHeight + 2 * Adapt.h(14)
                    radius: Adapt.w(10)
                    color: "#FF1C1C1C"
                    clip: true

                    Rectangle {
                        width: Adapt.w(3)
                        height: parent.height
                        color: root.accent
                    }

                    Column {
                        id: replied

                        x: Adapt.w(17)
                        y: Adapt.h(14)
                        width: parent.width - Adapt.w(31)
                        spacing: Adapt.h(8)

                        Text {
                            text: "官方回复"
                            color: root.accent
                            font.family: AppFont.family
                            font.pixelSize: Adapt.sp(12)
                        }
                        Text {
                            width: parent.width
                            text: root.controller.reply
                            color: "white"
                            wrapMode: Text.Wrap
                            lineHeight: 1.6
                            font.family: AppFont.family
                            font.pixelSize: Adapt.sp(14)
                        }
                        Text {
                            visible: root.controller.replyTime !== ""
                            text: root.controller.replyTime
                            color: root.grey
                            font.family: AppFont.family
                            font.pixelSize: Adapt.sp(12)
                        }
                    }
                }

                Row {
                    visible: root.controller.hasReply
                    spacing: Adapt.w(6)

                    Image {
                        anchors.verticalCenter: parent.verticalCenter
                        width: Adapt.w(14)
                        height: Adapt.w(14)
                        sourceSize: Qt.size(width * 2, height * 2)
                        source: "qrc:/assets/svg/ic_message_feedback_replied.svg"
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "此反馈已回复。如仍未解决，可联系在线客服。"
                        color: root.grey
                        font.family: AppFont.family
                        font.pixelSize: Adapt.sp(12)
                    }
                }

                Rectangle {
                    objectName: "contactSupport"
                    visible: root.controller.hasReply
                    width: parent.width
                    height: Adapt.h(46)
                    radius: height / 2
                    color: root.accent

                    Text {
                        anchors.centerIn: parent
                        text: "联系在线客服"
                        color: "#FF111111"
                        font.family: AppFont.family
                        font.pixelSize: Adapt.sp(16)
                        font.weight: Font.Medium
                    }

                    VrelGestureDetector {
                        anchors.fill: parent
                        onTapped: root.controller.tapContactSupport()
                    }
                }
            }
        }

        // Over the reply: it covers the area and takes its taps.
        CommonLoadingView {
            objectName: "feedbackLoading"
            anchors.fill: parent
            visible: root.controller.loading
            loadingState: root.controller.loadingState
        }
    }
}
