import QtQuick
import Vrel

// The card of the standard and the awaited dialog: optional picture over the
// top, title, content (text box or element), buttons, the optional
// "不再提示" row, and the close button or a gap under the card. Title, content
// and button texts may come from the service: they are shown as plain text.
Item {
    id: root

    required property DialogCardController controller
    property bool standard: true
    property bool neverAgainVisible: false
    property bool neverAgainTicked: false
    signal neverAgainTapped()

    readonly property var colors: controller.palette
    readonly property bool hasIcon: standard && controller.icon.toString() !== ""
    readonly property real iconHeight: Adapt.h(85)
    readonly property real iconOverlap: Adapt.h(85) - Adapt.h(59)
    readonly property real padding: Adapt.w(20)
    readonly property real maxCardHeight: Adapt.h(602)
    readonly property real minCardHeight: Adapt.h(166)

    implicitHeight: cardTop + card.height + under.height

    readonly property real cardTop: hasIcon ? Adapt.h(59) : 0

    Rectangle {
        id: card

        objectName: "dialogCard"

        // Everything in the column but the content box, counted from its parts so
        // that the content's height can depend on it without a binding loop.
        readonly property real fixedHeight: {
            const parts = [titleText, buttonBox, neverAgainBox].filter(item => item.visible)
            const heights = parts.reduce((sum, item) => sum + item.height, 0)
            const gaps = parts.length + (contentBox.visible ? 1 : 0) - 1
            return heights + Math.max(0, gaps) * column.spacing
        }
        readonly property real naturalHeight: column.implicitHeight + topPadding + bottomPadding
        readonly property real topPadding: root.hasIcon ? root.iconOverlap + Adapt.h(14) : Adapt.h(24)
        readonly property real bottomPadding: Adapt.h(20)

        x: Adapt.w(23)
        y: root.cardTop
        width: root.width - 2 * Adapt.w(23)
        height: Math.min(Math.max(naturalHeight, root.minCardHeight), root.maxCardHeight)
        radius: 12
        color: root.colors.cardBackground

        // Taps on the card stay on the card.
        MouseArea { anchors.fill: parent }

        Column {
            id: column

            objectName: "dialogCardColumn"
            x: root.padding
            // A card held at its least height keeps its parts together in
            // the middle instead of leaving a band under the buttons.
            y: card.topPadding + Math.max(0, card.height - card.naturalHeight) / 2
            width: card.width - 2 * root.padding
            spacing: Adapt.h(12)

            Text {
                id: titleText

                width: parent.width
                visible: root.controller.title !== ""
                text: root.controller.title
                textFormat: Text.PlainText
                color: root.colors.titleText
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(18)
                font.weight: Font.DemiBold
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }

            Flickable {
                id: contentBox

                readonly property bool hasWidget: root.controller.contentWidget.toString() !== ""
                readonly property bool hasText: !hasWidget && root.controller.content !== ""
                readonly property real naturalHeight: hasWidget ? widget.height : (hasText ? textBox.implicitHeight : 0)
                readonly property real room: root.maxCardHeight - card.topPadding - card.bottomPadding - card.fixedHeight

                visible: hasWidget || hasText
                width: parent.width
                height: hasWidget ? Math.min(naturalHeight, Math.max(0, room))
                                  : Math.min(naturalHeight, Adapt.h(182))
                contentWidth: width
                contentHeight: naturalHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                interactive: contentHeight > height

                TextEdit {
                    id: textBox

                    visible: contentBox.hasText
                    width: contentBox.width
                    // Copied once: a later content does not change the shown text.
                    Component.onCompleted: text = root.controller.content
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    color: root.colors.contentText
                    selectionColor: root.colors.confirmBackground
                    font.family: AppFont.family
                    font.pixelSize: Adapt.sp(14)
                    horizontalAlignment: root.standard ? (root.controller.textAlign & (Qt.AlignLeft | Qt.AlignRight | Qt.AlignHCenter | Qt.AlignJustify))
                                                       : TextEdit.AlignHCenter
                }

                Loader {
                    id: widget

                    width: contentBox.width
                    height: item ? item.implicitHeight : 0
                    active: contentBox.hasWidget
                    Component.onCompleted: {
                        if (contentBox.hasWidget)
                            widget.setSource(root.controller.contentWidget, root.controller.contentWidgetProperties)
                    }
                }
            }

            Item {
                id: buttonBox

                width: parent.width
                height: Adapt.h(46)

                Row {
                    anchors.fill: parent
                    spacing: Adapt.w(14)

                    DialogButton {
                        visible: root.controller.hasCancel
                        width: (parent.width - parent.spacing) / 2
                        height: parent.height
                        label: root.controller.cancelText
                        fill: root.colors.cancelBackground
                        labelColor: root.colors.cancelText
                        onTapped: root.controller.cancel()
                    }

                    DialogButton {
                        width: root.controller.hasCancel ? (parent.width - parent.spacing) / 2 : parent.width
                        height: parent.height
                        label: root.controller.confirmText
                        fill: root.colors.confirmBackground
                        labelColor: root.colors.confirmText
                        onTapped: root.controller.confirm()
                    }
                }
            }

            Item {
                id: neverAgainBox

                visible: root.neverAgainVisible
                width: parent.width
                height: neverAgainRow.height

                Row {
                    id: neverAgainRow

                    objectName: "neverAgainRow"
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: Adapt.w(2)

                    Item {
                        width: Adapt.w(24)
                        height: Adapt.w(24)

                        Image {
                            anchors.centerIn: parent
                            width: Adapt.w(14)
                            height: Adapt.w(14)
                            sourceSize: Qt.size(width * 2, height * 2)
                            source: root.neverAgainTicked ? root.colors.tickSelected : root.colors.tickUnselected
                        }
                    }

                    Text {
                        objectName: "neverAgainText"
                        anchors.verticalCenter: parent.verticalCenter
                        rightPadding: Adapt.w(6)
                        text: "不再提示"
                        color: root.colors.neverAgainText
                        font.family: AppFont.family
                        font.pixelSize: Adapt.sp(12)
                    }

                    // The box and its text are one control.
                    TapHandler { onTapped: root.neverAgainTapped() }
                }
            }
        }
    }

    Image {
        visible: root.hasIcon
        anchors.horizontalCenter: parent.horizontalCenter
        y: 0
        height: root.iconHeight
        fillMode: Image.PreserveAspectFit
        source: root.hasIcon ? root.controller.icon : ""
    }

    Item {
        id: under

        y: card.y + card.height
        width: root.width
        height: root.controller.showCloseButton ? closeButton.height : (root.standard ? Adapt.h(20) : 0)

        DialogCloseBtn {
            id: closeButton

            visible: root.controller.showCloseButton
            anchors.horizontalCenter: parent.horizontalCenter
            onTapped: root.controller.closeButton()
        }
    }
}
