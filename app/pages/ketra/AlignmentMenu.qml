import QtQuick
import QtQuick.Controls.Basic

// The notification alignment: an outlined box showing the title; a tap opens
// a menu of the nine standard alignments, each with a radio mark on the one
// equal to the selected alignment. Choosing an entry closes the menu and
// emits chosen with its fractions.
Rectangle {
    id: root

    property real selectedX: 0
    property real selectedY: 1
    property string title
    // {name, x, y} in menu order.
    property var entries: []
    property color primaryColor: "#FF01569A"

    signal chosen(real x, real y)

    implicitWidth: Math.max(120, titleText.implicitWidth + 24)
    implicitHeight: 40
    radius: 8
    color: "transparent"
    border.width: 1
    border.color: primaryColor

    Text {
        id: titleText

        objectName: "alignmentTitle"
        anchors.centerIn: parent
        text: root.title
        font.pixelSize: 14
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

                objectName: "alignmentEntry" + index
                contentItem: Row {
                    spacing: 12

                    MenuRadioMark {
                        anchors.verticalCenter: parent.verticalCenter
                        checked: modelData.x === root.selectedX && modelData.y === root.selectedY
                        markColor: root.primaryColor
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.name
                        font.pixelSize: 14
                    }
                }
                onTriggered: root.chosen(modelData.x, modelData.y)
            }
        }
    }
}
