import QtQuick
import Vrel

// The manual network check: the summary with its status dot and tags, the
// two actions, the running and failure panels, and the report's sections.
// Everything it shows comes from the controller.
CommonAppBar {
    id: root

    required property ManualNetworkCheckController controller

    readonly property real s: Math.min(Math.min(width, 560) / 375, 1.1)

    objectName: "manualNetworkCheckPage"
    title: "网络检测"
    backgroundColor: "#FF0B0F14"

    // A rounded dark panel with a thin border.
    component Panel: Rectangle {
        default property alias content: inner.data
        property real s: 1

        width: parent.width
        height: inner.implicitHeight + 28 * s
        radius: 12 * s
        color: "#FF151B23"
        border.width: 1
        border.color: "#FF2A3340"

        Column {
            id: inner

            x: 14 * parent.s
            y: 14 * parent.s
            width: parent.width - 28 * parent.s
            spacing: 8 * parent.s
        }
    }

    component MetricRow: Item {
        property string label
        property string value
        property string valueColor
        property real s: 1

        width: parent.width
        height: Math.max(labelText.implicitHeight, valueText.implicitHeight)

        Text {
            id: labelText

            width: 96 * parent.s
            text: parent.label
            color: "#FF8B949E"
            font.family: AppFont.family
            font.pixelSize: 12 * parent.s
            elide: Text.ElideRight
        }
        Text {
            id: valueText

            anchors.right: parent.right
            width: parent.width - 100 * parent.s
            text: parent.value
            color: parent.valueColor !== "" ? parent.valueColor : "#FFFFFFFF"
            font.family: AppFont.family
            font.pixelSize: 13 * parent.s
            horizontalAlignment: Text.AlignRight
            wrapMode: Text.Wrap
        }
    }

    Flickable {
        id: scroller

        anchors.fill: parent
        contentWidth: width
        contentHeight: content.height + 32 * root.s
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: content

            x: 16 * root.s
            y: 16 * root.s
            width: Math.min(scroller.width, 560) - 32 * root.s
            anchors.horizontalCenter: undefined
            spacing: 12 * root.s

            // ---- Summary ----
            Panel {
                objectName: "summaryPanel"
                s: root.s

                Row {
                    spacing: 10 * root.s

                    Rectangle {
                        objectName: "statusDot"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 10 * root.s
                        height: width
                        radius: width / 2
                        color: root.controller.summaryColor
                    }
                    Text {
                        objectName: "summaryTitle"
                        width: content.width - 56 * root.s
                        text: root.controller.title
                        color: "#FFFFFFFF"
                        font.family: AppFont.family
                        font.pixelSize: 18 * root.s
                        font.weight: Font.Medium
                        wrapMode: Text.Wrap
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                }
                Text {
                    objectName: "summaryParagraph"
                    width: parent.width
                    text: root.controller.paragraph
                    color: "#FFB8C6E0"
                    font.family: AppFont.family
                    font.pixelSize: 13 * root.s
                    wrapMode: Text.Wrap
                }
                Flow {
                    width: parent.width
                    spacing: 6 * root.s
                    visible: root.controller.tags.length > 0

                    Repeater {
                        model: root.controller.tags

                        Rectangle {
                            required property string modelData

                            width: tagText.implicitWidth + 16 * root.s
                            height: tagText.implicitHeight + 8 * root.s
                            radius: height / 2
                            color: "#FF1F2833"
                            border.width: 1
                            border.color: "#FF2F3B4A"

                            Text {
                                id: tagText

                                anchors.centerIn: parent
                                text: parent.modelData
                                color: "#FFB8C6E0"
                                font.family: AppFont.family
                                font.pixelSize: 11 * root.s
                            }
                        }
                    }
                }
            }

            // ---- Actions ----
            Row {
                width: parent.width
                spacing: 10 * root.s

                Rectangle {
                    width: parent.width - copyButton.width - parent.spacing
                    height: 44 * root.s
                    radius: 10 * root.s
                    color: root.controller.running ? "#FF2A3340" : "#FF30D876"

                    VrelGestureDetector {
                        objectName: "startButton"
                        anchors.fill: parent
                        enabled: !root.controller.running
                        Accessible.role: Accessible.Button
                        Accessible.name: startText.text
                        onTapped: root.controller.startCheck()

                        Text {
                            id: startText

                            anchors.centerIn: parent
                            text: root.controller.running ? "检测中..." : "开始检测"
                            color: root.controller.running ? "#FF8B949E" : "#FF0B0F14"
                            font.family: AppFont.family
                            font.pixelSize: 15 * root.s
                            font.weight: Font.Medium
                        }
                    }
                }
                Rectangle {
                    id: copyButton

                    width: 112 * root.s
                    height: 44 * root.s
                    radius: 10 * root.s
                    color: "transparent"
                    border.width: 1
                    border.color: root.controller.hasReport ? "#FF30D876" : "#FF2A3340"

                    VrelGestureDetector {
                        objectName: "copyButton"
                        anchors.fill: parent
                        enabled: root.controller.hasReport
                        Accessible.role: Accessible.Button
                        Accessible.name: "复制报告"
                        onTapped: root.controller.copyReport()

                        Text {
                            anchors.centerIn: parent
                            text: "复制报告"
                            color: root.controller.hasReport ? "#FF30D876" : "#FF5B6472"
                            font.family: AppFont.family
                            font.pixelSize: 15 * root.s
                        }
                    }
                }
            }

            // ---- Running ----
            Panel {
                objectName: "runningPanel"
                visible: root.controller.running
                s: root.s

                Row {
                    spacing: 10 * root.s

                    Spinner {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 16 * root.s
                        height: width
                        color: "#FFFDD9A5"
                    }
                    Text {
                        text: "正在进行本地网络、DNS 和节点入口检测"
                        color: "#FFB8C6E0"
                        font.family: AppFont.family
                        font.pixelSize: 13 * root.s
                    }
                }
            }

            // ---- Failure ----
            Panel {
                objectName: "errorPanel"
                visible: root.controller.errorText !== ""
                s: root.s

                Text {
                    width: parent.width
                    text: "检测失败：" + root.controller.errorText
                    color: "#FFD83030"
                    font.family: AppFont.family
                    font.pixelSize: 13 * root.s
                    wrapMode: Text.Wrap
                }
            }

            // ---- The report ----
            Repeater {
                model: root.controller.sections

                Panel {
                    id: sectionPanel

                    required property var modelData

                    s: root.s

                    Text {
                        text: sectionPanel.modelData.title
                        color: "#FFFFFFFF"
                        font.family: AppFont.family
                        font.pixelSize: 15 * root.s
                        font.weight: Font.Medium
                    }
                    Repeater {
                        model: sectionPanel.modelData.rows

                        Item {
                            id: rowItem

                            required property var modelData

                            width: parent.width
                            height: modelData.gap ? 6 * root.s : metric.height

                            MetricRow {
                                id: metric

                                visible: !rowItem.modelData.gap
                                label: rowItem.modelData.label || ""
                                value: rowItem.modelData.value || ""
                                valueColor: rowItem.modelData.color || ""
                                s: root.s
                            }
                        }
                    }
                    Repeater {
                        model: sectionPanel.modelData.paragraphs

                        Text {
                            required property string modelData

                            width: parent.width
                            text: modelData
                            color: "#FFB8C6E0"
                            font.family: AppFont.family
                            font.pixelSize: 13 * root.s
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }
        }
    }
}
