import QtQuick

// The glow of its parent, a box of the parent's size with corners of
// `radius`: `color` at `strength`, spread by a blur of `blur` (a Gaussian of
// half that deviation), drawn beneath the box and moving with it. It is
// drawn by a shader compiled with the library.
ShaderEffect {
    id: root

    property color color: "white"
    property real strength: 1
    property real blur: 0
    property real radius: 0

    readonly property real sigma: root.blur / 2
    readonly property size boxSize: Qt.size(parent ? parent.width : 0, parent ? parent.height : 0)
    readonly property size itemSize: Qt.size(width, height)

    anchors.centerIn: parent
    width: root.boxSize.width + 6 * root.sigma
    height: root.boxSize.height + 6 * root.sigma
    z: -1
    fragmentShader: "qrc:/Vrel/shaders/box_glow.frag.qsb"
}
