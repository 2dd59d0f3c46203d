import QtQuick
import Vrel

// The white close button of the full-screen viewer and player.
Item {
    id: root

    signal tapped()

    width: 48
    height: 48

    Image {
        anchors.centerIn: parent
        width: 24
        height: 24
        sourceSize: Qt.size(48, 48)
        source: "qrc:/assets/svg/icon_feedback_close.svg"
    }

    TapHandler { onTapped: root.tapped() }
}
