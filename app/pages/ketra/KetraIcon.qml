import QtQuick
import QtQuick.Shapes

// The request inspector's small icons, drawn on a 24 by 24 grid in one
// colour: "tick", "checkCircle", "error", "copy", "share", "preview",
// "arrowRight", "arrowDown", "close", "more".
Item {
    id: root

    property string name
    property color color: "white"

    implicitWidth: 24
    implicitHeight: 24

    component Stroke: ShapePath {
        strokeColor: root.color
        strokeWidth: 2
        fillColor: "transparent"
        capStyle: ShapePath.RoundCap
        joinStyle: ShapePath.RoundJoin
    }
    component Fill: ShapePath {
        strokeWidth: -1
        fillColor: root.color
    }

    Item {
        anchors.centerIn: parent
        width: 24
        height: 24
        scale: Math.min(root.width, root.height) / 24

        Shape {
            anchors.fill: parent
            visible: root.name === "tick"
            Stroke {
                strokeWidth: 2.5
                PathSvg { path: "M5 12.5 L10 17.5 L19.5 7" }
            }
        }
        Shape {
            anchors.fill: parent
            visible: root.name === "checkCircle"
            Fill {
                PathSvg { path: "M12 2 A10 10 0 1 1 11.99 2 Z" }
            }
            ShapePath {
                strokeColor: root.color === Qt.color("white") ? "#FF01569A" : "white"
                strokeWidth: 2.2
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                joinStyle: ShapePath.RoundJoin
                PathSvg { path: "M7 12.5 L10.5 16 L17 8.5" }
            }
        }
        Shape {
            anchors.fill: parent
            visible: root.name === "error"
            Fill {
                PathSvg { path: "M12 2 A10 10 0 1 1 11.99 2 Z" }
            }
            ShapePath {
                strokeWidth: -1
                fillColor: root.color === Qt.color("white") ? "#FF01569A" : "white"
                PathSvg { path: "M11 6 H13 V14 H11 Z M11 16 H13 V18 H11 Z" }
            }
        }
        Shape {
            anchors.fill: parent
            visible: root.name === "copy"
            Stroke {
                PathSvg { path: "M9 8 H18 V20 H9 Z" }
            }
            Stroke {
                PathSvg { path: "M6 16 V4 H15" }
            }
        }
        Shape {
            anchors.fill: parent
            visible: root.name === "share"
            Fill {
                PathSvg { path: "M18 2.5 A3 3 0 1 1 17.99 2.5 Z M6 9 A3 3 0 1 1 5.99 9 Z M18 15.5 A3 3 0 1 1 17.99 15.5 Z" }
            }
            Stroke {
                PathSvg { path: "M6 12 L18 5.5 M6 12 L18 18.5" }
            }
        }
        Shape {
            anchors.fill: parent
            visible: root.name === "preview"
            Stroke {
                PathSvg { path: "M2 12 Q12 2 22 12 Q12 22 2 12 Z" }
            }
            Fill {
                PathSvg { path: "M12 9 A3 3 0 1 1 11.99 9 Z" }
            }
        }
        Shape {
            anchors.fill: parent
            visible: root.name === "arrowRight"
            Fill {
                PathSvg { path: "M9 6 L16 12 L9 18 Z" }
            }
        }
        Shape {
            anchors.fill: parent
            visible: root.name === "arrowDown"
            Fill {
                PathSvg { path: "M6 9 L18 9 L12 16 Z" }
            }
        }
        Shape {
            anchors.fill: parent
            visible: root.name === "close"
            Stroke {
                strokeWidth: 2.5
                PathSvg { path: "M6 6 L18 18 M18 6 L6 18" }
            }
        }
        Shape {
            anchors.fill: parent
            visible: root.name === "more"
            Fill {
                PathSvg { path: "M12 3.5 A2 2 0 1 1 11.99 3.5 Z M12 10 A2 2 0 1 1 11.99 10 Z M12 16.5 A2 2 0 1 1 11.99 16.5 Z" }
            }
        }
    }
}
