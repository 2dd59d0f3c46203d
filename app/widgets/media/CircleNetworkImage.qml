import QtQuick
import Qt5Compat.GraphicalEffects
import Vrel

// A network picture fitted whole inside its box, clipped to a circle.
Item {
    id: root

    property url source

    NetworkImageView {
        id: view

        anchors.fill: parent
        source: root.source
        fillMode: Image.PreserveAspectFit
        smooth: false
        visible: false
    }

    Rectangle {
        id: circle

        anchors.fill: parent
        radius: Math.min(width, height) / 2
        visible: false
    }

    OpacityMask {
        anchors.fill: parent
        source: view
        maskSource: circle
    }
}
