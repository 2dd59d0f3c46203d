import QtQuick
import Vrel

// The gift-membership claim: "恭喜您获得" the duration "会员" and the button
// ("我知道了" for a gift granted already, else "立即领取"); the close button
// under it. Laid out on a 240-unit design scaled to the dialog width.
Item {
    id: root

    required property ReminderDialogController controller
    readonly property real cardWidth: Adapt.dialogWidth(240)
    readonly property real s: root.cardWidth / 240

    objectName: "giftClaimDialog"
    implicitWidth: parent ? parent.width : Adapt.w(375)
    implicitHeight: content.height

    Column {
        id: content

        anchors.horizontalCenter: parent.horizontalCenter
        width: root.cardWidth

        Item {
            width: parent.width
            height: 300 * root.s

            Image {
                y: 60 * root.s
                width: parent.width
                height: 240 * root.s
                sourceSize: Qt.size(480, 480)
                source: "qrc:/assets/images/bg_dialog_gift_claim.webp"
            }
            Image {
                x: 16 * root.s
                y: 40 * root.s
                width: 28 * root.s
                height: 28 * root.s
                sourceSize: Qt.size(64, 64)
                source: "qrc:/assets/svg/ic_dialog_gift_claim_star_large.svg"
            }
            Image {
                x: 200 * root.s
                y: 70 * root.s
                width: 16 * root.s
                height: 16 * root.s
                sourceSize: Qt.size(40, 40)
                source: "qrc:/assets/svg/ic_dialog_gift_claim_star_small.svg"
            }
            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 140 * root.s
                height: 120 * root.s
                sourceSize: Qt.size(280, 240)
                source: "qrc:/assets/images/img_dialog_gift_claim.webp"
            }
            Column {
                anchors.horizontalCenter: parent.horizontalCenter
                y: 138 * root.s
                spacing: 8 * root.s

                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: root.controller.title
                    color: "#FF5A3A12"
                    font.family: AppFont.family
                    font.pixelSize: Adapt.sp(16)
                }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter

                    Text {
                        id: duration

                        objectName: "giftDuration"
                        text: root.controller.number
                        color: "#FFE2452F"
                        font.family: AppFont.family
                        font.pixelSize: Adapt.sp(26)
                        font.weight: Font.Bold
                    }
                    Text {
                        anchors.baseline: duration.baseline
                        text: root.controller.unit
                        color: "#FF5A3A12"
                        font.family: AppFont.family
                        font.pixelSize: Adapt.sp(18)
                        font.weight: Font.DemiBold
                    }
                }
                Item { width: 1; height: 6 * root.s }
                VrelGestureDetector {
                    objectName: "confirm"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 180 * root.s
                    height: 44 * root.s
                    onTapped: root.controller.tapConfirm()

                    Image {
                        anchors.fill: parent
                        sourceSize: Qt.size(360, 88)
                        source: "qrc:/assets/images/ic_dialog_gift_claim_btn.webp"
                    }
                    Text {
                        anchors.centerIn: parent
                        text: root.controller.buttonText
                        color: "white"
                        font.family: AppFont.family
                        font.pixelSize: Adapt.sp(16)
                        font.weight: Font.DemiBold
                    }
                }
            }
        }

        DialogCloseBtn {
            objectName: "close"
            anchors.horizontalCenter: parent.horizontalCenter
            onTapped: root.controller.tapClose()
        }
    }
}
