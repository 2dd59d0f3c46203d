import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vrel

// Decoded JSON as an expandable tree (JsonTreeModel): one row per map entry
// or list item of each open level, nested levels indented by 16 at the start
// edge. Nested values open and close by their key button or their value
// button; plain values show in the colour of their kind with a copy control
// (a tick for 2 s after copying) and, for a picture's address, a preview.
ListView {
    id: root

    required property JsonTreeModel tree
    property var texts: ({})
    property color primaryColor: "#FF01569A"

    objectName: "jsonTree"
    model: tree
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    delegate: RowLayout {
        id: row

        required property int index
        required property int depth
        required property string label
        required property bool labelIsButton
        required property bool openMarker
        required property bool closedMarker
        required property bool plainSpacer
        required property int gap
        required property string valueKind
        required property string valueText
        required property color valueColor
        required property bool preview
        required property string copyText
        required property bool canCopy
        required property bool copied

        objectName: "jsonRow" + index
        width: ListView.view.width
        spacing: 0

        Item {
            Layout.preferredWidth: row.depth * 16
            Layout.preferredHeight: 1
        }
        KetraIcon {
            objectName: "openMarker"
            visible: row.openMarker
            name: "arrowDown"
            color: "#FF424242"
        }
        KetraIcon {
            objectName: "closedMarker"
            visible: row.closedMarker
            name: "arrowRight"
            color: "#FF424242"
            transform: Scale {
                origin.x: 12
                xScale: row.LayoutMirroring.enabled ? -1 : 1
            }
        }
        SizeableTextButton {
            objectName: "keyButton"
            visible: row.labelIsButton
            height: 32
            Layout.preferredHeight: 32
            text: row.label
            bold: true
            textSize: 14
            textColor: "black"
            onClicked: root.tree.toggle(row.index)
        }
        Item {
            visible: row.plainSpacer
            Layout.preferredWidth: 24
            Layout.preferredHeight: 1
        }
        Text {
            objectName: "keyText"
            visible: !row.labelIsButton
            text: row.label
            font.pixelSize: 14
            font.bold: true
        }
        Item {
            Layout.preferredWidth: row.gap
            Layout.preferredHeight: 1
        }

        Text {
            objectName: "emptyList"
            visible: row.valueKind === "emptyList"
            text: row.valueText
            color: row.valueColor
            font.pixelSize: 14
        }
        SizeableTextButton {
            objectName: "valueButton"
            visible: row.valueKind === "list" || row.valueKind === "object"
            text: row.valueText
            textColor: row.valueKind === "list" ? row.valueColor : root.primaryColor
            bold: row.valueKind === "object"
            textSize: 14
            onClicked: root.tree.toggle(row.index)
        }
        RowLayout {
            visible: row.valueKind === "plain"
            Layout.fillWidth: true
            spacing: 4

            Text {
                objectName: "plainValue"
                Layout.fillWidth: true
                text: row.valueText
                color: row.valueColor
                font.pixelSize: 14
                wrapMode: Text.WrapAnywhere
                horizontalAlignment: Text.AlignLeft
            }
            Item {
                objectName: "previewButton"
                visible: row.preview
                Layout.preferredWidth: 32
                Layout.preferredHeight: 32

                KetraIcon {
                    anchors.centerIn: parent
                    name: "preview"
                    color: root.primaryColor
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: previewDialog.show(row.copyText)
                }
            }
            Item {
                objectName: "copyControl"
                visible: row.canCopy
                Layout.preferredWidth: 60
                Layout.preferredHeight: 34

                SizeableTextButton {
                    objectName: "copyButton"
                    anchors.fill: parent
                    text: root.texts.copy || ""
                    opacity: row.copied ? 0 : 1
                    enabled: !row.copied
                    Behavior on opacity { NumberAnimation { duration: 300 } }
                    onClicked: root.tree.copyValue(row.index)
                }
                KetraIcon {
                    objectName: "copiedTick"
                    anchors.centerIn: parent
                    name: "tick"
                    color: root.primaryColor
                    opacity: row.copied ? 1 : 0
                    Behavior on opacity { NumberAnimation { duration: 300 } }
                }
            }
        }
    }

    ImagePreviewDialog {
        id: previewDialog

        parent: root.Window.window ? root.Window.window.contentItem : root
        errorText: root.texts.imageCouldNotBeLoaded || ""
    }
}
