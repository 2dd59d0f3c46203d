import QtQuick
import QtQuick.Controls.Basic
import Vrel

// The request inspector's settings: notification, the list screen, the
// stored requests, deletion and the language, each a section of rows with
// their control at the end. Laid out right to left while the texts are Urdu.
Rectangle {
    id: root

    required property KetraSettingsController controller
    readonly property var t: controller.texts
    readonly property color primary: controller.primaryColor

    objectName: "ketraSettingsPage"
    color: "white"
    LayoutMirroring.enabled: controller.rightToLeft
    LayoutMirroring.childrenInherit: true

    component SectionHeading: Text {
        width: parent ? parent.width : 0
        topPadding: 16
        bottomPadding: 4
        color: "#FF01569A"
        font.pixelSize: 20
        font.bold: true
        horizontalAlignment: Text.AlignLeft
    }

    component Divider: Rectangle {
        width: parent ? parent.width : 0
        height: 1
        color: "#FFE0E0E0"
    }

    component SettingRow: Item {
        id: row

        property string title
        property string description
        // The "Current Value:" line, shown when not empty.
        property string currentValue
        // Shown under the row in orange when not empty.
        property string warning
        default property alias control: controlBox.data

        width: parent ? parent.width : 0
        implicitHeight: Math.max(texts.implicitHeight, controlBox.implicitHeight) + 16
                        + (warning.length > 0 ? warningRow.implicitHeight + 8 : 0)

        Column {
            id: texts

            anchors.left: parent.left
            anchors.right: controlBox.left
            anchors.rightMargin: 12
            y: 8
            spacing: 4

            Text {
                width: parent.width
                text: row.title
                font.pixelSize: 16
                font.weight: Font.Medium
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
            }
            Text {
                width: parent.width
                text: row.description
                color: "#FF616161"
                font.pixelSize: 13
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
            }
            Text {
                width: parent.width
                visible: row.currentValue.length > 0
                text: row.currentValue
                font.pixelSize: 13
                font.bold: true
                horizontalAlignment: Text.AlignLeft
            }
        }
        Item {
            id: controlBox

            anchors.right: parent.right
            y: 8
            width: childrenRect.width
            height: childrenRect.height
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
        }
        Row {
            id: warningRow

            visible: row.warning.length > 0
            anchors.left: parent.left
            anchors.right: parent.right
            y: Math.max(texts.implicitHeight, controlBox.implicitHeight) + 16
            spacing: 6

            Item {
                width: 18
                height: 18

                Rectangle {
                    anchors.fill: parent
                    radius: 9
                    color: "#FFFF9800"
                }
                Text {
                    anchors.centerIn: parent
                    text: "i"
                    color: "white"
                    font.pixelSize: 12
                    font.bold: true
                }
            }
            Text {
                width: warningRow.width - 24
                text: row.warning
                color: "#FFFF9800"
                font.pixelSize: 13
                font.bold: true
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
            }
        }
    }

    KetraAppBar {
        id: bar

        width: parent.width
        primaryColor: root.primary
        onBack: root.controller.back()
    }

    Flickable {
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentWidth: width
        contentHeight: sections.implicitHeight + 24
        clip: true

        Column {
            id: sections

            x: 16
            width: root.width - 32

            SectionHeading {
                text: root.t.notification
            }
            SettingRow {
                title: root.t.show
                description: root.t.notificationSettingDesc

                Switch {
                    objectName: "showNotificationSwitch"
                    checked: root.controller.showNotification
                    onToggled: root.controller.setShowNotification(checked)
                }
            }
            SettingRow {
                title: root.t.duration
                description: root.t.durationSettingDesc
                currentValue: root.t.currentValue + " " + root.controller.durationSeconds + " " + root.t.seconds

                Slider {
                    objectName: "durationSlider"
                    width: 140
                    from: 2
                    to: 10
                    stepSize: 8 / 9
                    snapMode: Slider.SnapAlways
                    value: root.controller.durationSeconds
                    ToolTip.visible: pressed
                    ToolTip.text: Math.trunc(value)
                    onMoved: root.controller.setDurationSlider(value)
                }
            }
            SettingRow {
                title: root.t.alignment
                description: root.t.alignmentSettingDesc

                AlignmentMenu {
                    objectName: "alignmentMenu"
                    title: root.controller.alignmentTitle
                    selectedX: root.controller.alignmentX
                    selectedY: root.controller.alignmentY
                    entries: root.controller.alignmentEntries
                    primaryColor: root.primary
                    onChosen: (x, y) => root.controller.setAlignment(x, y)
                }
            }
            Divider {}

            SectionHeading {
                text: root.t.apiListingScreen
            }
            SettingRow {
                title: root.t.selectedMethod
                description: root.t.selectedMethodDesc

                HttpMethodsMenu {
                    objectName: "httpMethodsMenu"
                    selected: root.controller.httpMethod
                    entries: root.controller.methodEntries
                    primaryColor: root.primary
                    onChosen: method => root.controller.setHttpMethod(method)
                }
            }
            SettingRow {
                title: root.t.showRequestStats
                description: root.t.showRequestStatsDesc

                Switch {
                    objectName: "showRequestsStatsSwitch"
                    checked: root.controller.showRequestsStats
                    onToggled: root.controller.setShowRequestsStats(checked)
                }
            }
            Divider {}

            SectionHeading {
                text: root.t.apiRequests
            }
            SettingRow {
                title: root.t.threshold
                description: root.t.apiSettingDesc
                currentValue: root.t.currentValue + " " + root.controller.apiThresholds + " " + root.t.apis
                warning: root.t.apiSettingsImpInfo

                Slider {
                    objectName: "thresholdSlider"
                    width: 140
                    from: 100
                    to: 1000
                    stepSize: 10
                    snapMode: Slider.SnapAlways
                    value: root.controller.apiThresholds
                    ToolTip.visible: pressed
                    ToolTip.text: Math.trunc(value)
                    onMoved: root.controller.setThresholdSlider(value)
                }
            }
            Divider {}

            SectionHeading {
                text: root.t.deletionOfRequests
            }
            SettingRow {
                title: root.t.showConfirmDialog
                description: root.t.showDialogDesc

                Switch {
                    objectName: "showDeleteConfirmDialogSwitch"
                    checked: root.controller.showDeleteConfirmDialog
                    onToggled: root.controller.setShowDeleteConfirmDialog(checked)
                }
            }
            Divider {}

            SectionHeading {
                text: root.t.language
            }
            SettingRow {
                title: root.t.ketraLanguage
                description: root.t.ketraLanguageDesc

                LanguagesMenu {
                    objectName: "languagesMenu"
                    selected: root.controller.language
                    primaryColor: root.primary
                    onChosen: language => root.controller.setLanguage(language)
                }
            }
        }
    }
}
