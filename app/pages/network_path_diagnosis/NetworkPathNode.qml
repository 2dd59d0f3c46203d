import QtQuick
import Vrel

// One point of the path diagram: its picture with its name under it, on one
// line, shrunk to fit.
Item {
    id: root

    required property string name
    required property string picture
    property real s: 1

    implicitWidth: 56 * s
    implicitHeight: pictureImage.height + 6 * s + nameText.height

    Image {
        id: pictureImage

        objectName: "nodePicture"
        anchors.horizontalCenter: parent.horizontalCenter
        width: 44 * root.s
        height: width
        sourceSize: Qt.size(96, 96)
        source: "qrc:/assets/images/" + root.picture + ".webp"
    }

    Text {
        id: nameText

        anchors.top: pictureImage.bottom
        anchors.topMargin: 6 * root.s
        width: parent.width
        text: root.name
        color: "#C9D1D9"
        font.family: AppFont.family
        font.pixelSize: 12 * root.s
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 8
        horizontalAlignment: Text.AlignHCenter
        maximumLineCount: 1
    }
}
