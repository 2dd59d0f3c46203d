import QtQuick

Rectangle {
    id: root
    anchors.fill: parent
    color: "#111111"
}
