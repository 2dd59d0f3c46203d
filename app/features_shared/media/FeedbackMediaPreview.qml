import QtQuick
import QtMultimedia
import Vrel

// A thumbnail of a local picture or video that fills its tile: the picture,
// or the video's first frame with a play mark (a tap opens the player); a
// spinner while the video prepares; the file icon when neither can be shown.
Item {
    id: root

    property string path
    property bool isImage: true

    clip: true

    FeedbackMediaPreviewController {
        id: preview

        path: root.path
        isImage: root.isImage
    }

    Image {
        id: picture

        objectName: "previewPicture"
        anchors.fill: parent
        visible: source.toString() !== ""
        source: preview.pictureSource
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
    }

    VideoOutput {
        id: frame

        objectName: "previewFrame"
        anchors.fill: parent
        visible: preview.isVideoReady
        fillMode: VideoOutput.PreserveAspectCrop
        Component.onCompleted: preview.attachSink(videoSink)
    }

    Image {
        objectName: "previewPlayMark"
        anchors.centerIn: parent
        width: 30
        height: 30
        visible: preview.isVideoReady
        opacity: 0.7
        sourceSize: Qt.size(60, 60)
        source: "qrc:/assets/svg/icon_feedback_play.svg"
    }

    Rectangle {
        objectName: "previewLoading"
        anchors.fill: parent
        visible: preview.isVideoLoading
        color: Qt.rgba(0, 0, 0, 0.26)

        Spinner {
            anchors.centerIn: parent
            width: 20
            height: 20
            strokeWidth: 2
            color: "white"
        }
    }

    Rectangle {
        objectName: "previewFileIcon"
        anchors.fill: parent
        visible: preview.showsFileIcon || picture.status === Image.Error
        color: Qt.rgba(0, 0, 0, 0.26)

        Image {
            anchors.centerIn: parent
            width: 30
            height: 30
            opacity: 0.7
            sourceSize: Qt.size(60, 60)
            source: "qrc:/assets/svg/icon_feedback_file.svg"
        }
    }

    TapHandler { onTapped: preview.tapped() }
}
