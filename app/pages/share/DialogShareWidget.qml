import QtQuick
import Vrel

// The share sheet: a dark grey panel with rounded upper corners and one
// centred row of entries, each its icon over its label; a tap on an entry
// closes the sheet with that entry's type.
Rectangle {
    id: root

    required property ShareSheetController controller

    objectName: "shareSheet"
    implicitHeight: Adapt.h(30) + row.implicitHeight + Adapt.h(44) + UIAdapter.safeBottom
    color: "#FF2A2A2E"
    radius: 16

    // Square lower corners under the rounded top.
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: parent.radius
        color: parent.color
    }

    // Taps on the sheet stay on the sheet.
    MouseArea { anchors.fill: parent }

    Row {
        id: row

        objectName: "shareEntries"
        anchors.horizontalCenter: parent.horizontalCenter
        y: Adapt.h(30)
        spacing: Adapt.w(28)

        Repeater {
            model: root.controller.entries

            delegate: Column {
                id: entry

                required property var modelData

                objectName: "shareEntry"
                spacing: Adapt.h(8)

                Image {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Adapt.w(52)
                    height: Adapt.w(52)
                    sourceSize: Qt.size(width * 2, height * 2)
                    source: entry.modelData.icon
                }

                Text {
                    objectName: "shareLabel"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: entry.modelData.label
                    color: "white"
                    font.family: AppFont.family
                    font.pixelSize: Adapt.sp(12)
                }

                TapHandler { onTapped: root.controller.choose(entry.modelData.type) }
            }
        }
    }
}
