import QtQuick
import Vrel

// One card of the order history (OrderCard's map): the header with the
// picture, the title and the status; the detail rows; on a paid order the
// copy picture after the order number and the action button.
Rectangle {
    id: root

    property var card: ({})

    signal copyTapped(string orderId)
    signal buyAgainTapped()
    signal helpTapped()

    readonly property color green: "#FF30D876"
    readonly property color dimmed: "#99FFFFFF"

    objectName: "orderCard"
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
            height: Adapt.w(33)

            Image {
                id: picture

                width: Adapt.w(33)
                height: Adapt.w(33)
                anchors.verticalCenter: parent.verticalCenter
                source: "qrc:/assets/images/ic_order_vip.webp"
                sourceSize: Qt.size(99, 99)
            }

            Text {
                objectName: "orderTitle"
                anchors.left: picture.right
                anchors.leftMargin: Adapt.w(8)
                anchors.right: status.left
                anchors.rightMargin: Adapt.w(8)
                anchors.verticalCenter: parent.verticalCenter
                text: root.card.title || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: "white"
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(18)
                font.weight: Font.Medium
            }

            Text {
                id: status

                objectName: "orderStatus"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: root.card.statusText || ""
                textFormat: Text.PlainText
                color: root.card.statusGreen ? root.green : root.dimmed
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(14)
            }
        }

        Repeater {
            model: root.card.rows || []

            delegate: Item {
                id: row

                required property var modelData
                required property int index
                readonly property bool withCopy: root.card.copyable && index === 3

                width: column.width
                height: Math.max(rowText.implicitHeight, withCopy ? Adapt.w(20) : 0)

                Text {
                    id: rowText

                    objectName: "orderRow"
                    width: parent.width - (row.withCopy ? Adapt.w(24) : 0)
                    text: "<font color=\"#FFFFFF\">" + root.plain(row.modelData.label) + "</font>"
                          + "<font color=\"#99FFFFFF\">" + root.plain(row.modelData.value) + "</font>"
                    textFormat: Text.StyledText
                    wrapMode: Text.WrapAnywhere
                    font.family: AppFont.family
                    font.pixelSize: Adapt.sp(14)
                }

                VrelGestureDetector {
                    objectName: "copyOrderId"
                    visible: row.withCopy
                    anchors.right: parent.right
                    anchors.top: parent.top
                    width: Adapt.w(20)
                    height: Adapt.w(20)
                    onTapped: root.copyTapped(root.card.orderId || "")

                    Image {
                        anchors.centerIn: parent
                        width: Adapt.w(12)
                        height: Adapt.w(12)
                        source: "qrc:/assets/svg/icon_mine_paste.svg"
                        sourceSize: Qt.size(48, 48)
                    }
                }
            }
        }

        Item {
            visible: (root.card.action || "") !== ""
            width: parent.width
            height: Adapt.h(28)

            VrelGestureDetector {
                objectName: root.card.action === "help" ? "helpButton" : "buyAgainButton"
                anchors.right: parent.right
                width: Adapt.w(82)
                height: Adapt.h(28)
                onTapped: root.card.action === "help" ? root.helpTapped() : root.buyAgainTapped()

                Rectangle {
                    anchors.fill: parent
                    radius: Adapt.w(6)
                    color: root.card.action === "help" ? "#FF1C1C1C" : root.green
                    border.width: root.card.action === "help" ? 1 : 0
                    border.color: root.dimmed

                    Text {
                        anchors.centerIn: parent
                        text: root.card.action === "help" ? "查看帮助" : "再次购买"
                        color: root.card.action === "help" ? root.dimmed : "#FF0B3D1F"
                        font.family: AppFont.family
                        font.pixelSize: Adapt.sp(12)
                        font.weight: Font.Medium
                    }
                }
            }
        }
    }

    function plain(text) {
        return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    }
}
