import QtQuick
import Qt.labs.lottieqt
import Vrel

// The power button: the button picture in a dark circle, the status icon (a
// picture, or the speed animation while connected), the label, and two glow
// rings pulsing outward while connected. Taps go to the controller, at most
// one per 300 ms.
VrelGestureDetector {
    id: root

    required property HomeController controller
    readonly property real side: Adapt.w(236)

    implicitWidth: side
    implicitHeight: side
    onTapped: root.controller.tapPower()

    // One glow ring: grows to 1.1 of the circle and fades, every 2 s.
    component GlowRing: Rectangle {
        id: ring

        property int delay: 0

        anchors.centerIn: parent
        width: root.side
        height: root.side
        radius: width / 2
        color: "transparent"
        border.color: "#FF30D876"
        border.width: Adapt.w(3)
        opacity: 0

        SequentialAnimation {
            running: ring.visible
            loops: Animation.Infinite

            PauseAnimation { duration: ring.delay }
            ParallelAnimation {
                NumberAnimation { target: ring; property: "scale"; from: 1; to: 1.1; duration: 2000; easing.type: Easing.OutCubic }
                NumberAnimation { target: ring; property: "opacity"; from: 0.8; to: 0; duration: 2000; easing.type: Easing.OutCubic }
            }
        }
    }

    GlowRing {
        objectName: "glowRing"
        visible: root.controller.glow
    }

    GlowRing {
        visible: root.controller.glow
        delay: 1000
    }

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "#FF1A1A1A"
        border.width: Adapt.w(2)
        border.color: "#4030D876"

        Image {
            anchors.fill: parent
            source: "qrc:/assets/svg/icon_home_button.svg"
            sourceSize: Qt.size(width * 2, height * 2)
        }

        Item {
            id: statusIcon

            readonly property real iconSide: Adapt.w(60)

            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: Adapt.w(113)
            width: iconSide
            height: iconSide

            Image {
                objectName: "statusPicture"
                anchors.fill: parent
                visible: !root.controller.speedAnimation
                source: root.controller.statusIcon === "" ? ""
                                                          : "qrc:/assets/svg/" + root.controller.statusIcon + ".svg"
                sourceSize: Qt.size(width * 2, height * 2)
            }

            Loader {
                objectName: "speedAnimation"
                anchors.fill: parent
                active: root.controller.speedAnimation

                sourceComponent: Item {
                    LottieAnimation {
                        objectName: "speedLottie"
                        anchors.centerIn: parent
                        // The document is 60×60; scaled to the icon.
                        scale: statusIcon.iconSide / 60
                        loops: LottieAnimation.Infinite
                        autoPlay: true
                        source: "qrc:/assets/json/speed_middle.json"
                    }
                }
            }
        }

        Text {
            objectName: "powerLabel"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: Adapt.w(74)
            text: root.controller.powerLabel
            color: "white"
            font.family: AppFont.family
            font.pixelSize: Adapt.sp(16)
            font.weight: Font.Medium
        }
    }
}
