import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vrel

// The request inspector's list: the bar with the select-all box and the
// menu (DELETE, SETTINGS), the counters, the method menu or the search field
// with the button that swaps them, and the success and failed tabs. Laid out
// right to left while the inspector's texts are Urdu.
Rectangle {
    id: root

    required property KetraListController controller
    readonly property var t: controller.texts
    readonly property color primary: controller.primaryColor

    objectName: "ketraPage"
    color: "white"
    LayoutMirroring.enabled: controller.rightToLeft
    LayoutMirroring.childrenInherit: true

    component RecordList: Item {
        id: list

        required property KetraRecordListModel records

        Text {
            objectName: "noRecords"
            anchors.centerIn: parent
            visible: list.records.count === 0
            text: root.t.noApiMessage
            font.pixelSize: 14
        }
        ListView {
            anchors.fill: parent
            visible: list.records.count > 0
            clip: true
            model: list.records
            boundsBehavior: Flickable.StopAtBounds
            delegate: Column {
                id: cell

                required property int index
                required property string requestTimeText
                required property string baseUrl
                required property string path
                required property string method
                required property color methodColor
                required property string statusCode
                required property color statusColor
                required property bool checked

                width: ListView.view.width

                ApisListingItem {
                    objectName: "recordRow"
                    width: parent.width
                    requestTimeText: cell.requestTimeText
                    baseUrl: cell.baseUrl
                    path: cell.path
                    method: cell.method
                    methodColor: cell.methodColor
                    statusCode: cell.statusCode
                    statusColor: cell.statusColor
                    checked: cell.checked
                    showDelete: !root.controller.anySelected
                    texts: root.t
                    onOpen: root.controller.openDetails(list.records, cell.index)
                    onSelect: time => root.controller.selectAnApi(time)
                    onRemove: time => root.controller.deleteAnApi(time)
                }
                Rectangle {
                    width: parent.width
                    height: 1
                    color: "#FFE0E0E0"
                }
            }
        }
    }

    KetraAppBar {
        id: bar

        width: parent.width
        primaryColor: root.primary
        onBack: root.controller.back()

        KetraCheckBox {
            objectName: "selectAllBox"
            anchors.verticalCenter: parent.verticalCenter
            checkState: root.controller.selectAllState
            fillColor: "white"
            tickColor: root.primary
            onTapped: root.controller.tapSelectAll()
        }
        Item {
            objectName: "menuButtons"
            width: 40
            height: 40
            anchors.verticalCenter: parent.verticalCenter

            KetraIcon {
                anchors.centerIn: parent
                name: "more"
                color: "white"
            }
            MouseArea {
                anchors.fill: parent
                onClicked: menu.popup(parent, 0, parent.height)
            }
            Menu {
                id: menu

                MenuItem {
                    objectName: "menuDelete"
                    text: root.t["delete"]
                    enabled: root.controller.anySelected
                    onTriggered: root.controller.deleteAllSelected()
                }
                MenuItem {
                    objectName: "menuSettings"
                    text: root.t.settings
                    onTriggered: root.controller.openSettings()
                }
            }
        }
    }

    ColumnLayout {
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        spacing: 8

        RowLayout {
            objectName: "stats"
            visible: root.controller.showStats
            Layout.fillWidth: true
            Layout.topMargin: 8
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            spacing: 8

            StatsTile {
                objectName: "successTile"
                label: root.t.successRequest
                count: root.controller.successCount
                tileColor: "#FF4CAF50"
            }
            StatsTile {
                objectName: "failedTile"
                label: root.t.failedRequests
                count: root.controller.failedCount
                tileColor: "#FFFFC107"
            }
            StatsTile {
                objectName: "remainingTile"
                label: root.t.remainingRequests
                count: root.controller.remaining
                tileColor: "#FFFF5722"
            }
        }

        RowLayout {
            objectName: "filterButtons"
            Layout.fillWidth: true
            Layout.topMargin: root.controller.showStats ? 0 : 8
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            spacing: 8

            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: 48

                HttpMethodsMenu {
                    objectName: "methodMenu"
                    anchors.fill: parent
                    selected: root.controller.selectedMethod
                    entries: root.controller.methodEntries
                    primaryColor: root.primary
                    opacity: root.controller.searchShown ? 0 : 1
                    visible: opacity > 0
                    Behavior on opacity { NumberAnimation { duration: 400 } }
                    onChosen: method => root.controller.setMethod(method)
                }
                TextField {
                    id: searchField

                    objectName: "searchField"
                    anchors.fill: parent
                    placeholderText: "Base url, status code, date"
                    text: root.controller.searchFieldText
                    opacity: root.controller.searchShown ? 1 : 0
                    visible: opacity > 0
                    Behavior on opacity { NumberAnimation { duration: 400 } }
                    font.pixelSize: 14
                    background: Rectangle {
                        radius: 8
                        border.width: searchField.activeFocus ? 2 : 1
                        border.color: root.primary
                    }
                    onTextEdited: root.controller.setSearchFieldText(text)
                    onVisibleChanged: if (visible) cursorPosition = length
                }
            }
            PrimaryButton {
                objectName: "searchToggle"
                text: root.controller.searchShown ? root.t.hideSearch : root.t.showSearch
                backgroundColor: root.primary
                onClicked: root.controller.toggleSearchShown()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 48
            color: root.primary

            TabBar {
                id: tabs

                objectName: "ketraTabs"
                anchors.fill: parent
                background: null

                Repeater {
                    model: [
                        { title: root.t.successRequestsWithSpace, icon: "checkCircle" },
                        { title: root.t.failedRequestsWithSpace, icon: "error" }
                    ]

                    TabButton {
                        id: tab

                        required property var modelData
                        required property int index

                        objectName: "tab" + index
                        height: 48
                        background: Rectangle {
                            color: "transparent"
                            Rectangle {
                                anchors.bottom: parent.bottom
                                width: parent.width
                                height: 2
                                color: "white"
                                visible: tab.checked
                            }
                        }
                        contentItem: Item {
                            implicitWidth: tabLabel.implicitWidth
                            implicitHeight: 48

                            Row {
                                id: tabLabel

                                anchors.centerIn: parent
                                spacing: 6

                                KetraIcon {
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 20
                                    height: 20
                                    name: tab.modelData.icon
                                    color: "white"
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: tab.modelData.title
                                    color: "white"
                                    opacity: tab.checked ? 1 : 0.8
                                    font.pixelSize: 14
                                    font.weight: Font.Medium
                                }
                            }
                        }
                    }
                }
            }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: tabs.currentIndex

            RecordList {
                objectName: "successList"
                records: root.controller.successRecords
            }
            RecordList {
                objectName: "failedList"
                records: root.controller.failedRecords
            }
        }
    }

    ConfirmationDialog {
        id: confirmation

        objectName: "deleteConfirmation"
        noText: root.t.no
        yesText: root.t.yes
        onDecided: yes => root.controller.answerConfirmation(yes)
    }
    Connections {
        target: root.controller
        function onConfirmationRequested(title, message) {
            confirmation.title = title;
            confirmation.message = message;
            confirmation.open();
        }
    }
}
