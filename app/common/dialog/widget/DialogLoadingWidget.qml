import QtQuick
import Vrel

// The full-window loading layer. It has no controls: only
// CommonDialog.dismissLoading / dismiss remove it.
Rectangle {
    id: root

    implicitWidth: UIAdapter.screenWidth
    implicitHeight: UIAdapter.screenHeight
    color: "#D8000000"

    // Taps on the layer go nowhere.
    MouseArea { anchors.fill: parent }

    LoadingAnimation {
        anchors.centerIn: parent
    }
}
