import QtQuick
import Vrel

// A picture over the whole window, fitted whole at first; the wheel or a
// pinch zooms (1 to 4 times), a drag pans. A picture that cannot be decoded
// shows the error icon. The close button at the top right.
Item {
    id: root

    required property FeedbackPictureViewerController controller

    property real zoom: 1

    function zoomTo(value) {
        zoom = Math.max(1, Math.min(4, value))
    }

    Flickable {
        id: view

        anchors.fill: parent
        visible: root.controller.decodable
        contentWidth: width * root.zoom
        contentHeight: height * root.zoom
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Image {
            objectName: "viewerPicture"
            width: view.contentWidth
            height: view.contentHeight
            source: root.controller.decodable ? root.controller.source : ""
            fillMode: Image.PreserveAspectFit
            asynchronous: true
        }
    }

    PinchHandler {
        target: null
        property real startZoom: 1
        onActiveChanged: if (active) startZoom = root.zoom
        onActiveScaleChanged: root.zoomTo(startZoom * activeScale)
    }

    WheelHandler {
        target: null
        onWheel: event => root.zoomTo(root.zoom * (event.angleDelta.y > 0 ? 1.1 : 1 / 1.1))
    }

    Image {
        objectName: "viewerError"
        anchors.centerIn: parent
        width: 48
        height: 48
        visible: !root.controller.decodable
        sourceSize: Qt.size(96, 96)
        source: "qrc:/assets/svg/icon_feedback_error.svg"
    }

    FeedbackCloseButton {
        anchors.right: parent.right
        anchors.top: parent.top
        onTapped: root.controller.close()
    }
}
