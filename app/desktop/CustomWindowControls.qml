import QtQuick
import Vrel

// The window buttons at the right end of the title bar, each 46 wide with a
// 16-pixel light icon: minimise (restores a minimised window) and close (a
// close request, which goes to the close-to-tray flow).
Item {
    id: root

    width: 92
    implicitHeight: 40

    readonly property color iconColor: "#E6FFFFFF"

    Row {
        anchors.fill: parent

        // Minimise: a horizontal rule.
        MouseArea {
            objectName: "minimizeButton"
            width: 46
            height: parent.height
            cursorShape: Qt.PointingHandCursor
            onClicked: DesktopWindow.minimizeOrRestore()

            Rectangle {
                anchors.centerIn: parent
                width: 16
                height: 1.5
                color: root.iconColor
            }
        }

        // Close: a cross.
        MouseArea {
            objectName: "closeButton"
            width: 46
            height: parent.height
            cursorShape: Qt.PointingHandCursor
            onClicked: DesktopWindow.requestClose()

            Item {
                anchors.centerIn: parent
                width: 16
                height: 16

                Repeater {
                    model: [45, -45]

                    Rectangle {
                        required property var modelData
                        anchors.centerIn: parent
                        width: 20
                        height: 1.5
                        rotation: modelData
                        antialiasing: true
                        color: root.iconColor
                    }
                }
            }
        }
    }
}
