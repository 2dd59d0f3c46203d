import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Vrel

// The hidden debug page: white rows of a label, a value (a long press copies
// the raw value) and the row's controls; the base URL dialog, the in-app log
// viewer and the log sharing's sheet and messages over it.
CommonAppBar {
    id: root

    required property TestPageController controller
    readonly property TestPageController c: controller

    objectName: "testPage"
    title: "调试信息页(长按可复制)"

    // One row: "label: ", the value, then the extra icon, the switch and the
    // trailing control when asked for.
    component SwitchItem: Rectangle {
        id: row

        property string label
        property string value
        property bool showSwitch: false
        property bool selected: false
        property bool showSetting: false
        property var switchAction: null
        property var settingAction: null
        property var rowAction: null
        property string trailingIcon: ""
        property var trailingAction: null
        property bool trailingBusy: false
        property real minimumHeight: 45

        width: parent ? parent.width : 0
        height: Math.max(minimumHeight, valueText.implicitHeight + 16)
        color: rowTap.pressed && rowAction ? "#FFF2F2F2" : "white"

        TapHandler {
            id: rowTap

            enabled: row.rowAction !== null
            onTapped: row.rowAction()
        }

        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: "#FF333333"
        }

        Text {
            id: labelText

            x: 12
            anchors.verticalCenter: parent.verticalCenter
            text: row.label + ": "
            color: "#FF1A1A1A"
            font.family: AppFont.family
            font.pixelSize: 14
            font.bold: true
        }

        Text {
            id: valueText

            objectName: "value_" + row.label
            anchors.left: labelText.right
            anchors.right: controls.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: root.c.formatValue(row.value)
            color: "#FF333333"
            wrapMode: Text.WrapAnywhere
            font.family: AppFont.family
            font.pixelSize: 12

            TapHandler {
                onLongPressed: root.c.copyValue(row.value)
            }
        }

        Row {
            id: controls

            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10

            Image {
                objectName: "setting_" + row.label
                visible: row.showSetting
                width: 22
                height: 22
                sourceSize: Qt.size(44, 44)
                source: "qrc:/assets/svg/ic_debug_devices.svg"

                TapHandler {
                    onTapped: if (row.settingAction) row.settingAction()
                }
            }

            Image {
                objectName: "switch_" + row.label
                visible: row.showSwitch
                width: 44
                height: 26
                sourceSize: Qt.size(88, 52)
                source: row.selected ? "qrc:/assets/svg/icon_switch_on.svg" : "qrc:/assets/svg/icon_switch_off.svg"

                TapHandler {
                    onTapped: if (row.switchAction) row.switchAction(!row.selected)
                }
            }

            Item {
                visible: row.trailingIcon.length > 0 || row.trailingBusy
                width: 28
                height: 28

                BusyIndicator {
                    anchors.fill: parent
                    visible: row.trailingBusy
                    running: row.trailingBusy
                }

                Image {
                    objectName: "trailing_" + row.label
                    anchors.centerIn: parent
                    visible: !row.trailingBusy
                    width: 20
                    height: 20
                    sourceSize: Qt.size(40, 40)
                    source: row.trailingIcon.length > 0 ? "qrc:/assets/svg/" + row.trailingIcon : ""

                    TapHandler {
                        enabled: !row.trailingBusy
                        onTapped: if (row.trailingAction) row.trailingAction()
                    }
                }
            }
        }
    }

    Flickable {
        id: scroller

        anchors.fill: parent
        contentHeight: rows.height
        clip: true

        Column {
            id: rows

            width: scroller.width

            SwitchItem {
                label: "环境切换"
                value: root.c.apiBaseUrl
                showSwitch: true
                selected: root.c.environmentFlag
                switchAction: on => root.c.setEnvironment(on)
            }
            SwitchItem {
                label: "自定义Base URL"
                value: root.c.apiBaseUrl
                trailingIcon: "ic_debug_edit.svg"
                trailingAction: () => root.c.configureBaseUrl()
                rowAction: () => root.c.configureBaseUrl()
            }
            SwitchItem {
                label: "是否开启日志记录"
                value: root.c.logCountText
                showSwitch: true
                selected: root.c.logSwitch
                switchAction: on => root.c.setRecordLog(on)
                showSetting: true
                settingAction: () => logViewer.show()
            }
            SwitchItem {
                label: "接口请求日志"
                value: "点击前往"
                trailingIcon: "icon_arrow_right.svg"
                trailingAction: () => root.c.openInspector()
            }
            SwitchItem {
                label: "渠道号"
                value: root.c.channel
            }
            SwitchItem {
                label: "版本号"
                value: root.c.versionText
            }
            SwitchItem {
                label: "清除缓存"
                value: "点击清除"
                rowAction: () => root.c.clearCache()
            }
            SwitchItem {
                label: "是否应用加速黑名单"
                showSwitch: true
                selected: root.c.blackListFlag
                switchAction: on => root.c.setBlackList(on)
            }
            SwitchItem {
                label: "JS方法调试"
                value: "点击前往"
                rowAction: () => root.c.openBridgeTest()
            }
            SwitchItem {
                label: "网络诊断"
                value: "点击前往"
                trailingIcon: "icon_arrow_right.svg"
                trailingAction: () => root.c.openNetworkDiagnosis()
            }
            SwitchItem {
                label: "限速效果演示"
                value: "点击前往"
                trailingIcon: "ic_debug_chart.svg"
                trailingAction: () => root.c.openRateLimitChart()
            }
            SwitchItem {
                label: "节点耗时探测"
                value: root.c.nodeProbeSummary
                minimumHeight: 60
                trailingIcon: "ic_debug_speed.svg"
                trailingBusy: root.c.nodeProbeRunning
                trailingAction: () => root.c.startNodeProbe()
            }
            SwitchItem {
                label: "正式节点探测结果"
                value: root.c.officialProbeSummary
                minimumHeight: 60
            }
            SwitchItem {
                label: "Xray日志分享"
                value: "点击分享"
                trailingIcon: "icon_arrow_right.svg"
                trailingAction: () => root.c.shareLogs()
            }
            SwitchItem {
                label: "公共参数"
                value: root.c.publicParameters
            }
            SwitchItem {
                label: "Xray配置"
                value: root.c.coreConfig
                minimumHeight: root.c.hasCoreConfig ? 780 : 48
            }
        }
    }

    LogShareOverlay {
        host: root.c.shareHost
    }

    // The in-app log viewer over the in-memory history, dark.
    Rectangle {
        id: logViewer

        function show() {
            entries.model = root.c.logEntries()
            visible = true
        }

        objectName: "logViewer"
        parent: T.Overlay.overlay
        anchors.fill: parent
        visible: false
        color: "#FF121212"
        z: 20

        Rectangle {
            id: viewerBar

            width: parent.width
            height: 44
            color: "#FF1E1E1E"

            Text {
                anchors.centerIn: parent
                text: "日志 (" + entries.count + ")"
                color: "white"
                font.family: AppFont.family
                font.pixelSize: 16
            }

            Image {
                objectName: "logViewerClose"
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                width: 22
                height: 22
                source: "qrc:/assets/svg/ic_debug_close.svg"

                TapHandler {
                    onTapped: logViewer.visible = false
                }
            }
        }

        ListView {
            id: entries

            anchors.top: viewerBar.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            clip: true

            delegate: Column {
                required property var modelData

                width: entries.width
                padding: 8

                Text {
                    text: parent.modelData.title
                    color: "#FF4FC3F7"
                    font.family: AppFont.family
                    font.pixelSize: 11
                }
                Text {
                    width: entries.width - 16
                    text: parent.modelData.message
                    color: "#FFE0E0E0"
                    wrapMode: Text.WrapAnywhere
                    font.family: AppFont.family
                    font.pixelSize: 12
                }
            }
        }
    }

    // The base URL dialog: one URL field, the hint line, "取消" and "保存".
    Dialog {
        id: baseUrlDialog

        function finish(saved) {
            root.c.finishBaseUrlDialog(saved, field.text)
        }

        objectName: "baseUrlDialog"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: parent ? Math.min(parent.width - 40, 420) : 320
        modal: true
        visible: root.c.baseUrlDialogOpen
        closePolicy: Popup.NoAutoClose
        padding: 20
        onOpened: {
            field.text = root.c.baseUrlDialogText
            field.forceActiveFocus()
        }

        background: Rectangle {
            radius: 8
            color: "white"
        }

        contentItem: Column {
            spacing: 12

            Text {
                text: "配置Base URL"
                color: "#FF1A1A1A"
                font.family: AppFont.family
                font.pixelSize: 18
                font.bold: true
            }

            TextField {
                id: field

                objectName: "baseUrlField"
                width: parent.width
                placeholderText: "https://api.example.com"
                inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoPredictiveText
                font.family: AppFont.family
                font.pixelSize: 14
            }

            Text {
                text: "留空并保存可恢复默认环境"
                color: "#FF757575"
                font.family: AppFont.family
                font.pixelSize: 12
            }

            Row {
                anchors.right: parent.right
                spacing: 8

                Button {
                    objectName: "baseUrlCancel"
                    text: "取消"
                    flat: true
                    onClicked: baseUrlDialog.finish(false)
                }
                Button {
                    objectName: "baseUrlSave"
                    text: "保存"
                    flat: true
                    onClicked: baseUrlDialog.finish(true)
                }
            }
        }
    }
}
