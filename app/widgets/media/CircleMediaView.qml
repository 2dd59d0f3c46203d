import QtQuick
import Qt5Compat.GraphicalEffects
import Vrel

// A CommonMediaView of the path, covering, clipped to a circle.
Item {
    id: root

    property string path

    CommonMediaView {
        id: view

        anchors.fill: parent
        path: root.path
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
