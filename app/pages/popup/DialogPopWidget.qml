import QtQuick
import Vrel

// A server popup: the picture-only layout (the picture, then the round close
// button) or the card (optional picture over its top edge, title, a
// selectable body that scrolls beyond 182, the buttons, and the close button
// under it when the popup asks for one). Which parts show and the card's
// spacing come from the controller; every control goes through it.
Item {
    id: root

    required property PopDialogController controller

    objectName: "popDialog"
    implicitHeight: controller.imageOnly ? imageLayout.implicitHeight : cardLayout.implicitHeight

    // Picture-only layout.
    Column {
        id: imageLayout

        visible: root.controller.imageOnly
        width: parent.width
        spacing: Adapt.w(19)

        // Stretched over its box, with rounded corners; it draws whenever the
        // picture arrives, also when it was already loaded.
        RoundedNetworkImage {
            objectName: "popPicture"
            anchors.horizontalCenter: parent.horizontalCenter
            width: root.width - 2 * Adapt.w(23)
            height: width / 0.93
            radius: Adapt.w(24)
            source: root.controller.imageOnly ? root.controller.picture : ""

            TapHandler { onTapped: root.controller.tapPicture() }
        }

        DialogCloseBtn {
            objectName: "popClose"
            anchors.horizontalCenter: parent.horizontalCenter
            onTapped: root.controller.tapClose()
        }
    }

    // Card layout.
    Item {
        id: cardLayout

        visible: !root.controller.imageOnly
        width: parent.width
        implicitHeight: card.y + card.height + (closeButton.visible ? closeButton.height : 0)

        Rectangle {
            id: card

            objectName: "popCard"
            x: Adapt.w(23)
            y: Adapt.w(root.controller.cardTop)
            width: parent.width - 2 * Adapt.w(23)
            height: Math.max(Adapt.w(166), Math.min(Adapt.w(602), content.implicitHeight))
            radius: Adapt.w(12)
            color: "#FF1F1F23"

            // Taps on the card stay on the card.
            MouseArea { anchors.fill: parent }

            Column {
                id: content

                x: Adapt.w(22)
                width: parent.width - 2 * Adapt.w(22)

                Item { width: 1; height: Adapt.w(root.controller.titleTop) }

                Text {
                    objectName: "popTitle"
                    width: parent.width
                    text: root.controller.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    color: "white"
                    font.family: AppFont.family
                    font.pixelSize: Adapt.sp(18)
                    font.weight: Font.DemiBold
                }

                Item { width: 1; height: Adapt.w(root.controller.titleBottom) }

                Flickable {
                    id: bodyArea

                    objectName: "popBody"
                    visible: root.controller.showBody
                    width: parent.width
                    height: visible ? Math.min(Adapt.w(182), bodyText.implicitHeight) : 0
                    contentWidth: width
                    contentHeight: bodyText.implicitHeight
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds

                    TextEdit {
                        id: bodyText

                        width: bodyArea.width
                        text: root.controller.text
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        horizontalAlignment: TextEdit.AlignHCenter
                        color: "#FFB4B4B9"
                        selectionColor: "#6630D876"
                        font.family: AppFont.family
                        font.pixelSize: Adapt.sp(14)
                    }
                }

                Item { width: 1; height: root.controller.showBody ? Adapt.w(14) : 0 }

                Row {
                    width: parent.width
                    spacing: root.controller.showLeft ? Adapt.w(14) : 0

                    DialogButton {
                        objectName: "popLeft"
                        visible: root.controller.showLeft
                        width: visible ? (parent.width - parent.spacing) / 2 : 0
                        height: Adapt.w(46)
                        label: root.controller.leftLabel
                        fill: "#FF2A2A2F"
                        labelColor: "white"
                        border.color: "#FF46464C"
                        border.width: 1
                        onTapped: root.controller.tapLeft()
                    }

                    DialogButton {
                        objectName: "popRight"
                        width: root.controller.showLeft ? (parent.width - parent.spacing) / 2 : parent.width
                        height: Adapt.w(46)
                        label: root.controller.rightLabel
                        fill: "#FF30D876"
                        labelColor: "#FF111114"
                        onTapped: root.controller.tapRight()
                    }
                }

                Item { width: 1; height: Adapt.w(17) }
            }
        }

        // The card's picture over its top edge; a tap on it does nothing.
        Rectangle {
            objectName: "popCardPicture"
            visible: root.controller.showPicture
            x: Adapt.w(84)
            y: 0
            width: parent.width - 2 * Adapt.w(84)
            height: Adapt.w(85)
            color: "white"
            clip: true

            NetworkImageView {
                anchors.fill: parent
                source: root.controller.showPicture ? root.controller.picture : ""
                fillMode: Image.PreserveAspectCrop
            }
        }

        DialogCloseBtn {
            id: closeButton

            objectName: "popClose"
            visible: root.controller.showClose
            anchors.top: card.bottom
            anchors.horizontalCenter: parent.horizontalCenter
            onTapped: root.controller.tapClose()
        }
    }
}
