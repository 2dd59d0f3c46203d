import QtQuick
import Vrel

// One stretch's result: its icon, caption and rating chip, and its latency
// and jitter ("--" without a value).
Rectangle {
    id: root

    required property var card
    property real s: 1

    implicitHeight: column.implicitHeight + 28 * s
    radius: 12 * s
    color: "#FF1C1F23"

    Column {
        id: column

        x: 14 * root.s
        y: 14 * root.s
        width: parent.width - 28 * root.s
        spacing: 10 * root.s

        Row {
            spacing: 8 * root.s

            Image {
                objectName: "cardIcon"
                width: 28 * root.s
                height: width
                sourceSize: Qt.size(64, 64)
                source: "qrc:/assets/images/" + root.card.icon + ".webp"
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: column.width - 36 * root.s
                text: root.card.caption
                color: "white"
                font.family: AppFont.family
                font.pixelSize: 13 * root.s
                font.weight: Font.Medium
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 8
                maximumLineCount: 1
            }
        }

        Rectangle {
            objectName: "qualityChip"
            width: chipText.implicitWidth + 16 * root.s
            height: 22 * root.s
            radius: height / 2
            color: "#26" + root.card.color.substring(1)

            Text {
                id: chipText

                anchors.centerIn: parent
                text: root.card.label
                color: root.card.color
                font.family: AppFont.family
                font.pixelSize: 11 * root.s
            }
        }

        Rectangle {
            width: parent.width
            height: 1
            color: "#FF2C3136"
        }

        Row {
            width: parent.width

            Repeater {
                model: [{ name: "延迟", value: root.card.latency }, { name: "波动", value: root.card.jitter }]

                Column {
                    required property var modelData

                    width: column.width / 2
                    spacing: 4 * root.s

                    Text {
                        text: modelData.name
                        color: "#FF8B949E"
                        font.family: AppFont.family
                        font.pixelSize: 11 * root.s
                    }
                    Row {
                        spacing: 2 * root.s

                        Text {
                            objectName: "figure"
                            text: modelData.value
                            color: "white"
                            font.family: AppFont.family
                            font.pixelSize: 18 * root.s
                            font.weight: Font.Medium
                        }
                        Text {
                            anchors.baseline: parent.children[0].baseline
                            visible: modelData.value !== "--"
                            text: "ms"
                            color: "#FF8B949E"
                            font.family: AppFont.family
                            font.pixelSize: 10 * root.s
                        }
                    }
                }
            }
        }
    }
}
