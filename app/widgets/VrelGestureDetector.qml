import QtQuick
import Vrel

// A tap area around its content that ignores taps coming within 300 ms of the
// last accepted one. The whole area reacts, content included.
Item {
    id: root

    default property alias content: holder.data
    property bool excludeFromSemantics: false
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
        onTapped: {
            if (throttle.accept())
                root.tapped()
        }
    }
}
