import QtQuick
import Vrel

// The splash screen: the app icon on the dark page. Nothing on it reacts to
// input; its controller moves on to the main tab shell.
Rectangle {
    id: root

    required property SplashController controller

    color: "#FF111111"

    Image {
        x: (root.width - width) / 2
        y: Adapt.h(282)
        // Square in any window shape.
        width: Math.min(Adapt.w(88), Adapt.h(88))
        height: width
        sourceSize: Qt.size(176, 176)
        fillMode: Image.PreserveAspectFit
        source: root.controller.appIcon
    }

    Component.onCompleted: root.controller.pageBuilt()
}
