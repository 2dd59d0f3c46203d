import QtQuick
import QtQuick.Shapes

// The request inspector's bar: 56 high on the inspector's primary colour, a
// back arrow at the start, the title "Ketra" in white, then the actions.
Rectangle {
    id: root

    property color primaryColor: "#FF01569A"
    // Items shown at the end of the bar.
    default property alias actions: actionRow.data

    signal back

    implicitHeight: 56
    height: 56
    color: primaryColor

    Item {
        id: backButton

        objectName: "ketraBackButton"
        width: 56
        height: 56
        anchors.left: parent.left

        Shape {
            anchors.centerIn: parent
            width: 16
            height: 16
            ShapePath {
                strokeColor: "white"
                strokeWidth: 2
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                startX: 16; startY: 8
                PathLine { x: 0; y: 8 }
                PathMove { x: 8; y: 0 }
                PathLine { x: 0; y: 8 }
                PathLine { x: 8; y: 16 }
            }
            // The arrow points back: to the right when laid out right to left.
            transform: Scale {
                origin.x: 8
                xScale: backButton.LayoutMirroring.enabled ? -1 : 1
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: root.back()
        }
    }

    Text {
        objectName: "ketraTitle"
        anchors.left: backButton.right
        anchors.verticalCenter: parent.verticalCenter
        text: "Ketra"
        color: "white"
        font.pixelSize: 20
        font.weight: Font.Medium
    }

    Row {
        id: actionRow

        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
    }
}
