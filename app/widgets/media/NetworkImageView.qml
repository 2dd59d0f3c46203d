import QtQuick

// A picture from a web address through the engine's cached network manager,
// at the view's size and fit, centred, without fading in or out. Nothing
// shows while it loads; the error mark shows when it fails.
Item {
    id: root

    property url source
    property int fillMode: Image.PreserveAspectCrop
    property bool smooth: true

    Image {
        id: picture

        anchors.fill: parent
        source: root.source
        fillMode: root.fillMode
        horizontalAlignment: Image.AlignHCenter
        verticalAlignment: Image.AlignVCenter
        asynchronous: true
        cache: true
        smooth: root.smooth
        visible: status === Image.Ready
    }

    MediaErrorMark {
        anchors.fill: parent
        visible: picture.status === Image.Error
    }
}
