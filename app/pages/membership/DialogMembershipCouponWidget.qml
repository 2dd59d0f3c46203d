import QtQuick
import Vrel

// The discount-coupon reveal, on a 320-unit design scaled to the dialog
// width: the coupon picture with the validity line, the amount counting up
// to the promotion's cut with a burst of confetti, the tap area over the
// picture's button, and the close button under it. An outside tap does
// nothing.
Item {
    id: root

    required property CouponDialogController controller
    readonly property real dialogWidth: Adapt.dialogWidth(220)
    readonly property real s: root.dialogWidth / 320

    objectName: "couponDialog"
    implicitWidth: parent ? parent.width : Adapt.w(375)
    implicitHeight: content.height

    NumberAnimation {
        target: root.controller
        property: "amountProgress"
        from: 0
        to: 1
        duration: 900
        running: true
    }
    NumberAnimation {
        target: root.controller
        property: "burstProgress"
        from: 0
        to: 1
        duration: 1500
        running: root.controller.burstStarted
    }

    Column {
        id: content

        anchors.horizontalCenter: parent.horizontalCenter
        width: root.dialogWidth
        spacing: 8 * root.s

        Item {
            width: parent.width
            height: 333 * root.s

            Image {
                anchors.fill: parent
                sourceSize: Qt.size(640, 666)
                source: "qrc:/assets/images/img_dialog_membership_coupon.webp"
            }
            Text {
                objectName: "couponValidity"
                anchors.horizontalCenter: parent.horizontalCenter
                y: 54 * root.s - height
                text: root.controller.validityText
                color: "white"
                font.family: AppFont.family
                font.pixelSize: 12 * root.s
            }
            // The amount band.
            Item {
                id: band

                y: 58 * root.s
                width: parent.width
                height: 120 * root.s

                Row {
                    anchors.centerIn: parent

                    Text {
                        id: amount

                        objectName: "couponAmount"
                        text: root.controller.amountText
                        color: "#FFF12F38"
                        font.family: AppFont.family
                        font.pixelSize: 64 * root.s
                        font.weight: Font.Black
                    }
                    Text {
                        anchors.baseline: amount.baseline
                        text: "元"
                        color: "#FFF12F38"
                        font.family: AppFont.family
                        font.pixelSize: 22 * root.s
                        font.weight: Font.Bold
                    }
                }

                // The confetti; it takes no taps.
                Item {
                    anchors.fill: parent
                    enabled: false

                    Repeater {
                        model: root.controller.particles

                        delegate: Rectangle {
                            id: piece

                            required property var modelData
                            required property int index
                            readonly property var frame: root.controller.frameAt(piece.index,
                                                                                 root.controller.burstProgress)

                            visible: root.controller.burstStarted
                            width: piece.modelData.width * root.s
                            height: piece.modelData.height * root.s
                            radius: piece.modelData.rounded ? width : 0
                            color: piece.modelData.color
                            x: 160 * root.s - width / 2 + piece.frame.dx * root.s
                            y: 50 * root.s - height / 2 + piece.frame.dy * root.s
                            rotation: piece.frame.rotation
                            scale: piece.frame.scale
                            opacity: piece.frame.opacity

                            // Its colour at 65 % around it.
                            BoxGlow {
                                objectName: "particleGlow"
                                color: piece.modelData.color
                                strength: 0.65
                                blur: 5 * root.s
                                radius: piece.radius
                            }
                        }
                    }
                }
            }
            VrelGestureDetector {
                objectName: "couponButton"
                anchors.horizontalCenter: parent.horizontalCenter
                y: 272 * root.s - height / 2
                width: 178 * root.s
                height: 39 * root.s
                onTapped: root.controller.tapButton()
            }
        }

        DialogCloseBtn {
            objectName: "close"
            anchors.horizontalCenter: parent.horizontalCenter
            onTapped: root.controller.tapClose()
        }
    }
}
