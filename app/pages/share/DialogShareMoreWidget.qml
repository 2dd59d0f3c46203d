import QtQuick
import Vrel

// The desktop's share sheet: a dark card with the shared text and the two
// ways to pass it on, "在浏览器中打开" (only for a web link) and "通过邮件发送",
// and the close button under the card.
Item {
    id: root

    required property ShareMoreController controller

    objectName: "shareMoreDialog"
    implicitHeight: card.height + Adapt.h(19) + close.implicitHeight

    Rectangle {
        id: card

        x: Adapt.w(32)
        width: root.width - 2 * Adapt.w(32)
        height: column.implicitHeight + Adapt.h(48)
        radius: 16
        color: "#FF2A2A2E"

        // Taps on the card stay on the card.
        MouseArea { anchors.fill: parent }

        Column {
            id: column

            x: Adapt.w(20)
            y: Adapt.h(24)
            width: card.width - 2 * Adapt.w(20)
            spacing: Adapt.h(16)

            Text {
                width: parent.width
                text: root.controller.text
                textFormat: Text.PlainText
                color: "#99FFFFFF"
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(12)
                elide: Text.ElideMiddle
                horizontalAlignment: Text.AlignHCenter
            }

            DialogButton {
                objectName: "browserButton"
                width: parent.width
                visible: root.controller.canOpenInBrowser
                height: Adapt.h(46)
                label: "在浏览器中打开"
                fill: "#FF30D876"
                labelColor: "black"
                onTapped: root.controller.tapBrowser()
            }

            DialogButton {
                objectName: "mailButton"
                width: parent.width
                height: Adapt.h(46)
                label: "通过邮件发送"
                fill: "#FF3A3A40"
                labelColor: "white"
                onTapped: root.controller.tapMail()
            }
        }
    }

    DialogCloseBtn {
        id: close

        objectName: "closeButton"
        anchors.horizontalCenter: parent.horizontalCenter
        y: card.height + Adapt.h(19) - Adapt.w(15)
        onTapped: root.controller.tapClose()
    }
}
