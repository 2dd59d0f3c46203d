import QtQuick
import Vrel

// One evidence file, with the add tile's rounded corners: its thumbnail (a
// tap on a picture asks for it full-screen, a video plays itself), a dark
// veil with the progress while it uploads or "上传失败\n点击重试" when it
// failed (only then a tap retries), and the red remove button over the upper
// right corner. A tap does one thing: the remove button and a failed veil
// keep their taps from the thumbnail.
Item {
    id: root

    // The evidence model's row.
    required property string path
    required property bool isImage
    required property int progress
    required property string uploadState
    property real radius: 10
    signal previewTapped()
    signal retryTapped()
    signal removeTapped()

    width: 90
    height: 90

    RoundedLayer {
        objectName: "evidenceFace"
        anchors.fill: parent
        radius: root.radius

        FeedbackMediaPreview {
            anchors.fill: parent
            path: root.path
            isImage: root.isImage
        }

        VrelGestureDetector {
            objectName: "evidencePreview"
            anchors.fill: parent
            enabled: root.isImage
            onTapped: root.previewTapped()
        }

        Rectangle {
            objectName: "evidenceVeil"
            anchors.fill: parent
            visible: root.uploadState !== "uploaded"
            color: Qt.rgba(0, 0, 0, 0.6)

            Text {
                anchors.centerIn: parent
                horizontalAlignment: Text.AlignHCenter
                text: root.uploadState === "failed" ? "上传失败\n点击重试" : root.progress + "%"
                color: "white"
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(12)
            }

            VrelGestureDetector {
                anchors.fill: parent
                enabled: root.uploadState === "failed"
                exclusive: true
                onTapped: root.retryTapped()
            }
        }
    }

    VrelGestureDetector {
        objectName: "evidenceRemove"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.rightMargin: -6
        anchors.topMargin: -6
        width: 20
        height: 20
        exclusive: true
        onTapped: root.removeTapped()

        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: "#FFE5484D"

            Text {
                anchors.centerIn: parent
                text: "\u2715"
                color: "white"
                font.pixelSize: 11
            }
        }
    }
}
