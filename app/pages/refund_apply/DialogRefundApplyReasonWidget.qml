import QtQuick
import Vrel

// The refund reason sheet: a dark panel with rounded upper corners, the
// heading "选择退款原因" with a close icon (no result), and one row per reason;
// the current reason's row is tinted green. A tap on a row closes the sheet
// with that reason.
Rectangle {
    id: root

    required property RefundReasonSheetController controller

    objectName: "refundReasonSheet"
    implicitHeight: Adapt.h(60) + rows.implicitHeight + Adapt.h(24) + UIAdapter.safeBottom
    color: "#FF1E1E22"
    radius: 16

    // Square lower corners under the rounded top.
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: parent.radius
        color: parent.color
    }

    // Taps on the sheet stay on the sheet.
    MouseArea { anchors.fill: parent }

    Text {
        x: Adapt.w(16)
        height: Adapt.h(60)
        verticalAlignment: Text.AlignVCenter
        text: "选择退款原因"
        color: "white"
        font.family: AppFont.family
        font.pixelSize: Adapt.sp(16)
        font.weight: Font.Medium
    }

    VrelGestureDetector {
        objectName: "reasonSheetClose"
        anchors.right: parent.right
        anchors.rightMargin: Adapt.w(16)
        y: (Adapt.h(60) - height) / 2
        width: Adapt.w(24)
        height: Adapt.w(24)
        onTapped: root.controller.dismiss()

        Image {
            anchors.fill: parent
            sourceSize: Qt.size(width * 2, height * 2)
            source: "qrc:/assets/svg/icon_bottom_dialog_close.svg"
        }
    }

    Column {
        id: rows

        x: Adapt.w(16)
        y: Adapt.h(60)
        width: parent.width - 2 * Adapt.w(16)
        spacing: Adapt.h(8)

        Repeater {
            model: root.controller.reasons

            delegate: VrelGestureDetector {
                id: row

                required property var modelData

                objectName: "reasonRow"
                width: rows.width
                height: Adapt.h(50)
                onTapped: root.controller.choose(row.modelData.reason)

                Rectangle {
                    anchors.fill: parent
                    radius: 10
                    color: row.modelData.current ? Qt.rgba(0.2, 0.85, 0.45, 0.08) : "#FF2A2A2E"
                    border.width: row.modelData.current ? 1 : 0
                    border.color: Qt.rgba(0.2, 0.85, 0.45, 0.5)
                }

                Text {
                    anchors.left: parent.left
                    anchors.leftMargin: Adapt.w(14)
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.modelData.label
                    color: "white"
                    font.family: AppFont.family
                    font.pixelSize: Adapt.sp(14)
                }

                Image {
                    anchors.right: parent.right
                    anchors.rightMargin: Adapt.w(14)
                    anchors.verticalCenter: parent.verticalCenter
                    width: Adapt.w(18)
                    height: Adapt.w(18)
                    sourceSize: Qt.size(width * 2, height * 2)
                    source: row.modelData.current ? "qrc:/assets/svg/icon_membership_pay_select.svg"
                                                  : "qrc:/assets/svg/icon_membership_pay_noselect.svg"
                }
            }
        }
    }
}
