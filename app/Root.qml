import QtQuick
import Vrel

Rectangle {
    id: root
    anchors.fill: parent
    color: "#111111"

    // Toasts sit above every page and dialog.
    ToastOverlay {
        anchors.fill: parent
        z: 1000
    }
}
