import QtQuick
import Vrel

// The new-version dialog: a dark card with the rocket over its top right
// corner, "发现新版本", the version in green, "更新内容：", the release notes (at
// most 172 high, scrolling when longer) and the buttons: "关闭" and "立即更新"
// side by side for an optional update, one full-width "立即更新" otherwise.
Item {
    id: root

    required property UpdateDialogController controller

    readonly property real rocketSize: Adapt.w(96)
    readonly property real rocketOverlap: Adapt.h(40)

    objectName: "updateDialog"
    implicitHeight: card.y + card.height

    Rectangle {
        id: card

        x: Adapt.w(28)
        y: root.rocketOverlap
        width: root.width - 2 * Adapt.w(28)
        height: column.y + column.implicitHeight + Adapt.h(20)
        radius: 16
        color: "#FF2A2A2E"

        // Taps on the card stay on the card.
        MouseArea { anchors.fill: parent }

        Column {
            id: column

            x: Adapt.w(20)
            y: Adapt.h(24)
            width: card.width - 2 * Adapt.w(20)
            spacing: Adapt.h(10)

            Text {
                width: parent.width - root.rocketSize + Adapt.w(20)
                text: "发现新版本"
                color: "white"
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(22)
                font.weight: Font.Bold
            }

            Text {
                objectName: "versionText"
                width: parent.width
                text: root.controller.versionText
                textFormat: Text.PlainText
                color: "#FF30D876"
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(15)
                font.weight: Font.Medium
                elide: Text.ElideRight
            }

            Text {
                topPadding: Adapt.h(6)
                text: "更新内容："
                color: "white"
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(15)
                font.weight: Font.Medium
            }

            Flickable {
                id: notesBox

                width: parent.width
                height: Math.min(notes.implicitHeight, Adapt.h(172))
                contentWidth: width
                contentHeight: notes.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                interactive: contentHeight > height

                TextEdit {
                    id: notes

                    objectName: "notes"
                    width: notesBox.width
                    // Filled once, when the dialog is made.
                    Component.onCompleted: text = root.controller.notes
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    color: "#FFDADADA"
                    selectionColor: "#FF30D876"
                    font.family: AppFont.family
                    font.pixelSize: Adapt.sp(14)
                }
            }

            Row {
                topPadding: Adapt.h(10)
                width: parent.width
                spacing: Adapt.w(14)

                DialogButton {
                    objectName: "closeButton"
                    visible: root.controller.closable
                    width: (parent.width - parent.spacing) / 2
                    height: Adapt.h(46)
                    label: "关闭"
                    fill: "#FF48484E"
                    labelColor: "white"
                    onTapped: root.controller.tapClose()
                }

                DialogButton {
                    objectName: "updateButton"
                    width: root.controller.closable ? (parent.width - parent.spacing) / 2 : parent.width
                    height: Adapt.h(46)
                    label: "立即更新"
                    fill: "#FF30D876"
                    labelColor: "#FF0A2E14"
                    onTapped: root.controller.tapUpdate()
                }
            }
        }
    }

    Image {
        objectName: "rocket"
        x: card.x + card.width - width * 0.8
        y: 0
        width: root.rocketSize
        height: root.rocketSize
        source: "qrc:/assets/images/icon_update_rocket.webp"
        sourceSize: Qt.size(width * 2, height * 2)
    }
}
