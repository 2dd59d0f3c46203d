import QtQuick
import Vrel

// The awaited dialog card, with the optional "不再提示" box.
Item {
    id: root

    required property DialogSyncBaseController controller

    implicitHeight: card.implicitHeight

    DialogCard {
        id: card

        width: root.width
        height: root.height
        controller: root.controller
        standard: false
        neverAgainVisible: root.controller.showNeverAgain
        neverAgainTicked: root.controller.neverAgain
        onNeverAgainTapped: root.controller.toggleNeverAgain()
    }
}
