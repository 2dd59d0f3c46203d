import QtQuick
import QtQuick.Controls.Basic

// A flat text button; with a height set it is exactly that high, else it
// takes the button's natural height. Small body text in the primary colour
// unless a colour and size are given.
Button {
    id: root

    property color textColor: "#FF01569A"
    property int textSize: 12
    property bool bold: false

    flat: true
    contentItem: Text {
        text: root.text
        color: root.textColor
        font.pixelSize: root.textSize
        font.bold: root.bold
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        implicitWidth: 64
        implicitHeight: 36
        radius: 4
        color: root.down ? "#1F01569A" : "transparent"
    }
}
