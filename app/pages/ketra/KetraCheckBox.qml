import QtQuick

// A check box of the inspector: empty, ticked or mixed (Qt.Unchecked,
// Qt.Checked, Qt.PartiallyChecked). It shows the state it is given; a tap
// emits tapped and its owner decides.
Rectangle {
    id: root

    property int checkState: Qt.Unchecked
    // The border and mark while empty, and the fill while ticked or mixed.
    property color markColor: "white"
    property color fillColor: "transparent"
    property color tickColor: "white"

    signal tapped

    implicitWidth: 20
    implicitHeight: 20
    radius: 3
    border.width: 2
    border.color: checkState === Qt.Unchecked ? markColor : fillColor.a > 0 ? fillColor : markColor
    color: checkState === Qt.Unchecked ? "transparent" : fillColor

    KetraIcon {
        anchors.centerIn: parent
        width: 18
        height: 18
        name: "tick"
        color: root.tickColor
        visible: root.checkState === Qt.Checked
    }
    Rectangle {
        anchors.centerIn: parent
        width: 10
        height: 2
        color: root.tickColor
        visible: root.checkState === Qt.PartiallyChecked
    }
    MouseArea {
        anchors.fill: parent
        anchors.margins: -10
        onClicked: root.tapped()
    }
}
