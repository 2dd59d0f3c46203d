import QtQuick
import QtQuick.Controls
import Vrel

// Mirrors the navigator's stack: one RouteHost per entry, each loading its
// route's page with the page's initial properties. Only applies what the
// navigator tells it.
StackView {
    id: stack

    property int transitionDuration: 420

    function apply(keep, page, animated, durationMs) {
        transitionDuration = durationMs
        const hasPage = page.entryId !== undefined
        if (!hasPage) {
            const op = animated ? StackView.PopTransition : StackView.Immediate
            if (keep === 0)
                stack.clear(op)
            else if (keep < stack.depth)
                stack.pop(stack.get(keep - 1, StackView.ForceLoad), op)
        } else if (keep >= stack.depth) {
            stack.push(hostComponent, page, animated ? StackView.PushTransition : StackView.Immediate)
        } else {
            const target = keep === 0 ? null : stack.get(keep, StackView.ForceLoad)
            stack.replace(target, hostComponent, page, animated ? StackView.ReplaceTransition : StackView.Immediate)
        }
    }

    Component {
        id: hostComponent

        RouteHost {
            id: host

            property url pageSource
            property var pageProperties: ({})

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
        for (let i = 0; i < pages.length; ++i)
            stack.push(hostComponent, pages[i], StackView.Immediate)
    }
    Component.onDestruction: Navigator.detachView()

    pushEnter: Transition {
        XAnimator { from: stack.width; to: 0; duration: stack.transitionDuration; easing.type: Easing.InOutCubic }
    }
    pushExit: Transition {
        PauseAnimation { duration: stack.transitionDuration }
    }
    replaceEnter: Transition {
        XAnimator { from: stack.width; to: 0; duration: stack.transitionDuration; easing.type: Easing.InOutCubic }
    }
    replaceExit: Transition {
        PauseAnimation { duration: stack.transitionDuration }
    }
    popEnter: Transition {
        PauseAnimation { duration: stack.transitionDuration }
    }
    popExit: Transition {
        XAnimator { from: 0; to: stack.width; duration: stack.transitionDuration; easing.type: Easing.InOutCubic }
    }
}
