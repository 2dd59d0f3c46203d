import QtQuick
import Vrel

// The desktop's stand-in for a share sheet: a dark card with what is shared
// (its subject and the start of it) and one button per way to pass it on,
// and the close button under the card.
Item {
    id: root

    required property ShareOfferController controller

    objectName: "shareOfferDialog"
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
                text: "分享 " + root.controller.subject
                textFormat: Text.PlainText
                color: "white"
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(16)
                font.weight: Font.Medium
                horizontalAlignment: Text.AlignHCenter
            }
            Text {
                width: parent.width
                text: root.controller.preview
                textFormat: Text.PlainText
                color: "#99FFFFFF"
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(12)
                maximumLineCount: 3
                elide: Text.ElideRight
                wrapMode: Text.WrapAnywhere
                horizontalAlignment: Text.AlignHCenter
            }
            Repeater {
                model: root.controller.entries

                DialogButton {
                    required property var modelData
                    required property int index

                    objectName: "shareEntry_" + modelData.id
                    width: column.width
                    height: Adapt.h(46)
                    label: modelData.label
                    fill: index === 0 ? "#FF30D876" : "#FF3A3A40"
                    labelColor: index === 0 ? "black" : "white"
                    onTapped: root.controller.choose(modelData.id)
                }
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
