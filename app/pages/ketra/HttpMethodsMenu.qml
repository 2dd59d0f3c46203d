import QtQuick
import QtQuick.Controls.Basic

// The method filter: an outlined box 48 high showing "Http Method: " and the
// selected method's name on its colour; a tap opens a menu of the six entries
// (ALL first), each with a radio mark on the selected one. Choosing an entry,
// also the selected one, closes the menu and emits chosen. It keeps no
// selection of its own.
Rectangle {
    id: root

    // The selected method's position (5: none, shown as ALL).
    property int selected: 5
    // {name, method, color} in menu order.
    property var entries: []
    property color primaryColor: "#FF01569A"
    readonly property var selectedEntry: entryOf(selected)

    signal chosen(int method)

    function entryOf(method) {
        for (let i = 0; i < entries.length; ++i) {
            if (entries[i].method === method)
                return entries[i];
        }
        return null;
    }

    implicitWidth: content.implicitWidth + 24
    implicitHeight: 48
    height: 48
    radius: 8
    color: "transparent"
    border.width: 1
    border.color: primaryColor

    Row {
        id: content

        anchors.centerIn: parent
        spacing: 2

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Http Method: "
            font.pixelSize: 14
        }
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: methodLabel.implicitWidth + 12
            height: methodLabel.implicitHeight + 6
            radius: 4
            color: root.selectedEntry ? root.selectedEntry.color : "transparent"

            Text {
                id: methodLabel

                objectName: "selectedMethodLabel"
                anchors.centerIn: parent
                text: root.selectedEntry ? root.selectedEntry.name : ""
                color: "white"
                font.pixelSize: 14
                font.bold: true
            }
        }
    }
    MouseArea {
        anchors.fill: parent
        onClicked: menu.popup(root, 0, root.height)
    }

    Menu {
        id: menu

        Repeater {
            model: root.entries

            MenuItem {
                required property var modelData
                required property int index

                objectName: "methodEntry" + index
                contentItem: Row {
                    spacing: 12

                    MenuRadioMark {
                        objectName: "radio"
                        anchors.verticalCenter: parent.verticalCenter
                        checked: modelData.method === root.selected
                        markColor: root.primaryColor
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.name
                        font.pixelSize: 14
                    }
                }
                onTriggered: root.chosen(modelData.method)
            }
        }
    }
}
