import QtQuick
import Vrel

// Its children, shown only inside a rounded rectangle of its size: `radius`
// (half the shorter side gives a circle; 0 shows them as they are). They are
// drawn into a layer that the rounded mask, compiled with the library, cuts.
Item {
    id: root

    property real radius: 0

    layer.enabled: root.radius > 0
    layer.effect: ShaderEffect {
        readonly property size itemSize: Qt.size(width, height)
        readonly property real radius: Math.min(root.radius, Math.min(width, height) / 2)

        fragmentShader: "qrc:/Vrel/shaders/rounded_mask.frag.qsb"
    }
}
