import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vrel

// One recorded exchange: the bar with copy and share of the whole record,
// then the OVERVIEW, REQUEST and RESPONSE tabs. The overview is a bordered
// table of fixed English labels with a "Copy" per value; the request and
// response tabs show their data as a tree or as JSON text, each tab keeping
// its mode. Laid out right to left while the inspector's texts are Urdu; the
// JSON text always runs left to right.
Rectangle {
    id: root

    required property KetraDetailsController controller
    readonly property var t: controller.texts
    readonly property color primary: controller.primaryColor

    objectName: "apiDetailsPage"
    color: "white"
    LayoutMirroring.enabled: controller.rightToLeft
    LayoutMirroring.childrenInherit: true

    component BarIcon: Item {
        id: icon

        property string name

        signal tapped

        width: 40
        height: 40
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined

        KetraIcon {
            anchors.centerIn: parent
            name: icon.name
            color: "white"
        }
        MouseArea {
            anchors.fill: parent
            onClicked: icon.tapped()
        }
    }

    component Cell: Rectangle {
        color: "transparent"
        border.width: 1
        border.color: "#FFBDBDBD"
    }

    component JsonTab: ColumnLayout {
        id: tab

        required property JsonTreeModel tree
        required property string jsonText
        required property bool asText

        signal shuffle

        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 48
            color: "#FFF5F5F5"

            Row {
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter

                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.t.jsonPreviewMode
                    color: root.primary
                    font.pixelSize: 14
                    font.bold: true
                }
                SizeableTextButton {
                    objectName: "modeButton"
                    anchors.verticalCenter: parent.verticalCenter
                    text: tab.asText ? root.t.text : root.t.tree
                    textSize: 14
                    onClicked: tab.shuffle()
                }
            }
            Item {
                objectName: "copyJson"
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                width: 40
                height: 40

                KetraIcon {
                    anchors.centerIn: parent
                    name: "copy"
                    color: root.primary
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: root.controller.copyText(tab.jsonText)
                }
            }
        }
        JsonTree {
            objectName: "treeView"
            visible: !tab.asText
            Layout.fillWidth: true
            Layout.fillHeight: true
            tree: tab.tree
            texts: root.t
            primaryColor: root.primary
        }
        Flickable {
            objectName: "textView"
            visible: tab.asText
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: width
            contentHeight: jsonEdit.implicitHeight + 24
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            LayoutMirroring.enabled: false
            LayoutMirroring.childrenInherit: true

            TextEdit {
                id: jsonEdit

                objectName: "jsonText"
                x: 12
                y: 12
                width: parent.width - 24
                text: tab.jsonText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAnywhere
                horizontalAlignment: TextEdit.AlignLeft
                font.family: "monospace"
                font.pixelSize: 13
            }
        }
    }

    KetraAppBar {
        id: bar

        width: parent.width
        primaryColor: root.primary
        onBack: root.controller.back()

        BarIcon {
            objectName: "copyRecord"
            name: "copy"
            onTapped: root.controller.copyRecord()
        }
        BarIcon {
            objectName: "shareRecord"
            name: "share"
            onTapped: root.controller.shareRecord()
        }
    }

    Rectangle {
        id: tabBand

        anchors.top: bar.bottom
        width: parent.width
        height: 48
        color: root.primary

        TabBar {
            id: tabs

            objectName: "detailTabs"
            anchors.fill: parent
            background: null
            onCurrentIndexChanged: root.controller.showTab(currentIndex)

            Repeater {
                model: [root.t.overview, root.t.request, root.t.response]

                TabButton {
                    id: tabButton

                    required property string modelData
                    required property int index

                    objectName: "detailTab" + index
                    height: 48
                    background: Rectangle {
                        color: "transparent"
                        Rectangle {
                            anchors.bottom: parent.bottom
                            width: parent.width
                            height: 2
                            color: "white"
                            visible: tabButton.checked
                        }
                    }
                    contentItem: Text {
                        text: tabButton.modelData
                        color: "white"
                        opacity: tabButton.checked ? 1 : 0.8
                        font.pixelSize: 14
                        font.weight: Font.Medium
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                }
            }
        }
    }

    StackLayout {
        anchors.top: tabBand.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        currentIndex: tabs.currentIndex

        Flickable {
            objectName: "overviewTab"
            contentWidth: width
            contentHeight: table.implicitHeight + 24
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            Column {
                id: table

                x: 12
                y: 12
                width: parent.width - 24

                Row {
                    width: parent.width

                    Cell {
                        width: parent.width * 0.35
                        height: 40
                        color: "#FFE0E0E0"

                        Text {
                            anchors.centerIn: parent
                            text: root.t.attribute
                            font.pixelSize: 14
                            font.bold: true
                        }
                    }
                    Cell {
                        width: parent.width * 0.65
                        height: 40
                        color: "#FFE0E0E0"

                        Text {
                            anchors.centerIn: parent
                            text: root.t.value
                            font.pixelSize: 14
                            font.bold: true
                        }
                    }
                }
                Repeater {
                    model: root.controller.overviewRows

                    Row {
                        id: overviewRow

                        required property var modelData
                        required property int index

                        objectName: "overviewRow" + index
                        width: table.width
                        height: Math.max(40, valueText.implicitHeight + 16, copyButton.implicitHeight + 8)

                        Cell {
                            width: parent.width * 0.35
                            height: parent.height

                            Text {
                                objectName: "overviewLabel"
                                anchors.centerIn: parent
                                width: parent.width - 12
                                text: overviewRow.modelData.label
                                font.pixelSize: 13
                                horizontalAlignment: Text.AlignHCenter
                                wrapMode: Text.Wrap
                            }
                        }
                        Cell {
                            width: parent.width * 0.65
                            height: parent.height

                            Text {
                                id: valueText

                                objectName: "overviewValue"
                                anchors.left: parent.left
                                anchors.leftMargin: 8
                                anchors.right: copyButton.left
                                anchors.verticalCenter: parent.verticalCenter
                                text: overviewRow.modelData.value
                                color: overviewRow.modelData.color.length > 0 ? overviewRow.modelData.color : "black"
                                font.pixelSize: 13
                                wrapMode: Text.WrapAnywhere
                                horizontalAlignment: Text.AlignLeft
                            }
                            SizeableTextButton {
                                id: copyButton

                                objectName: "overviewCopy"
                                anchors.right: parent.right
                                anchors.rightMargin: 2
                                anchors.verticalCenter: parent.verticalCenter
                                text: root.t.copy
                                onClicked: root.controller.copyText(overviewRow.modelData.value)
                            }
                        }
                    }
                }
            }
        }
        JsonTab {
            objectName: "requestTab"
            tree: root.controller.requestTree
            jsonText: root.controller.requestJsonText
            asText: root.controller.requestAsText
            onShuffle: root.controller.shuffleRequestPreviewType()
        }
        JsonTab {
            objectName: "responseTab"
            tree: root.controller.responseTree
            jsonText: root.controller.responseJsonText
            asText: root.controller.responseAsText
            onShuffle: root.controller.shuffleResponsePreviewType()
        }
    }
}
