import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Vrel

// The log sharing's side on a page: its messages as a short bar at the
// bottom (snack bar) and the choice sheet of the log files, both asked for
// by the host.
Item {
    id: overlay

    required property LogShareHost host

    anchors.fill: parent

    Connections {
        target: overlay.host

        function onMessageShown(text) {
            snackText.text = text
            snack.visible = true
            snackTimer.restart()
        }
    }

    Rectangle {
        id: snack

        objectName: "logShareMessage"
        visible: false
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 12
        height: snackText.implicitHeight + 28
        radius: 4
        color: "#FF323232"
        z: 10

        Text {
            id: snackText

            anchors.verticalCenter: parent.verticalCenter
            x: 16
            width: parent.width - 32
            color: "white"
            wrapMode: Text.Wrap
            font.family: AppFont.family
            font.pixelSize: 14
        }

        Timer {
            id: snackTimer

            interval: 4000
            onTriggered: snack.visible = false
        }
    }

    Popup {
        id: sheet

        objectName: "logShareSheet"
        parent: T.Overlay.overlay
        x: 0
        y: parent ? parent.height - height : 0
        width: parent ? parent.width : 0
        modal: true
        visible: overlay.host.sheetOpen
        padding: 0
        topPadding: 8
        bottomPadding: 16
        onClosed: overlay.host.finishChoice(-1)

        T.Overlay.modal: Rectangle { color: "#80000000" }

        background: Rectangle {
            color: "white"
            radius: 12
        }

        contentItem: Column {
            Repeater {
                model: overlay.host.sheetEntries

                Rectangle {
                    id: entry

                    required property var modelData
                    required property int index

                    objectName: "logShareEntry" + index
                    width: sheet.width
                    height: 64
                    color: tap.pressed ? "#FFF0F0F0" : "white"

                    Image {
                        x: 20
                        anchors.verticalCenter: parent.verticalCenter
                        width: 28
                        height: 28
                        sourceSize: Qt.size(56, 56)
                        source: entry.modelData.icon === "error" ? "qrc:/assets/svg/ic_log_error.svg"
                                                                : "qrc:/assets/svg/ic_log_document.svg"
                    }

                    Column {
                        x: 68
                        anchors.verticalCenter: parent.verticalCenter

                        Text {
                            text: entry.modelData.title
                            color: "#FF1A1A1A"
                            font.family: AppFont.family
                            font.pixelSize: 16
                        }
                        Text {
                            text: entry.modelData.subtitle
                            color: "#FF757575"
                            font.family: AppFont.family
                            font.pixelSize: 13
                        }
                    }

                    TapHandler {
                        id: tap

                        onTapped: overlay.host.finishChoice(entry.index)
                    }
                }
            }
        }
    }
}
