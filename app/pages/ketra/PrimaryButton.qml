import QtQuick
import QtQuick.Controls.Basic

// A raised button with its text in white on the inspector's primary colour,
// or on the colour given.
Button {
    id: root

    property color backgroundColor: "#FF01569A"

    contentItem: Text {
        text: root.text
        color: "white"
        font.pixelSize: 14
        font.weight: Font.Medium
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        implicitWidth: 64
        implicitHeight: 36
        radius: 4
        color: root.down ? Qt.darker(root.backgroundColor, 1.2) : root.backgroundColor
    }
}
