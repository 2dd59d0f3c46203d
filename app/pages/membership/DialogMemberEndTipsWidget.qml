import QtQuick
import Vrel

// The membership-ending reminder: "会员有效期" "仅剩" N "天" (or "不足" 1 "天"),
// "到期后将失去会员权益" and "立即续费"; the close button under the card.
Item {
    id: root

    required property ReminderDialogController controller
    readonly property real cardWidth: Adapt.dialogWidth(280)

    objectName: "memberEndTipsDialog"
    implicitWidth: parent ? parent.width : Adapt.w(375)
    implicitHeight: content.height

    Column {
        id: content

        anchors.horizontalCenter: parent.horizontalCenter
        width: root.cardWidth

        Image {
            id: card

            width: parent.width
            height: width * 330 / 280
            sourceSize: Qt.size(560, 660)
            source: "qrc:/assets/images/bg_dialog_member_end_tips.webp"

            Column {
                anchors.horizontalCenter: parent.horizontalCenter
                y: Adapt.w(16)
                width: parent.width - Adapt.w(32)
                spacing: Adapt.h(8)

                Image {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Adapt.w(110)
                    height: Adapt.w(88)
                    sourceSize: Qt.size(220, 176)
                    source: "qrc:/assets/images/ic_dialog_member_end_tips_top.webp"
                }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter

                    Text {
                        text: root.controller.title + root.controller.qualifier
                        color: "#FF5A3A12"
                        font.family: AppFont.family
                        font.pixelSize: Adapt.sp(18)
                        font.weight: Font.DemiBold
                        anchors.baseline: days.baseline
                    }
                    Text {
                        id: days

                        objectName: "endDays"
                        text: root.controller.number
                        color: "#FFE2452F"
                        font.family: AppFont.family
                        font.pixelSize: Adapt.sp(36)
                        font.weight: Font.Bold
                    }
                    Text {
                        text: root.controller.unit
                        color: "#FF5A3A12"
                        font.family: AppFont.family
                        font.pixelSize: Adapt.sp(18)
                        font.weight: Font.DemiBold
                        anchors.baseline: days.baseline
                    }
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "到期后将失去会员权益"
                    color: "#FF8A6A42"
                    font.family: AppFont.family
                    font.pixelSize: Adapt.sp(13)
                }
                Item { width: 1; height: Adapt.h(4) }
                VrelGestureDetector {
                    objectName: "confirm"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Adapt.w(200)
                    height: Adapt.w(46)
                    onTapped: root.controller.tapConfirm()

                    Image {
                        anchors.fill: parent
                        sourceSize: Qt.size(400, 92)
                        source: "qrc:/assets/images/ic_dialog_member_end_tips_btn.webp"
                    }
                    Text {
                        anchors.centerIn: parent
                        text: root.controller.buttonText
                        color: "#FF4A2C0A"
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
