import QtQuick
import Vrel

// Mirrors the navigator's stack: one RouteHost per entry, each loading its
// route's page with the page's initial properties. Only applies what the
// navigator tells it. A plain item with its own slide: it is on screen in the
// first frame, and a stack control would load a further QML module (and its
// library) before that frame.
//
// A page that comes in slides from the right over the one it covers; a page
// that goes slides out to the right over the one it uncovers. Once a slide
// ends, only the top page is visible and the pages that left are deleted.
Item {
    id: stack

    objectName: "routeStack"

    property int transitionDuration: 420
    // The hosts of the navigator's entries, bottom first.
    property var hosts: []
    // Hosts that left the stack and go once the running slide ends.
    property var leaving: []
    readonly property int depth: hosts.length
    readonly property Item currentItem: hosts.length > 0 ? hosts[hosts.length - 1] : null

    function apply(keep, page, animated, durationMs) {
        transitionDuration = durationMs
        finishSlide()
        const removed = hosts.slice(keep)
        let next = hosts.slice(0, keep)
        const entering = page.entryId !== undefined ? hostComponent.createObject(stack, page) : null
        if (entering)
            next.push(entering)
        const covered = removed.length > 0 ? removed[removed.length - 1] : (keep > 0 ? hosts[keep - 1] : null)
        hosts = next
        if (!animated || (entering === null && removed.length === 0)) {
            leaving = removed
            settle()
            return
        }
        if (entering) {
            // The covered page stays in view under the one that slides in.
            leaving = removed
            if (covered)
                covered.visible = true
            entering.x = stack.width
            slide.target = entering
            slide.from = stack.width
            slide.to = 0
        } else {
            // The top page slides out over the page it uncovers.
            leaving = removed
            const top = removed[removed.length - 1]
            for (let i = 0; i < removed.length - 1; ++i)
                removed[i].visible = false
            if (next.length > 0)
                next[next.length - 1].visible = true
            slide.target = top
            slide.from = 0
            slide.to = stack.width
        }
        slide.restart()
    }

    // Ends a running slide at once, as if it had run its course.
    function finishSlide() {
        if (!slide.running)
            return
        slide.stop()
        settle()
    }

    // Only the top page shows, in place; the pages that left are deleted.
    function settle() {
        for (let i = 0; i < leaving.length; ++i)
            leaving[i].destroy()
        leaving = []
        for (let j = 0; j < hosts.length; ++j) {
            hosts[j].x = 0
            hosts[j].visible = j === hosts.length - 1
        }
    }

    NumberAnimation {
        id: slide

        property: "x"
        duration: stack.transitionDuration
        easing.type: Easing.InOutCubic
        onFinished: stack.settle()
    }

    Component {
        id: hostComponent

        RouteHost {
            id: host

            property url pageSource
            property var pageProperties: ({})

            width: stack.width
            height: stack.height

            Loader {
                id: loader
                anchors.fill: parent
                Component.onCompleted: loader.setSource(host.pageSource, host.pageProperties)
            }
        }
    }

    Connections {
        target: Navigator
        function onViewChange(keep, page, animated, durationMs) { stack.apply(keep, page, animated, durationMs) }
    }

    Component.onCompleted: {
        const pages = Navigator.attachView()
        let next = []
        for (let i = 0; i < pages.length; ++i)
            next.push(hostComponent.createObject(stack, pages[i]))
        hosts = next
        settle()
    }
    Component.onDestruction: Navigator.detachView()
}
