import QtQuick
import Vrel

// The card with a picture on top; one full-width button closes it.
Item {
    id: root

    required property DialogIconController controller

    implicitHeight: card.y + card.height + Adapt.h(20)

    Rectangle {
        id: card

        x: Adapt.w(23)
        y: Adapt.h(39)
        width: root.width - 2 * Adapt.w(23)
        height: column.y + column.implicitHeight + Adapt.h(20)
        radius: 12
        color: "#FF2A2A2E"

        MouseArea { anchors.fill: parent }

        Column {
            id: column

            x: Adapt.w(20)
            y: Adapt.h(50)
            width: card.width - 2 * Adapt.w(20)
            spacing: Adapt.h(16)

            Text {
                width: parent.width
                text: root.controller.title
                textFormat: Text.PlainText
                color: "white"
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(20)
                font.weight: Font.DemiBold
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }

            Text {
                width: parent.width
                text: root.controller.content
                textFormat: Text.RichText
                color: "#FFDADADA"
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(14)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }

            QuickButton {
                width: parent.width
                title: root.controller.buttonText
                onTapped: root.controller.confirm()
            }
        }
    }

    Image {
        anchors.horizontalCenter: parent.horizontalCenter
        y: 0
        width: Adapt.w(86)
        height: Adapt.h(78)
        source: "qrc:/assets/images/ic_dialog_time.webp"
    }
}
