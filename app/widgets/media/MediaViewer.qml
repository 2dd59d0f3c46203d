import QtQuick
import QtMultimedia
import Vrel

// The full-screen viewer over picked media: swipe between them; pictures
// fitted whole, videos played with a tap. The close button hands the list back.
Rectangle {
    id: root

    required property MediaViewerController controller

    color: "#FF111111"

    ListView {
        id: pages

        anchors.fill: parent
        orientation: ListView.Horizontal
        snapMode: ListView.SnapOneItem
        highlightRangeMode: ListView.StrictlyEnforceRange
        boundsBehavior: Flickable.StopAtBounds
        model: root.controller.items
        currentIndex: root.controller.index
        onCurrentIndexChanged: root.controller.index = currentIndex
        clip: true

        WheelScroll {}

        delegate: Item {
            id: page

            required property var modelData

            width: pages.width
            height: pages.height

            Image {
                anchors.fill: parent
                visible: page.modelData.isImage
                source: page.modelData.isImage ? page.modelData.fileUrl : ""
                fillMode: Image.PreserveAspectFit
                asynchronous: true
            }

            Loader {
                anchors.fill: parent
                active: page.modelData.isVideo
                sourceComponent: Video {
                    source: page.modelData.fileUrl
                    fillMode: VideoOutput.PreserveAspectFit

                    TapHandler {
                        onTapped: parent.playbackState === MediaPlayer.PlayingState ? parent.pause() : parent.play()
                    }

                    MediaVideoMark {
                        anchors.centerIn: parent
                        width: 56
                        height: 56
                        radius: 28
                        visible: parent.playbackState !== MediaPlayer.PlayingState
                    }
                }
            }
        }
    }

    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        y: Adapt.h(16)
        visible: root.controller.count > 1
        text: (root.controller.index + 1) + " / " + root.controller.count
        color: "#FFFFFFFF"
        font.family: AppFont.family
        font.pixelSize: Adapt.sp(14)
    }

    DialogCloseBtn {
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: Adapt.w(12)
        onTapped: root.controller.done()
    }
}
