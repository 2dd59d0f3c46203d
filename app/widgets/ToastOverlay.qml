import QtQuick
import Vrel

// Draws the toast that ToastUtils is showing. Sits above every page and dialog
// of the root view and never takes input. The text is shown as plain text:
// toasts carry the service's messages. The box is made only while a toast
// shows, so that no text is laid out (and no font loaded) before then.
Item {
    id: root

    enabled: false

    Loader {
        active: ToastUtils.showing
        sourceComponent: toastBox
    }

    Component {
        id: toastBox

        Rectangle {
            id: box

            color: Qt.rgba(0, 0, 0, 173 / 255)
            radius: Adapt.w(12)
            width: Math.min(label.implicitWidth + 32, root.width - 32)
            height: label.implicitHeight + 20
            x: (root.width - width) * (ToastUtils.alignX + 1) / 2
            y: (root.height - height) * (ToastUtils.alignY + 1) / 2

            Text {
                id: label

                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                anchors.topMargin: 10
                anchors.bottomMargin: 10
                text: ToastUtils.text
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: Adapt.sp(14)
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
}
