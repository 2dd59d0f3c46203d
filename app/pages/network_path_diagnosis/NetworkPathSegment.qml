import QtQuick
import Vrel

// One stretch of the path diagram: the marker above the line and the label
// under it. While its stage is measured the line is blue, its far half
// faded.
Item {
    id: root

    required property string color
    required property string marker
    required property string label
    required property string labelColor
    required property bool detecting
    property real s: 1

    implicitHeight: 44 * s

    Image {
        objectName: "segmentMarker"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 0
        width: 20 * root.s
        height: width
        sourceSize: Qt.size(40, 40)
        source: "qrc:/assets/images/" + root.marker + ".webp"
    }

    Row {
        id: line

        y: 22 * root.s + 4 * root.s
        width: parent.width

        Rectangle {
            objectName: "segmentLine"
            width: line.width / 2
            height: 3 * root.s
            radius: height / 2
            color: root.color
        }
        Rectangle {
            width: line.width / 2
            height: 3 * root.s
            radius: height / 2
            color: root.color
            opacity: root.detecting ? 0.5 : 1
        }
    }

    Text {
        objectName: "segmentLabel"
        anchors.top: line.bottom
        anchors.topMargin: 4 * root.s
        width: parent.width
        visible: root.label !== ""
        text: root.label
        color: root.labelColor
        font.family: AppFont.family
        font.pixelSize: 11 * root.s
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 8
        horizontalAlignment: Text.AlignHCenter
        maximumLineCount: 1
    }
}
