import QtQuick
import QtMultimedia
import Vrel

// The full-screen player of a video: the video at its own aspect ratio, a
// spinner while it prepares, the error icon when it cannot be played; the
// close button at the top right.
Item {
    id: root

    required property FeedbackVideoPlayerController controller

    VideoOutput {
        id: video

        objectName: "playerVideo"
        anchors.fill: parent
        visible: root.controller.isReady && !root.controller.hasError
        fillMode: VideoOutput.PreserveAspectFit
        Component.onCompleted: root.controller.attachSink(videoSink)
    }

    Spinner {
        anchors.centerIn: parent
        width: 32
        height: 32
        color: "white"
        visible: !root.controller.isReady && !root.controller.hasError
    }

    Image {
        objectName: "playerError"
        anchors.centerIn: parent
        width: 48
        height: 48
        visible: root.controller.hasError
        sourceSize: Qt.size(96, 96)
        source: "qrc:/assets/svg/icon_feedback_error.svg"
    }

    FeedbackCloseButton {
        anchors.right: parent.right
        anchors.top: parent.top
        onTapped: root.controller.close()
    }
}
