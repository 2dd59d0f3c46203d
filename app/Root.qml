import QtQuick
import Vrel

Rectangle {
    id: root
    anchors.fill: parent
    color: "#111111"
    focus: true

    // Back requests go to the newest dialog first, then to the page on top.
    Keys.onEscapePressed: Navigator.handleBackRequest()
    Keys.onBackPressed: Navigator.handleBackRequest()

    // The app inside the window's own frame, below its title bar.
    CustomWindowFrame {
        anchors.fill: parent

        // The pages, as the navigator has them; no input reaches them while
        // an overlay entry takes it.
        RouteStackView {
            anchors.fill: parent
            enabled: OverlayService.topEntry === null
        }

        // Dialogs and the loading layer sit above the pages.
        OverlayHost {
            anchors.fill: parent
            z: 900
        }

        // Toasts sit above every page and dialog.
        ToastOverlay {
            anchors.fill: parent
            z: 1000
        }
    }
}
