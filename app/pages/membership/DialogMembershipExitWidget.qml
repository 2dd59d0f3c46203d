import QtQuick
import Vrel

// The exit retention of the pushed store page: the picture (it carries the
// texts and two buttons) with the crown over its top, and two clear tap
// areas over the drawn buttons: the left one leaves, the right one stays to
// buy. Taps within 300 ms of the last one are ignored.
Item {
    id: root

    required property ExitDialogController controller
    readonly property real w: Adapt.dialogWidth(215)
    readonly property real h: root.w * 351 / 320

    objectName: "exitDialog"
    implicitWidth: parent ? parent.width : Adapt.w(375)
    implicitHeight: root.h

    Item {
        anchors.horizontalCenter: parent.horizontalCenter
        width: root.w
        height: root.h

        Image {
            y: root.h * 5 / 351
            width: root.w
            height: root.h * 346 / 351
            sourceSize: Qt.size(640, 692)
            source: "qrc:/assets/images/img_dialog_membership_exit.webp"
        }
        Image {
            x: root.w * 178 / 315
            y: 0
            width: root.w * 131 / 315
            height: root.h * 130 / 351
            sourceSize: Qt.size(262, 260)
            source: "qrc:/assets/images/img_dialog_membership_exit_crown.webp"
        }
        VrelGestureDetector {
            objectName: "leave"
            x: root.w * 16 / 315
            y: root.h * 287 / 351
            width: root.w * 135 / 315
            height: root.h * 46 / 351
            onTapped: root.controller.tapLeave()
        }
        VrelGestureDetector {
            objectName: "stay"
            x: root.w * 165 / 315
            y: root.h * 287 / 351
            width: root.w * 135 / 315
            height: root.h * 46 / 351
            onTapped: root.controller.tapStay()
        }
    }
}
