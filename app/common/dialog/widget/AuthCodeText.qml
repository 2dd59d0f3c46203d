import QtQuick
import Vrel

// The SMS-code help: left-aligned lines. Keeps its own height, whatever
// height it is given.
Item {
    id: root

    property string text

    implicitHeight: label.implicitHeight

    Text {
        id: label

        width: root.width
        text: root.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignLeft
        color: "#FFDADADA"
        font.family: AppFont.family
        font.pixelSize: 14
    }
}
