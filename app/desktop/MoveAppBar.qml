import QtQuick
import Vrel

// The title bar: 40 pixels across the full width. Pressing anywhere on it and
// moving the mouse moves the window; the row it holds sits above that.
Rectangle {
    id: root

    default property alias content: row.data

    height: 40
    color: "#0B0B0B"

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        onPressed: DesktopWindow.startDragging()
    }

    Item {
        id: row

        anchors.fill: parent
    }
}
