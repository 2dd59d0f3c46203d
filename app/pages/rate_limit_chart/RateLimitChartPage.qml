import QtQuick
import QtQuick.Controls
import Vrel

// The developer rate chart: the intro, the two tests' controls and status,
// the single-connection results while there are any, the verdict, the
// current values, the summary, the total chart, the process log and the
// legend. Both start buttons stay disabled in the desktop client (the test
// chain is only guaranteed elsewhere so far), so the page shows its waiting
// states and placeholders. Everything shown comes from the controller.
CommonAppBar {
    id: root

    required property RateLimitChartController controller

    readonly property real contentWidth: Math.min(width, 720)

    objectName: "rateLimitChartPage"
    title: "Xray 限速检测"
    backgroundColor: "#FF111111"
    barDesignHeight: 56

    component Card: Rectangle {
        id: card

        default property alias content: cardColumn.data
        property alias spacing: cardColumn.spacing

        width: parent.width
        height: cardColumn.implicitHeight + Adapt.h(32)
        radius: Adapt.w(14)
        color: "white"
        border.color: "#FFE2E8F0"

        Column {
            id: cardColumn

            x: Adapt.w(16)
            y: Adapt.h(16)
            width: card.width - Adapt.w(32)
            spacing: Adapt.h(10)
        }
    }

    component CardTitle: Item {
        property alias text: titleText.text
        property alias trailing: trailingText.text

        width: parent.width
        height: titleText.implicitHeight

        Text {
            id: titleText

            font.family: AppFont.family
            font.pixelSize: Adapt.sp(16)
            font.bold: true
            color: "#FF0F172A"
        }
        Text {
            id: trailingText

            anchors.right: parent.right
            anchors.verticalCenter: titleText.verticalCenter
            font.family: AppFont.family
            font.pixelSize: Adapt.sp(12)
            color: "#FF64748B"
        }
    }

    component Body: Text {
        width: parent.width
        wrapMode: Text.Wrap
        font.family: AppFont.family
        font.pixelSize: Adapt.sp(13)
        lineHeight: 1.2
        color: "#FF334155"
    }

    component ActionButton: Rectangle {
        id: button

        property string text
        property color tint: "#FF0E7490"
        property bool enabledState: false
        signal tapped

        height: Adapt.h(44)
        radius: Adapt.w(10)
        color: enabledState ? tint : Qt.rgba(tint.r, tint.g, tint.b, 0.35)
        Behavior on color {
            ColorAnimation {
                duration: 180
            }
        }

        Text {
            anchors.centerIn: parent
            text: button.text
            font.family: AppFont.family
            font.pixelSize: Adapt.sp(14)
            font.bold: true
            color: "white"
        }
        MouseArea {
            anchors.fill: parent
            enabled: button.enabledState
            cursorShape: button.enabledState ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: button.tapped()
        }
    }

    component ButtonRow: Row {
        id: row

        property int count: 1
        readonly property real cellWidth: (width - (count - 1) * spacing) / count

        width: parent.width
        spacing: Adapt.w(10)
    }

    component StatusBox: Rectangle {
        id: box

        property color tint: "#FF64748B"
        property string status
        property string error

        width: parent.width
        height: statusColumn.implicitHeight + Adapt.h(24)
        radius: Adapt.w(10)
        color: Qt.rgba(tint.r, tint.g, tint.b, 0.08)

        Column {
            id: statusColumn

            x: Adapt.w(12)
            y: Adapt.h(12)
            width: box.width - Adapt.w(24)
            spacing: Adapt.h(6)

            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: box.status
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(13)
                color: box.tint
            }
            Text {
                width: parent.width
                visible: box.error.length > 0
                wrapMode: Text.Wrap
                text: "最近一次错误：" + box.error
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(12)
                color: "#FFDC2626"
            }
        }
    }

    component Tile: Rectangle {
        id: tile

        property string label
        property string value
        property color tint: "#FF0E7490"

        width: Math.max(tileColumn.implicitWidth + Adapt.w(24), Adapt.w(96))
        height: tileColumn.implicitHeight + Adapt.h(20)
        radius: Adapt.w(10)
        color: Qt.rgba(tint.r, tint.g, tint.b, 0.08)

        Column {
            id: tileColumn

            x: Adapt.w(12)
            y: Adapt.h(10)
            spacing: Adapt.h(4)

            Text {
                text: tile.label
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(11)
                color: "#FF64748B"
            }
            Text {
                text: tile.value
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(16)
                font.bold: true
                color: tile.tint
            }
        }
    }

    component Placeholder: Rectangle {
        property alias text: placeholderText.text

        width: parent.width
        radius: Adapt.w(10)
        color: "#FFF8FAFC"
        border.color: "#FFE2E8F0"

        Text {
            id: placeholderText

            anchors.centerIn: parent
            width: parent.width - Adapt.w(24)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.family: AppFont.family
            font.pixelSize: Adapt.sp(13)
            color: "#FF94A3B8"
        }
    }

    component Chart: XrayStatsPainter {
        width: parent.width
        height: width / 1.45
        fontScale: Adapt.sp(10) / 10
    }

    Flickable {
        id: scroller

        anchors.fill: parent
        contentWidth: width
        contentHeight: content.implicitHeight + Adapt.h(32)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Rectangle {
            anchors.fill: parent
            color: "#FFF1F5F9"
        }

        Column {
            id: content

            x: (scroller.width - root.contentWidth) / 2 + Adapt.w(16)
            y: Adapt.h(16)
            width: root.contentWidth - Adapt.w(32)
            spacing: Adapt.h(12)

            // ---- Intro ----
            Card {
                objectName: "introCard"

                Body {
                    text: "当前页面会直接轮询 Xray 自带的 stats 接口，不再依赖原生流量事件。"
                    font.bold: true
                    color: "#FF0F172A"
                }
                Body {
                    text: "使用前先正常开启加速，再进入这里点“开始测试”。页面会每秒读取一次 "
                          + root.controller.metricsUrl + "，并根据累计字节差分计算上下行 KB/s。"
                }
                Body {
                    text: "当前默认采集的是 Xray outbound.proxy 的总上下行吞吐，不代表单连接速度。单连接阈值观察图只有在后续切到单连接测试模式时，才会单独采集并展示。"
                }
                Body {
                    text: "当前版本先只保证 Android 侧可用；iOS 暂不走这条测试链。"
                    color: "#FFD97706"
                }
            }

            // ---- Test control ----
            Card {
                objectName: "controlCard"

                CardTitle {
                    text: "测试控制"
                }
                ButtonRow {
                    id: controlRow

                    count: 3

                    ActionButton {
                        objectName: "startButton"
                        width: controlRow.cellWidth
                        text: "开始测试"
                        tint: "#FF0E7490"
                        // The desktop client does not run the test chain yet.
                        enabledState: false
                        onTapped: root.controller.tapStartRecording()
                    }
                    ActionButton {
                        objectName: "stopButton"
                        width: controlRow.cellWidth
                        text: "结束测试"
                        tint: "#FFDC2626"
                        enabledState: root.controller.recording
                        onTapped: root.controller.tapStopRecording()
                    }
                    ActionButton {
                        objectName: "resetButton"
                        width: controlRow.cellWidth
                        text: "清空结果"
                        tint: "#FF475569"
                        enabledState: root.controller.canReset
                        onTapped: root.controller.tapReset()
                    }
                }
                StatusBox {
                    objectName: "statusBox"
                    tint: root.controller.recording ? "#FF0F766E" : "#FF64748B"
                    status: root.controller.statusText
                    error: root.controller.lastError
                }
            }

            // ---- Single-connection download ----
            Card {
                objectName: "singleCard"

                CardTitle {
                    text: "单连接下载测试"
                }
                Body {
                    text: "当前这版单连接下载测试优先面向 Android 显式走代理场景。"
                }
                TextArea {
                    id: urlInput

                    objectName: "urlInput"
                    width: parent.width
                    height: Math.min(Math.max(implicitHeight, Adapt.h(44)), Adapt.h(72))
                    text: root.controller.urlText
                    wrapMode: TextEdit.WrapAnywhere
                    textFormat: TextEdit.PlainText
                    font.family: AppFont.family
                    font.pixelSize: Adapt.sp(13)
                    color: "#FF0F172A"
                    placeholderText: "输入大文件下载 URL，例如 CDN 静态资源地址"
                    placeholderTextColor: "#FF94A3B8"
                    background: Rectangle {
                        radius: Adapt.w(10)
                        color: "#FFF8FAFC"
                        border.color: urlInput.activeFocus ? "#FF0E7490" : "#FFCBD5E1"
                    }
                    onTextChanged: root.controller.urlText = text
                }
                ButtonRow {
                    id: singleRow

                    count: 2

                    ActionButton {
                        objectName: "startSingleButton"
                        width: singleRow.cellWidth
                        text: "开始单连接测试"
                        tint: "#FF2563EB"
                        // The desktop client does not run the test chain yet.
                        enabledState: false
                        onTapped: root.controller.tapStartSingle()
                    }
                    ActionButton {
                        objectName: "stopSingleButton"
                        width: singleRow.cellWidth
                        text: "停止单连接测试"
                        tint: "#FFDC2626"
                        enabledState: root.controller.singleRunning
                        onTapped: root.controller.tapStopSingle()
                    }
                }
                StatusBox {
                    objectName: "singleStatusBox"
                    tint: root.controller.singleRunning ? "#FF2563EB" : "#FF64748B"
                    status: root.controller.singleStatusText
                    error: root.controller.singleError
                }
            }

            // ---- Single-connection results ----
            Card {
                objectName: "singleSummaryCard"
                visible: root.controller.showSingleConnection

                CardTitle {
                    text: "单连接测试摘要"
                }
                Flow {
                    width: parent.width
                    spacing: Adapt.w(10)

                    Repeater {
                        model: root.controller.singleTiles

                        Tile {
                            required property var modelData

                            label: modelData.label
                            value: modelData.value
                            tint: "#FF7C3AED"
                        }
                    }
                }
            }
            Card {
                objectName: "singleChartCard"
                visible: root.controller.showSingleConnection

                CardTitle {
                    text: "单连接吞吐变化图"
                    trailing: "KB/s"
                }
                Body {
                    text: "这张图只看显式走 SOCKS5 代理的一条下载连接，下行曲线是否长期贴近 512 KB/s 会比总量图更能说明单连接限速是否生效。"
                }
                Chart {
                    objectName: "singleChart"
                    visible: root.controller.singleSamples.length > 0
                    samples: root.controller.singleSamples
                    singleConnectionMode: true
                    fixedMaxY: 700
                }
                Placeholder {
                    visible: root.controller.singleSamples.length === 0
                    height: Adapt.h(220)
                    text: "开始单连接测试后，这里会显示真实下载曲线。"
                }
            }

            // ---- Verdict ----
            Card {
                objectName: "verdictCard"

                CardTitle {
                    text: "本次结论"
                }
                Rectangle {
                    readonly property color tint: root.controller.conclusionColor

                    width: parent.width
                    height: verdictText.implicitHeight + Adapt.h(24)
                    radius: Adapt.w(10)
                    color: Qt.rgba(tint.r, tint.g, tint.b, 0.08)
                    border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.22)

                    Text {
                        id: verdictText

                        objectName: "verdictText"
                        x: Adapt.w(12)
                        y: Adapt.h(12)
                        width: parent.width - Adapt.w(24)
                        wrapMode: Text.Wrap
                        text: root.controller.conclusion
                        font.family: AppFont.family
                        font.pixelSize: Adapt.sp(14)
                        lineHeight: 1.2
                        color: parent.tint
                    }
                }
            }

            // ---- Current values ----
            Card {
                objectName: "currentCard"

                CardTitle {
                    text: "当前采样值"
                }
                Flow {
                    id: currentFlow

                    readonly property real tileWidth: (width - spacing) / 2

                    width: parent.width
                    spacing: Adapt.w(10)

                    Repeater {
                        model: [{
                                "label": "实时下行",
                                "value": root.controller.latestRxText,
                                "tint": "#FF0E7490"
                            }, {
                                "label": "实时上行",
                                "value": root.controller.latestTxText,
                                "tint": "#FFF59E0B"
                            }, {
                                "label": "Xray stats 地址",
                                "value": root.controller.metricsHostPort,
                                "tint": "#FF475569"
                            }, {
                                "label": "限速参考",
                                "value": "2560 KB/s",
                                "tint": "#FF16A34A"
                            }]

                        Tile {
                            required property var modelData

                            width: currentFlow.tileWidth
                            label: modelData.label
                            value: modelData.value
                            tint: modelData.tint
                        }
                    }
                }
            }

            // ---- Summary ----
            Card {
                objectName: "summaryCard"

                CardTitle {
                    text: "测试摘要"
                }
                Body {
                    text: "当前摘要基于 Xray outbound.proxy 的总吞吐差分得出，适合观察整体带宽变化、波峰和稳定区间，不用于判断单连接真实速率。"
                }
                Body {
                    visible: root.controller.summaryTiles.length === 0
                    text: "开始测试后，这里会显示 Xray stats 差分得出的真实吞吐结果。"
                    color: "#FF94A3B8"
                }
                Flow {
                    width: parent.width
                    visible: root.controller.summaryTiles.length > 0
                    spacing: Adapt.w(10)

                    Repeater {
                        model: root.controller.summaryTiles

                        Tile {
                            required property var modelData

                            label: modelData.label
                            value: modelData.value
                        }
                    }
                }
            }

            // ---- Total chart ----
            Card {
                objectName: "totalChartCard"

                CardTitle {
                    text: "全量吞吐变化图"
                    trailing: "KB/s"
                }
                Chart {
                    objectName: "totalChart"
                    visible: root.controller.totalSamples.length > 0
                    samples: root.controller.totalSamples
                }
                Placeholder {
                    visible: root.controller.totalSamples.length === 0
                    height: Adapt.h(240)
                    text: "开始测试后，这里会根据 Xray stats 生成真实吞吐曲线。"
                }
            }

            // ---- Process log ----
            Card {
                objectName: "logCard"

                CardTitle {
                    text: "检测过程日志"
                    trailing: root.controller.logCount + " 条"
                }
                Body {
                    text: "这里会记录测试开始、采样成功/失败、结束结论等过程，便于和折线图对照分析。"
                }
                ButtonRow {
                    id: logRow

                    count: 2

                    ActionButton {
                        objectName: "copyButton"
                        width: logRow.cellWidth
                        text: "复制日志"
                        tint: "#FF0E7490"
                        enabledState: root.controller.logCount > 0
                        onTapped: root.controller.tapCopyLogs()
                    }
                    ActionButton {
                        objectName: "exportButton"
                        width: logRow.cellWidth
                        text: "导出日志"
                        tint: "#FF475569"
                        enabledState: root.controller.logCount > 0
                        onTapped: root.controller.tapExportLogs()
                    }
                }
                Rectangle {
                    width: parent.width
                    height: logColumn.implicitHeight + Adapt.h(24)
                    radius: Adapt.w(10)
                    color: "#FFF8FAFC"
                    border.color: "#FFE2E8F0"

                    Column {
                        id: logColumn

                        x: Adapt.w(12)
                        y: Adapt.h(12)
                        width: parent.width - Adapt.w(24)
                        spacing: Adapt.h(8)

                        Text {
                            visible: root.controller.logCount === 0
                            width: parent.width
                            wrapMode: Text.Wrap
                            text: "开始测试后，这里会出现检测过程日志。"
                            font.family: AppFont.family
                            font.pixelSize: Adapt.sp(13)
                            color: "#FF94A3B8"
                        }
                        Repeater {
                            model: root.controller.logRows

                            Row {
                                id: logEntry

                                required property var modelData

                                width: logColumn.width
                                spacing: Adapt.w(8)

                                Rectangle {
                                    readonly property color tint: logEntry.modelData.color

                                    width: levelText.implicitWidth + Adapt.w(12)
                                    height: levelText.implicitHeight + Adapt.h(4)
                                    radius: height / 2
                                    color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)

                                    Text {
                                        id: levelText

                                        anchors.centerIn: parent
                                        text: logEntry.modelData.level
                                        font.family: AppFont.family
                                        font.pixelSize: Adapt.sp(10)
                                        font.bold: true
                                        color: parent.tint
                                    }
                                }
                                Column {
                                    width: logEntry.width - x
                                    spacing: Adapt.h(2)

                                    Text {
                                        text: logEntry.modelData.time
                                        font.family: AppFont.family
                                        font.pixelSize: Adapt.sp(11)
                                        color: "#FF64748B"
                                    }
                                    Text {
                                        width: parent.width
                                        wrapMode: Text.WrapAnywhere
                                        text: logEntry.modelData.message
                                        font.family: AppFont.family
                                        font.pixelSize: Adapt.sp(12)
                                        color: "#FF0F172A"
                                    }
                                }
                            }
                        }
                    }
                }
            }

            // ---- Legend ----
            Card {
                objectName: "legendCard"

                CardTitle {
                    text: "图例说明"
                }
                Repeater {
                    model: [{
                            "dot": "#FF0E7490",
                            "title": "下行曲线",
                            "text": "来自 Xray outbound.proxy.downlink 的累计字节差分。"
                        }, {
                            "dot": "#FFF59E0B",
                            "title": "上行曲线",
                            "text": "来自 Xray outbound.proxy.uplink 的累计字节差分。"
                        }, {
                            "dot": "#FF16A34A",
                            "title": "全局下行参考线",
                            "text": "对应当前默认总下行限速 2560 KB/s。"
                        }, {
                            "dot": "#FF64748B",
                            "title": "分析重点",
                            "text": "当前默认模式先看结论卡，再看 P50/P90、超 2560 次数和全量吞吐图，重点判断总下行是否贴近全局限速。"
                        }]

                    Row {
                        id: legendRow

                        required property var modelData

                        width: parent.width
                        spacing: Adapt.w(10)

                        Rectangle {
                            y: Adapt.h(4)
                            width: Adapt.w(10)
                            height: width
                            radius: width / 2
                            color: legendRow.modelData.dot
                        }
                        Column {
                            width: legendRow.width - x
                            spacing: Adapt.h(2)

                            Text {
                                text: legendRow.modelData.title
                                font.family: AppFont.family
                                font.pixelSize: Adapt.sp(13)
                                font.bold: true
                                color: "#FF0F172A"
                            }
                            Body {
                                text: legendRow.modelData.text
                            }
                        }
                    }
                }
            }
        }
    }
}
