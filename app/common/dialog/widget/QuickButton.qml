import QtQuick
import Vrel

// The library's tappable text button. Given sizes are used as they are; the
// defaults are 44 high, radius 12, green with a dark 16 label.
Rectangle {
    id: root

    property string title
    property color borderColor: "transparent"
    property real borderRadius: 12
    property color buttonColor: "#FF30D876"
    property real buttonHeight: Adapt.h(44)
    property bool isBold: false
    property color textColor: "#FF0A2E14"
    property real titleSize: Adapt.sp(16)
    signal tapped()

    implicitWidth: label.implicitWidth + Adapt.w(32)
    implicitHeight: buttonHeight
    radius: borderRadius
    color: buttonColor
    border.width: borderColor.a > 0 ? 1 : 0
    border.color: borderColor

    Text {
        id: label

        anchors.centerIn: parent
        text: root.title
        textFormat: Text.PlainText
        color: root.textColor
        font.family: AppFont.family
        font.pixelSize: root.titleSize
        font.weight: root.isBold ? Font.DemiBold : Font.Normal
    }

    TapHandler { onTapped: root.tapped() }
}
