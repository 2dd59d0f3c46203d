import QtQuick
import Vrel

// The standard dialog card: its buttons close it and then run their callback.
Item {
    id: root

    required property DialogBaseController controller

    implicitHeight: card.implicitHeight

    DialogCard {
        id: card

        width: root.width
        height: root.height
        controller: root.controller
        standard: true
    }
}
