import QtQuick
import QtQuick.Controls.Basic
import Vrel

// The proxy-core configuration editor: the configuration with the
// "替换log字段" box, the tunnel text and the log section, each in an outlined
// editor; the bar's cross closes with nothing, its share and check buttons
// share the logs and hand the texts back (drawn to read on the bar's light
// background). The system back is refused.
CommonAppBar {
    id: root

    required property XrayTestPageController controller

    objectName: "xrayTestPage"
    title: "xray本地配置"
    backgroundColor: "white"
    backLock: true

    leadingElement: Component {
        Image {
            objectName: "xrayClose"
            width: 36
            height: 36
            fillMode: Image.Pad
            source: root.lightBar ? "qrc:/assets/svg/ic_debug_close_dark.svg" : "qrc:/assets/svg/ic_debug_close.svg"

            TapHandler {
                onTapped: root.controller.close()
            }
        }
    }
    actionElement: Component {
        Row {
            spacing: 8

            Image {
                objectName: "xrayShare"
                width: 36
                height: 36
                fillMode: Image.Pad
                source: root.lightBar ? "qrc:/assets/svg/ic_debug_share_dark.svg" : "qrc:/assets/svg/ic_debug_share.svg"

                ToolTip.visible: shareHover.hovered
                ToolTip.text: "分享日志"

                HoverHandler {
                    id: shareHover
                }
                TapHandler {
                    onTapped: root.controller.share()
                }
            }
            Image {
                objectName: "xraySubmit"
                width: 36
                height: 36
                fillMode: Image.Pad
                source: root.lightBar ? "qrc:/assets/svg/ic_debug_check_dark.svg" : "qrc:/assets/svg/ic_debug_check.svg"

                TapHandler {
                    onTapped: root.controller.submit()
                }
            }
        }
    }

    component Heading: Text {
        color: "#FF1A1A1A"
        font.family: AppFont.family
        font.pixelSize: 16
        font.bold: true
    }

    // A flickable, not a ScrollView, which would keep every wheel turn from
    // the page even while the text fits.
    component Editor: Flickable {
        id: editor

        property alias text: area.text
        property alias hint: area.placeholderText
        property alias area: area
        signal edited(string text)

        width: parent ? parent.width : 0
        height: 220
        clip: true

        ScrollBar.vertical: ScrollBar {}

        TextArea.flickable: TextArea {
            id: area

            wrapMode: TextEdit.WrapAnywhere
            selectByMouse: true
            font.family: "monospace"
            font.pixelSize: 12
            onTextChanged: editor.edited(text)

            background: Rectangle {
                border.width: 1
                border.color: area.activeFocus ? "#FF2F80ED" : "#FF9E9E9E"
                radius: 4
            }
        }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: column.height + 32
        clip: true

        Column {
            id: column

            x: 16
            y: 16
            width: parent.width - 32
            spacing: 10

            Item {
                width: parent.width
                height: replaceBox.height

                Heading {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Xray-json"
                }
                CheckBox {
                    id: replaceBox

                    objectName: "replaceLog"
                    anchors.right: parent.right
                    text: "替换log字段"
                    checked: root.controller.replaceLog
                    onToggled: root.controller.replaceLog = checked
                }
            }
            Editor {
                objectName: "configEditor"
                hint: "Xray-json"
                text: root.controller.configText
                height: 320
                onEdited: t => root.controller.configText = t
            }
            Heading {
                text: "Xray-tunnel"
            }
            Editor {
                objectName: "tunnelEditor"
                hint: "Xray-tunnel"
                text: root.controller.tunnelText
                height: 120
                onEdited: t => root.controller.tunnelText = t
            }
            Heading {
                text: "Xray-log-config"
            }
            Editor {
                objectName: "logConfigEditor"
                hint: "Xray-log-config"
                text: root.controller.logConfigText
                height: 160
                onEdited: t => root.controller.logConfigText = t
            }
        }
    }

    LogShareOverlay {
        host: root.controller.shareHost
    }
}
