import QtQuick
import Vrel

// The package list: the cards side by side, the selected one kept in view,
// and the note of the selected package under it. The list works out where it
// scrolls and which cards are fully visible (after its first frame, after
// each scroll), and tells the cards' model the latter.
Column {
    id: root

    required property MembershipController controller

    // Where a scroll to a card that was not built goes on once the estimate
    // is reached; -1: none.
    property int pendingIndex: -1

    objectName: "packageContent"

    PackageRowGeometry {
        id: geometry
    }

    function visibleBoxes() {
        const boxes = []
        for (let i = 0; i < list.count; ++i) {
            const card = list.itemAtIndex(i)
            if (card === null || card.width <= 0)
                continue
            boxes.push({ "index": i, "x": card.x - list.contentX, "width": card.width })
        }
        return boxes
    }

    function computeVisible(afterScroll) {
        if (list.count === 0 || list.width <= 0)
            return
        root.controller.cards.reportFullyVisible(geometry.fullyVisible(root.visibleBoxes(), list.width), afterScroll)
    }

    function animateTo(target) {
        scroller.stop()
        scroller.from = list.contentX
        scroller.to = target
        scroller.start()
    }

    function centre(card, duration) {
        const target = geometry.centredOffset(card.x, card.width, list.width, list.contentWidth)
        if (duration <= 1 || Math.abs(target - list.contentX) < 0.5) {
            list.contentX = target
            root.computeVisible(false)
            return
        }
        root.pendingIndex = -1
        root.animateTo(target)
    }

    function scrollToIndex(index) {
        if (list.count === 0)
            return
        if (index === 0 && list.contentX === 0) {
            root.computeVisible(false)
            return
        }
        const card = list.itemAtIndex(index)
        if (card !== null) {
            root.centre(card, 300)
            return
        }
        const target = geometry.estimatedOffset(index, list.count, UIAdapter.screenWidth, UIAdapter.widthFactor)
        if (target === undefined || target === null)
            return
        root.pendingIndex = index
        root.animateTo(target)
    }

    ListView {
        id: list

        objectName: "packageList"
        width: parent.width
        height: Adapt.w(140)
        orientation: ListView.Horizontal
        spacing: Adapt.w(10)
        cacheBuffer: 0
        clip: false
        boundsBehavior: Flickable.StopAtBounds
        model: root.controller.cards

        delegate: PackageItemWidget {
            controller: root.controller
            height: list.height
        }

        onMovementEnded: root.computeVisible(true)

        WheelScroll {}

        NumberAnimation {
            id: scroller

            target: list
            property: "contentX"
            duration: 300
            easing.type: Easing.InOutQuad
            onFinished: {
                const index = root.pendingIndex
                root.pendingIndex = -1
                if (index < 0) {
                    root.computeVisible(false)
                    return
                }
                // The estimate reached: centre the card once it is built.
                Qt.callLater(function() {
                    const card = list.itemAtIndex(index)
                    if (card !== null)
                        root.centre(card, 1)
                    else
                        root.computeVisible(false)
                })
            }
        }
    }

    Item { width: 1; height: 8 }

    Text {
        objectName: "packageNote"
        width: parent.width
        visible: text !== ""
        text: root.controller.selectedNote
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: "#FF8A8A8A"
        font.family: AppFont.family
        font.pixelSize: Adapt.sp(12)
    }

    Connections {
        target: root.controller

        function onSelectedSkuChanged() {
            root.scrollToIndex(root.controller.selectedSkuIndex)
        }
        function onScrollToStart() {
            scroller.stop()
            list.contentX = 0
        }
    }

    Timer {
        interval: 100
        running: true
        onTriggered: root.computeVisible(false)
    }
}
