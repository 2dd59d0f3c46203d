import QtQuick
import Vrel

// A tap area around its content that ignores taps coming within 300 ms of the
// last accepted one. The whole area reacts, content included. Tap areas that
// overlap all see a tap, unless the upper one is `exclusive`: it then keeps
// its taps from the areas beneath.
Item {
    id: root

    default property alias content: holder.data
    property bool excludeFromSemantics: false
    property bool exclusive: false
    signal tapped()

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height
    Accessible.ignored: excludeFromSemantics

    TapThrottle { id: throttle }

    Item {
        id: holder
        anchors.fill: parent
    }

    TapHandler {
        gesturePolicy: root.exclusive ? TapHandler.ReleaseWithinBounds : TapHandler.DragThreshold
        onTapped: {
            if (throttle.accept())
                root.tapped()
        }
    }
}
