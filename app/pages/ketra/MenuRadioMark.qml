import QtQuick

// The radio mark of a menu entry: it only shows the selection, and a tap on
// it does nothing.
Rectangle {
    property bool checked: false
    property color markColor: "#FF01569A"

    implicitWidth: 20
    implicitHeight: 20
    radius: 10
    border.width: 2
    border.color: checked ? markColor : "#FF757575"
    color: "transparent"

    Rectangle {
        anchors.centerIn: parent
        width: 10
        height: 10
        radius: 5
        visible: parent.checked
        color: parent.markColor
    }
    MouseArea {
        anchors.fill: parent
    }
}
