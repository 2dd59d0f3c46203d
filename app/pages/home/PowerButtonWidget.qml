import QtQuick
import Qt.labs.lottieqt
import Vrel

// The power button: the button picture in a dark circle, the status icon (a
// picture, or the speed animation while connected), the label, and two glow
// rings pulsing outward while connected. Taps go to the controller, at most
// one per 300 ms. The rings and the speed animation play only while the window
// is in view, both on one clock stepped 30 times a second: the window is
// drawn once a step, not at the display's rate nor once for each of them.
VrelGestureDetector {
    id: root

    required property HomeController controller
    readonly property real side: Adapt.w(236)
    // One pulse of a ring, in ms.
    readonly property int pulsePeriod: 2000

    implicitWidth: side
    implicitHeight: side
    onTapped: root.controller.tapPower()

    // The animations' clock: ms since they began, stepped 30 times a second.
    Timer {
        id: pulse

        property double began: 0
        property double elapsed: 0

        objectName: "glowPulse"
        interval: 33
        repeat: true
        triggeredOnStart: true
        running: (root.controller.glow || root.controller.speedAnimation) && root.controller.windowInView
        onRunningChanged: {
            if (running)
                began = Date.now() - elapsed;
        }
        onTriggered: elapsed = Date.now() - began
    }

    // One glow ring: grows to 1.1 of the circle and fades out, once every
    // pulse, `delay` ms behind the clock.
    component GlowRing: Rectangle {
        id: ring

        property int delay: 0
        // Where the ring is in its pulse (0 to 1); below 0 before its first.
        readonly property real progress: pulse.elapsed < delay ? -1
                                         : ((pulse.elapsed - delay) % root.pulsePeriod) / root.pulsePeriod
        // Fast out, slow in (a cubic ease-out).
        readonly property real eased: 1 - Math.pow(1 - Math.max(0, progress), 3)

        anchors.centerIn: parent
        width: root.side
        height: root.side
        radius: width / 2
        color: "transparent"
        border.color: "#FF30D876"
        border.width: Adapt.w(3)
        scale: 1 + 0.1 * eased
        opacity: progress < 0 ? 0 : 0.8 * (1 - eased)
    }

    GlowRing {
        objectName: "glowRing"
        visible: root.controller.glow
    }

    GlowRing {
        objectName: "glowRingLate"
        visible: root.controller.glow
        delay: root.pulsePeriod / 2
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
                // Unloaded while the window is out of view: it draws nothing then.
                active: root.controller.speedAnimation && root.controller.windowInView

                sourceComponent: Item {
                    LottieAnimation {
                        id: speedLottie

                        // The frame the clock has reached, in the document's
                        // own frames (its frame rate), over and over.
                        readonly property int clockFrame: status !== LottieAnimation.Ready ? -1
                            : startFrame + Math.floor(pulse.elapsed * frameRate / 1000)
                              % Math.max(1, endFrame - startFrame)

                        objectName: "speedLottie"
                        anchors.centerIn: parent
                        // The document is 60×60; scaled to the icon.
                        scale: statusIcon.iconSide / 60
                        autoPlay: false
                        source: "qrc:/assets/json/speed_middle.json"
                        onClockFrameChanged: {
                            // Called through call(), which is not compiled
                            // ahead: the compiled call takes the overload that
                            // names a frame marker and shows nothing.
                            if (clockFrame >= 0)
                                speedLottie.gotoAndStop.call(speedLottie, clockFrame);
                        }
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
