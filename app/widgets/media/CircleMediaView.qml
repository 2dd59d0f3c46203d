import QtQuick
import Vrel

// A CommonMediaView of the path, covering, clipped to a circle. The view is
// drawn into a layer that the circle masks: a part of it that shows only
// later (a picture that arrives, a mark) is in the layer as it shows.
Item {
    id: root

    property string path

    layer.enabled: true
    layer.effect: ShaderEffect {
        readonly property size itemSize: Qt.size(width, height)
        readonly property real radius: Math.min(width, height) / 2

        fragmentShader: "qrc:/Vrel/shaders/rounded_mask.frag.qsb"
    }

    CommonMediaView {
        anchors.fill: parent
        path: root.path
    }
}
