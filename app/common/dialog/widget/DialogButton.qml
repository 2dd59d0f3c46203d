import QtQuick
import Vrel

// A button of a dialog card: 46 high, radius 12, label 16 weight 500.
Rectangle {
    id: root

    property string label
    property color fill
    property color labelColor
    signal tapped()

    radius: 12
    color: fill

    Text {
        anchors.centerIn: parent
        width: parent.width - 8
        text: root.label
        textFormat: Text.PlainText
        color: root.labelColor
        font.family: AppFont.family
        font.pixelSize: Adapt.sp(16)
        font.weight: Font.Medium
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
    }

    TapHandler { onTapped: root.tapped() }
}
