import QtQuick
import Vrel

// Draws OverlayService's entries above the pages: system dialogs, dialogs
// (newest on top) and the loading layer. Each entry gets its mask and its
// body, fades in and out when animated, and reports the end of its exit.
// Only the top entry takes input: a mask stops the clicks of items below it,
// not the taps of their pointer handlers, so every other entry is disabled.
Item {
    id: host

    Repeater {
        model: OverlayService.model

        delegate: Item {
            id: layer

            required property OverlayEntry entry
            readonly property bool open: !entry.closing

            width: host.width
            height: host.height
            // Set aside for a page above it: kept as it is, not drawn.
            visible: !entry.aside
            z: entry.kind === OverlayEntry.Loading ? 2 : (entry.kind === OverlayEntry.System ? 0 : 1)
            enabled: OverlayService.topEntry === layer.entry
            opacity: entry.animated ? 0 : 1

            Rectangle {
                anchors.fill: parent
                color: layer.entry.maskColor
            }

            MouseArea {
                anchors.fill: parent
                onClicked: layer.entry.maskTapped()
            }

            Loader {
                id: body

                readonly property int align: layer.entry.alignment
                readonly property real xFactor: (align & Qt.AlignRight) ? 1 : ((align & Qt.AlignLeft) ? 0 : 0.5)
                readonly property real yFactor: (align & Qt.AlignBottom) ? 1 : ((align & Qt.AlignTop) ? 0 : 0.5)

                width: layer.width
                height: item && item.implicitHeight > 0 ? Math.min(item.implicitHeight, layer.height) : layer.height
                x: (layer.width - width) * xFactor
                y: (layer.height - height) * yFactor
                scale: layer.entry.animated && !layer.shown ? 0.92 : 1
                Component.onCompleted: body.setSource(layer.entry.body, layer.entry.properties)

                Behavior on scale {
                    enabled: layer.entry.animated
                    NumberAnimation { duration: 200; easing.type: Easing.OutCubic }
                }
            }

            property bool shown: false

            states: State {
                name: "shown"
                when: layer.shown && layer.open
                PropertyChanges { layer.opacity: 1 }
            }

            transitions: [
                Transition {
                    to: "shown"
                    NumberAnimation { property: "opacity"; duration: layer.entry.animated ? 200 : 0 }
                },
                Transition {
                    from: "shown"
                    SequentialAnimation {
                        NumberAnimation { property: "opacity"; duration: layer.entry.animated ? 160 : 0 }
                        ScriptAction { script: layer.entry.exitFinished() }
                    }
                }
            ]

            Component.onCompleted: shown = true
        }
    }

    Component.onCompleted: OverlayService.attachHost()
    Component.onDestruction: OverlayService.detachHost()
}
