import QtQuick

// The video mark: a dark translucent box with a light play icon of size 30.
Rectangle {
    color: Qt.rgba(0, 0, 0, 0.26)

    Image {
        anchors.centerIn: parent
        width: 30
        height: 30
        sourceSize: Qt.size(60, 60)
        source: "qrc:/assets/svg/icon_media_play.svg"
    }
}
