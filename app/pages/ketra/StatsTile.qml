import QtQuick
import QtQuick.Layouts

// A card in the given colour with a count in bold large type over its label
// in bold small type; in a RowLayout it takes an equal share of the width.
Rectangle {
    id: root

    property string label
    property string count
    property color tileColor: "#FF01569A"

    Layout.fillWidth: true
    Layout.preferredWidth: 1
    implicitHeight: column.implicitHeight + 16
    radius: 4
    color: tileColor

    Column {
        id: column

        anchors.centerIn: parent
        spacing: 2

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.count
            color: "white"
            font.pixelSize: 22
            font.bold: true
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.label
            color: "white"
            font.pixelSize: 12
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
