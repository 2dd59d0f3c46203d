import QtQuick
import Vrel

// The round close button under a dialog card: a 30×30 picture with 15 of
// transparent, tappable space on every side.
Item {
    id: root

    signal tapped()

    implicitWidth: Adapt.w(30) + 2 * Adapt.w(15)
    implicitHeight: Adapt.w(30) + 2 * Adapt.w(15)

    Image {
        anchors.centerIn: parent
        width: Adapt.w(30)
        height: Adapt.w(30)
        sourceSize: Qt.size(width * 2, height * 2)
        source: "qrc:/assets/svg/icon_dialog_close.svg"
    }

    TapHandler { onTapped: root.tapped() }
}
