import QtQuick
import QtQuick.Controls.Basic

// The inspector's language: an outlined box showing the selected language's
// lower-case name; a tap opens a menu of english and urdu with a radio mark on
// the selected one. Choosing an entry emits chosen with its position.
Rectangle {
    id: root

    // 0 english, 1 urdu.
    property int selected: 0
    property color primaryColor: "#FF01569A"
    readonly property var names: ["english", "urdu"]

    signal chosen(int language)

    implicitWidth: 120
    implicitHeight: 40
    radius: 8
    color: "transparent"
    border.width: 1
    border.color: primaryColor

    Text {
        objectName: "languageName"
        anchors.centerIn: parent
        text: root.names[root.selected] || ""
        font.pixelSize: 14
    }
    MouseArea {
        anchors.fill: parent
        onClicked: menu.popup(root, 0, root.height)
    }

    Menu {
        id: menu

        Repeater {
            model: root.names

            MenuItem {
                required property string modelData
                required property int index

                objectName: "languageEntry" + index
                contentItem: Row {
                    spacing: 12

                    MenuRadioMark {
                        anchors.verticalCenter: parent.verticalCenter
                        checked: index === root.selected
                        markColor: root.primaryColor
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData
                        font.pixelSize: 14
                    }
                }
                onTriggered: root.chosen(index)
            }
        }
    }
}
