import QtQuick
import Vrel

// One refund request: a spinner while it loads, nothing without one, else
// the header, the three-step timeline with the reply box and, when the
// controller says so, the button for a new application. What shows is the
// controller's view.
CommonAppBar {
    id: root

    required property RefundDetailController controller

    readonly property var view: controller.view
    readonly property color green: "#FF30D876"
    readonly property color red: "#FFFF5C5C"
    readonly property color grey: "#99FFFFFF"

    function tone(role) {
        return role === "green" ? green : role === "red" ? red : "white"
    }

    objectName: "refundDetailPage"
    title: "退款详情"
    backgroundColor: "#FF111111"

    Spinner {
        objectName: "refundDetailSpinner"
        anchors.centerIn: parent
        width: Adapt.w(28)
        height: Adapt.w(28)
        color: root.green
        visible: root.controller.loading
    }

    Flickable {
        id: scroller

        objectName: "refundDetailContent"
        anchors.fill: parent
        visible: !root.controller.loading && root.controller.hasDetail
        contentHeight: content.implicitHeight + Adapt.h(24) + UIAdapter.safeBottom
        boundsBehavior: Flickable.DragAndOvershootBounds
        clip: true

        Column {
            id: content

            x: Adapt.w(16)
            y: Adapt.h(24)
            width: scroller.width - 2 * Adapt.w(16)
            spacing: 0

            // A rejected request's raster picture is shown round.
            RoundedLayer {
                id: header

                objectName: "refundDetailHeader"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Adapt.w(56)
                height: Adapt.w(56)
                radius: root.view.headerRound ? width / 2 : 0

                Image {
                    objectName: "refundDetailHeaderPicture"
                    anchors.fill: parent
                    source: root.view.headerPicture || ""
                    sourceSize: Qt.size(168, 168)
                }
            }

            Item { width: 1; height: Adapt.h(12) }

            Text {
                objectName: "refundDetailTitle"
                anchors.horizontalCenter: parent.horizontalCenter
                text: root.view.title || ""
                textFormat: Text.PlainText
                color: "white"
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(20)
                font.weight: Font.DemiBold
            }

            Item { width: 1; height: Adapt.h(6) }

            Text {
                objectName: "refundDetailSubtitle"
                anchors.horizontalCenter: parent.horizontalCenter
                text: root.view.subtitle || ""
                textFormat: Text.PlainText
                color: root.grey
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(13)
            }

            Item { width: 1; height: Adapt.h(24) }

            Rectangle {
                objectName: "refundDetailTimeline"
                width: parent.width
                height: steps.implicitHeight + 2 * Adapt.w(16)
                radius: Adapt.w(12)
                color: "#FF1C1C1C"

                Column {
                    id: steps

                    x: Adapt.w(16)
                    y: Adapt.w(16)
                    width: parent.width - 2 * Adapt.w(16)
                    spacing: 0

                    Repeater {
                        model: root.view.steps || []

                        delegate: Item {
                            id: step

                            required property var modelData
                            required property int index

                            objectName: "refundDetailStep"
                            width: steps.width
                            height: body.implicitHeight + (step.modelData.lineBelow ? Adapt.h(20) : 0)

                            Image {
                                id: dot

                                x: 0
                                y: Adapt.h(2)
                                width: Adapt.w(18)
                                height: Adapt.w(18)
                                source: step.modelData.picture
                                sourceSize: Qt.size(54, 54)
                            }

                            Rectangle {
                                visible: step.modelData.lineBelow
                                x: dot.x + dot.width / 2 - width / 2
                                y: dot.y + dot.height + Adapt.h(4)
                                width: 1
                                height: step.height - y - Adapt.h(2)
                                color: root.green
                                opacity: 0.6
                            }

                            Column {
                                id: body

                                x: dot.width + Adapt.w(12)
                                width: step.width - x
                                spacing: Adapt.h(6)

                                Item {
                                    width: parent.width
                                    height: stepTitle.implicitHeight

                                    Text {
                                        id: stepTitle

                                        objectName: "refundDetailStepTitle"
                                        anchors.left: parent.left
                                        text: step.modelData.title
                                        textFormat: Text.PlainText
                                        color: root.tone(step.modelData.titleColor)
                                        font.family: AppFont.family
                                        font.pixelSize: Adapt.sp(16)
                                        font.weight: Font.Medium
                                    }

                                    Text {
                                        objectName: "refundDetailStepTime"
                                        anchors.right: parent.right
                                        anchors.verticalCenter: stepTitle.verticalCenter
                                        visible: text !== ""
                                        text: step.modelData.time
                                        textFormat: Text.PlainText
                                        color: root.grey
                                        font.family: AppFont.family
                                        font.pixelSize: Adapt.sp(12)
                                    }
                                }

                                Text {
                                    width: parent.width
                                    visible: text !== ""
                                    text: step.modelData.description
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    color: root.grey
                                    font.family: AppFont.family
                                    font.pixelSize: Adapt.sp(13)
                                }

                                Rectangle {
                                    objectName: "refundDetailReply"
                                    visible: step.modelData.hasReply
                                    width: parent.width
                                    height: visible ? reply.implicitHeight + 2 * Adapt.h(10) : 0
                                    color: "#FF262626"
                                    radius: Adapt.w(4)

                                    Rectangle {
                                        objectName: "refundDetailReplyBar"
                                        width: Adapt.w(4)
                                        height: parent.height
                                        radius: Adapt.w(2)
                                        color: root.tone(step.modelData.replyColor)
                                    }

                                    Text {
                                        id: reply

                                        objectName: "refundDetailReplyText"
                                        x: Adapt.w(4) + Adapt.w(12)
                                        y: Adapt.h(10)
                                        width: parent.width - x - Adapt.w(12)
                                        // The service's text, shown as it is.
                                        text: step.modelData.reply
                                        textFormat: Text.PlainText
                                        wrapMode: Text.Wrap
                                        color: "white"
                                        lineHeight: Adapt.h(20)
                                        lineHeightMode: Text.FixedHeight
                                        font.family: AppFont.family
                                        font.pixelSize: Adapt.sp(14)
                                    }
                                }
                            }
                        }
                    }
                }
            }

            Item {
                width: 1
                height: Adapt.h(32)
                visible: root.view.showApplyButton === true
            }

            QuickButton {
                objectName: "refundDetailApply"
                visible: root.view.showApplyButton === true
                width: parent.width
                title: "发起新的退款申请"
                onTapped: root.controller.tapNewRefundApply()
            }
        }
    }
}
