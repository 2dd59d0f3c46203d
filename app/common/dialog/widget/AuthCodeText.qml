import QtQuick
import Vrel

// The SMS-code help: left-aligned lines.
Text {
    id: root

    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    horizontalAlignment: Text.AlignLeft
    color: "#FFDADADA"
    font.family: AppFont.family
    font.pixelSize: 14
}
