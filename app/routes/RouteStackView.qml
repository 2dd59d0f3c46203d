import QtQuick
import QtQuick.Templates as T
import Vrel

// Mirrors the navigator's stack: one RouteHost per entry, each loading its
// route's page with the page's initial properties. Only applies what the
// navigator tells it.
// The template's stack, with every transition of its own: it is on screen in
// the first frame, and a styled control would load the controls' style
// plug-ins before that frame.
T.StackView {
    id: stack

    property int transitionDuration: 420

    function apply(keep, page, animated, durationMs) {
        transitionDuration = durationMs
        const hasPage = page.entryId !== undefined
        if (!hasPage) {
            const op = animated ? T.StackView.PopTransition : T.StackView.Immediate
            if (keep === 0)
                stack.clear(op)
            else if (keep < stack.depth)
                stack.pop(stack.get(keep - 1, T.StackView.ForceLoad), op)
        } else if (keep >= stack.depth) {
            stack.push(hostComponent, page, animated ? T.StackView.PushTransition : T.StackView.Immediate)
        } else {
            const target = keep === 0 ? null : stack.get(keep, T.StackView.ForceLoad)
            stack.replace(target, hostComponent, page, animated ? T.StackView.ReplaceTransition : T.StackView.Immediate)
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
            stack.push(hostComponent, pages[i], T.StackView.Immediate)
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
