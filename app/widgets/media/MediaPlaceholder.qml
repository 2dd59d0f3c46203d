import QtQuick

// The placeholder of a media view: a light grey box with a grey question mark.
Rectangle {
    color: "#FFEEEEEE"

    Image {
        anchors.centerIn: parent
        width: Math.min(24, parent.width / 2, parent.height / 2)
        height: width
        sourceSize: Qt.size(48, 48)
        source: "qrc:/assets/svg/icon_media_help.svg"
    }
}
