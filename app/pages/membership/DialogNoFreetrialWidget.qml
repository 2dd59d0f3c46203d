import QtQuick
import Vrel

// The no-free-time prompt: the picture with its buy button over the lower
// part (true) and the close button under it (false).
Item {
    id: root

    required property ReminderDialogController controller
    readonly property real cardWidth: Adapt.dialogWidth(290)

    objectName: "noFreeTimeDialog"
    implicitWidth: parent ? parent.width : Adapt.w(375)
    implicitHeight: content.height

    Column {
        id: content

        anchors.horizontalCenter: parent.horizontalCenter
        width: root.cardWidth

        Image {
            width: parent.width
            height: width * 360 / 290
            sourceSize: Qt.size(580, 720)
            source: "qrc:/assets/images/icon_pop_buy.webp"

            VrelGestureDetector {
                objectName: "confirm"
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: parent.height * 0.07
                width: parent.width * 0.72
                height: width * 48 / 210
                onTapped: root.controller.tapConfirm()

                Image {
                    anchors.fill: parent
                    sourceSize: Qt.size(420, 96)
                    source: "qrc:/assets/images/icon_pop_buy_btn.webp"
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
