import QtQuick
import Vrel

// The frame around the whole app: the app's own 40-pixel title bar on top
// (drag it to move the window; minimise and close at its right end), the app
// below it filling the rest.
Item {
    id: root

    default property alias content: body.data

    Component.onCompleted: DesktopWindow.frameReady()

    MoveAppBar {
        id: bar

        width: parent.width

        Row {
            anchors.fill: parent

            Item {
                width: parent.width - controls.width
                height: parent.height
            }

            CustomWindowControls {
                id: controls

                height: parent.height
            }
        }
    }

    Item {
        id: body

        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
    }
}
