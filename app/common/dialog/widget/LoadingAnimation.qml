import QtQuick
import Qt.labs.lottieqt
import Vrel

// The looping loading animation, 42 by 42; `color` recolours its fill.
Item {
    id: root

    property color color: "transparent"
    readonly property bool recoloured: root.color.a > 0

    implicitWidth: Adapt.w(42)
    implicitHeight: Adapt.w(42)

    LottieAnimation {
        id: animation

        // The document is drawn at its own 42×42 size and scaled to the item.
        anchors.centerIn: parent
        scale: root.width / 42
        loops: LottieAnimation.Infinite
        autoPlay: true
        source: root.recoloured ? LottieRecolor.loading(root.color) : LottieRecolor.original()
    }
}
