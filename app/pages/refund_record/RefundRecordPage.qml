import QtQuick
import Vrel

// The refund records: one card per request under the app bar, in a list that
// always scrolls and ends in a "load more" row while more pages exist; the
// empty panel with its first application when there are none. The list
// tells the controller how much is left below what it shows; everything else
// is the controller's.
CommonAppBar {
    id: root

    required property RefundRecordController controller

    readonly property color green: "#FF30D876"
    readonly property color red: "#FFFF5C5C"
    readonly property color grey: "#99FFFFFF"

    objectName: "refundRecordPage"
    title: "退款记录"
    backgroundColor: "#FF111111"

    CommonLoadingView {
        objectName: "refundRecordLoading"
        anchors.fill: parent
        loadingState: root.controller.loadingState

        Item {
            anchors.fill: parent
            visible: !root.controller.loading

            ListView {
                id: list

                objectName: "refundRecordList"
                anchors.fill: parent
                anchors.leftMargin: Adapt.w(16)
                anchors.rightMargin: Adapt.w(16)
                visible: !root.controller.showEmpty
                topMargin: Adapt.h(10)
                bottomMargin: UIAdapter.safeBottom + Adapt.h(10)
                spacing: Adapt.h(14)
                clip: true
                boundsBehavior: Flickable.DragAndOvershootBounds
                model: root.controller.cards

                // Logical pixels between the end of what shows and the end of
                // the list.
                onContentYChanged: root.controller.handleScroll(
                                       originY + contentHeight + bottomMargin - (contentY + height))

                delegate: VrelGestureDetector {
                    id: cardTap

                    required property var modelData
                    required property int index

                    objectName: "refundRecordCard"
                    width: ListView.view.width
                    height: card.implicitHeight
                    onTapped: root.controller.openRecord(index)

                    Rectangle {
                        id: card

                        width: parent.width
                        implicitHeight: column.implicitHeight + 2 * Adapt.w(16)
                        radius: Adapt.w(12)
                        color: "#FF1C1C1C"

                        Column {
                            id: column

                            x: Adapt.w(16)
                            y: Adapt.w(16)
                            width: parent.width - 2 * Adapt.w(16)
                            spacing: Adapt.h(10)

                            Item {
                                width: parent.width
                                height: Adapt.h(22)

                                Text {
                                    objectName: "refundRecordTitle"
                                    anchors.left: parent.left
                                    anchors.right: badge.left
                                    anchors.rightMargin: Adapt.w(8)
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: cardTap.modelData.title || ""
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    color: "white"
                                    font.family: AppFont.family
                                    font.pixelSize: Adapt.sp(16)
                                    font.weight: Font.Medium
                                }

                                Rectangle {
                                    id: badge

                                    readonly property color tone: cardTap.modelData.statusColor === "green"
                                                                  ? root.green : root.red

                                    objectName: "refundRecordBadge"
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: Adapt.w(52)
                                    height: Adapt.h(22)
                                    radius: Adapt.w(4)
                                    color: Qt.rgba(tone.r, tone.g, tone.b, 0.12)

                                    Text {
                                        anchors.centerIn: parent
                                        text: cardTap.modelData.statusText || ""
                                        textFormat: Text.PlainText
                                        color: badge.tone
                                        font.family: AppFont.family
                                        font.pixelSize: Adapt.sp(11)
                                    }
                                }
                            }

                            Rectangle {
                                width: parent.width
                                height: 1
                                color: "#14FFFFFF"
                            }

                            Repeater {
                                model: cardTap.modelData.rows || []

                                delegate: Row {
                                    id: row

                                    required property var modelData
                                    required property int index

                                    width: column.width
                                    spacing: 0

                                    Text {
                                        id: label

                                        text: row.modelData.label
                                        textFormat: Text.PlainText
                                        color: root.grey
                                        font.family: AppFont.family
                                        font.pixelSize: Adapt.sp(13)
                                    }

                                    Text {
                                        objectName: "refundRecordRow"
                                        width: row.width - label.width
                                        text: row.modelData.value
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        maximumLineCount: 1
                                        color: "white"
                                        font.family: AppFont.family
                                        font.pixelSize: Adapt.sp(13)
                                        // The order number.
                                        font.letterSpacing: row.index === 3 ? 0.5 : 0
                                    }
                                }
                            }
                        }
                    }
                }

                footer: Item {
                    width: ListView.view ? ListView.view.width : 0
                    height: root.controller.hasMore ? Adapt.h(14) + Adapt.h(56) : 0
                    visible: root.controller.hasMore

                    Item {
                        y: Adapt.h(14)
                        width: parent.width
                        height: Adapt.h(56)

                        Spinner {
                            objectName: "refundRecordMoreSpinner"
                            anchors.centerIn: parent
                            width: Adapt.w(20)
                            height: Adapt.w(20)
                            color: root.green
                            visible: root.controller.loadingMore
                        }

                        Text {
                            objectName: "refundRecordMore"
                            anchors.centerIn: parent
                            visible: !root.controller.loadingMore
                            text: "上拉加载更多"
                            color: root.grey
                            font.family: AppFont.family
                            font.pixelSize: Adapt.sp(13)
                        }
                    }
                }
            }

            Column {
                objectName: "refundRecordEmpty"
                anchors.horizontalCenter: parent.horizontalCenter
                y: Adapt.h(120)
                width: parent.width - 2 * Adapt.w(32)
                visible: root.controller.showEmpty
                spacing: 0

                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Adapt.w(72)
                    height: Adapt.w(72)
                    radius: width / 2
                    color: "#1F30D876"

                    Image {
                        anchors.centerIn: parent
                        width: Adapt.w(36)
                        height: Adapt.w(36)
                        source: "qrc:/assets/svg/ic_refund_record_empty.svg"
                        sourceSize: Qt.size(108, 108)
                    }
                }

                Item { width: 1; height: Adapt.h(16) }

                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "暂无退款记录"
                    color: "white"
                    font.family: AppFont.family
                    font.pixelSize: Adapt.sp(16)
                    font.weight: Font.Medium
                }

                Item { width: 1; height: Adapt.h(8) }

                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "提交退款申请后，可在这里查看审核进\n度和审核结果。"
                    color: root.grey
                    lineHeight: Adapt.h(20)
                    lineHeightMode: Text.FixedHeight
                    font.family: AppFont.family
                    font.pixelSize: Adapt.sp(13)
                }

                Item { width: 1; height: Adapt.h(24) }

                QuickButton {
                    objectName: "refundRecordApply"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Adapt.w(160)
                    title: "发起退款申请"
                    onTapped: root.controller.applyRefund()
                }
            }
        }
    }
}
