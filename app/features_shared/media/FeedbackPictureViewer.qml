import QtQuick
import Vrel

// A picture over the whole window, fitted whole at first; the wheel or a
// pinch zooms about the pointer (1 to 4 times), a drag pans the zoomed
// picture. Where the picture sits is PictureZoom's to say. A picture that
// cannot be decoded shows the error icon. The close button at the top right.
Item {
    id: root

    required property FeedbackPictureViewerController controller

    PictureZoom {
        id: zoom

        viewportSize: Qt.size(view.width, view.height)
    }

    Item {
        id: view

        objectName: "viewerViewport"
        anchors.fill: parent
        visible: root.controller.decodable
        clip: true

        Image {
            objectName: "viewerPicture"
            x: zoom.x
            y: zoom.y
            width: zoom.width
            height: zoom.height
            source: root.controller.decodable ? root.controller.source : ""
            fillMode: Image.PreserveAspectFit
            asynchronous: true
        }

        PinchHandler {
            target: null
            onActiveChanged: if (active) zoom.beginPinch(centroid.position)
            onUpdated: if (active) zoom.pinch(activeScale, centroid.position)
        }

        WheelHandler {
            target: null
            onWheel: event => zoom.turnWheel(event.angleDelta.y, Qt.point(event.x, event.y))
        }

        DragHandler {
            target: null
            onActiveChanged: if (active) zoom.beginDrag()
            onActiveTranslationChanged: if (active) zoom.drag(activeTranslation.x, activeTranslation.y)
        }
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
