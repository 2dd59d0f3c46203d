import QtQuick
import Vrel

// A picture or video from a picked item, a web address or a local file, in a
// box; what it shows is decided by MediaViewChoice.
Item {
    id: root

    // A PickedFile, or null.
    property var item: null
    property string path

    readonly property int kind: choice.kind

    MediaViewChoice {
        id: choice

        path: root.path
        item: root.item
    }

    Loader {
        anchors.fill: parent
        sourceComponent: {
            switch (choice.kind) {
            case MediaViewChoice.Thumbnail: return thumbnail
            case MediaViewChoice.Network: return network
            case MediaViewChoice.Placeholder: return placeholder
            case MediaViewChoice.Svg: return svg
            case MediaViewChoice.Picture: return picture
            case MediaViewChoice.VideoMark: return videoMark
            default: return errorMark
            }
        }
    }

    Component {
        id: thumbnail

        Image {
            source: choice.source
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            smooth: false
        }
    }

    Component {
        id: network

        NetworkImageView {
            source: choice.source
            fillMode: Image.PreserveAspectCrop
            smooth: false
        }
    }

    Component {
        id: placeholder

        MediaPlaceholder {}
    }

    Component {
        id: errorMark

        MediaErrorMark {}
    }

    Component {
        id: svg

        Image {
            source: choice.source
            sourceSize: Qt.size(width, height)
            fillMode: Image.PreserveAspectCrop
        }
    }

    Component {
        id: picture

        Item {
            Image {
                id: file

                anchors.fill: parent
                source: choice.source
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
            }

            MediaErrorMark {
                anchors.fill: parent
                visible: file.status === Image.Error
            }
        }
    }

    Component {
        id: videoMark

        MediaVideoMark {}
    }
}
