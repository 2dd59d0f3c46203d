import QtQuick
import Vrel

// The message center: the bar with "全部已读", the two tabs and the list of
// the selected tab with its footer row. Paging, swiping and every decision
// are the controller's; the list tells it how far it can still scroll.
CommonAppBar {
    id: root

    required property MessageCenterController controller

    readonly property color accent: "#FF30D876"
    readonly property color grey: "#FF8A8A8A"

    objectName: "messageCenterPage"
    title: "消息中心"
    backgroundColor: "#FF111111"

    Component.onCompleted: root.controller.pageReady()

    actionElement: Component {
        VrelGestureDetector {
            objectName: "markAllRead"
            width: markAllText.implicitWidth
            height: Adapt.h(32)
            enabled: root.controller.markAllReadEnabled
            onTapped: root.controller.tapMarkAllRead()

            Text {
                id: markAllText

                anchors.verticalCenter: parent.verticalCenter
                text: "全部已读"
                color: root.controller.markAllReadEnabled ? root.accent : root.grey
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(14)
            }
        }
    }

    component TabButton: VrelGestureDetector {
        id: tab

        property int category
        property string label
        readonly property bool selected: root.controller.currentCategory === tab.category

        width: parent.width / 2
        height: parent.height
        onTapped: root.controller.selectCategory(tab.category)

        Rectangle {
            anchors.fill: parent
            anchors.margins: Adapt.w(3)
            radius: height / 2
            color: tab.selected ? "#FF2A2A2A" : "transparent"

            Text {
                anchors.centerIn: parent
                text: tab.label
                color: tab.selected ? root.accent : root.grey
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(14)
                font.weight: tab.selected ? Font.Medium : Font.Normal
            }
        }
    }

    Rectangle {
        id: tabs

        objectName: "tabs"
        x: Adapt.w(16)
        y: Adapt.h(8)
        width: parent.width - 2 * Adapt.w(16)
        height: Adapt.h(40)
        radius: height / 2
        color: "#FF1C1C1C"

        Row {
            anchors.fill: parent

            TabButton {
                objectName: "mineTab"
                category: MessageCenterController.Mine
                label: "我的消息"
            }
            TabButton {
                objectName: "systemTab"
                category: MessageCenterController.System
                label: "系统消息"
            }
        }
    }

    Item {
        id: listArea

        anchors.top: tabs.bottom
        anchors.topMargin: Adapt.h(12)
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        ListView {
            id: list

            objectName: "messageList"
            anchors.fill: parent
            anchors.leftMargin: Adapt.w(16)
            anchors.rightMargin: Adapt.w(16)
            visible: !root.controller.showLoadingView
            clip: true
            model: root.controller.messages
            boundsBehavior: Flickable.DragAndOvershootBounds
            flickableDirection: Flickable.VerticalFlick

            onContentYChanged: {
                if (visible)
                    root.controller.listScrolled(Math.max(0, originY + contentHeight - contentY - height))
            }

            Connections {
                target: root.controller
                function onScrollToTopRequested() { list.positionViewAtBeginning() }
            }

            delegate: Item {
                id: row

                required property int index
                required property string key
                required property string categoryName
                required property string time
                required property string title
                required property string content
                required property bool isRead
                required property bool isLast

                readonly property real actionWidth: Math.min(width / 4, 72)
                readonly property bool revealed: root.controller.swipedKey === row.key
                readonly property real corner: Adapt.w(10)

                objectName: "message-item-" + row.key
                width: ListView.view.width
                height: cardColumn.implicitHeight + 2 * Adapt.h(14)
                clip: true

                // The delete action behind the card's right edge; hidden while
                // the card covers it, so that the card's curved corners do not
                // show it.
                Rectangle {
                    objectName: "deleteAction"
                    visible: card.x < 0
                    anchors.right: parent.right
                    width: row.actionWidth
                    height: parent.height
                    color: "#FFFF3B30"

                    Text {
                        anchors.centerIn: parent
                        text: "删除"
                        color: "white"
                        font.family: AppFont.family
                        font.pixelSize: Adapt.sp(14)
                    }

                    VrelGestureDetector {
                        anchors.fill: parent
                        enabled: row.revealed
                        onTapped: root.controller.deleteMessage(row.key)
                    }
                }

                Item {
                    id: card

                    objectName: "card"
                    width: parent.width
                    height: parent.height
                    x: row.revealed ? -row.actionWidth : 0

                    Behavior on x { NumberAnimation { duration: 180 } }

                    // One group: curved outer corners at the top of the first
                    // card and the bottom of the last.
                    Rectangle {
                        anchors.fill: parent
                        color: "#FF1C1C1C"
                        radius: (row.index === 0 || row.isLast) ? row.corner : 0
                    }
                    Rectangle {
                        visible: row.index === 0 && !row.isLast
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: parent.height / 2
                        color: "#FF1C1C1C"
                    }
                    Rectangle {
                        visible: row.isLast && row.index !== 0
                        anchors.top: parent.top
                        width: parent.width
                        height: parent.height / 2
                        color: "#FF1C1C1C"
                    }

                    VrelGestureDetector {
                        anchors.fill: parent
                        onTapped: root.controller.openDetail(row.key)

                        Column {
                            id: cardColumn

                            x: Adapt.w(14)
                            y: Adapt.h(14)
                            width: card.width - 2 * Adapt.w(14)
                            spacing: Adapt.h(6)

                            Row {
                                id: firstLine

                                readonly property real slot: Adapt.w(16)
                                width: parent.width

                                Text {
                                    width: (firstLine.width - firstLine.slot) / 3
                                    text: row.categoryName
                                    color: root.accent
                                    font.family: AppFont.family
                                    font.pixelSize: Adapt.sp(12)
                                    maximumLineCount: 1
                                    elide: Text.ElideRight
                                }
                                Text {
                                    width: (firstLine.width - firstLine.slot) * 2 / 3
                                    text: row.time
                                    color: root.grey
                                    horizontalAlignment: Text.AlignRight
                                    font.family: AppFont.family
                                    font.pixelSize: Adapt.sp(12)
                                    maximumLineCount: 1
                                    elide: Text.ElideLeft
                                }
                                Item {
                                    width: firstLine.slot
                                    height: parent.height

                                    Rectangle {
                                        objectName: "unreadDot"
                                        anchors.right: parent.right
                                        anchors.verticalCenter: parent.verticalCenter
                                        visible: !row.isRead
                                        width: Adapt.w(4)
                                        height: Adapt.w(4)
                                        radius: width / 2
                                        color: "#FFFF3B30"
                                    }
                                }
                            }

                            Text {
                                width: parent.width
                                text: row.title
                                color: "white"
                                font.family: AppFont.family
                                font.pixelSize: Adapt.sp(16)
                                font.weight: Font.Medium
                                maximumLineCount: 1
                                elide: Text.ElideRight
                            }

                            Text {
                                width: parent.width
                                text: row.content
                                color: root.grey
                                font.family: AppFont.family
                                font.pixelSize: Adapt.sp(14)
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                            }
                        }
                    }

                    Rectangle {
                        visible: !row.isLast
                        anchors.bottom: parent.bottom
                        x: Adapt.w(14)
                        width: parent.width - 2 * Adapt.w(14)
                        height: 1
                        color: "#FF2A2A2A"
                    }
                }

                // A horizontal drag reports itself; the card stays where it is.
                DragHandler {
                    id: drag

                    property real lastX: 0
                    property real lastVelocity: 0

                    target: null
                    yAxis.enabled: false
                    onActiveChanged: {
                        if (active) {
                            lastX = 0
                            lastVelocity = 0
                            root.controller.beginSwipe()
                        } else {
                            root.controller.finishSwipe(row.key, lastVelocity)
                        }
                    }
                    onTranslationChanged: {
                        if (!active)
                            return
                        root.controller.updateSwipe(translation.x - lastX)
                        lastX = translation.x
                    }
                    onCentroidChanged: {
                        if (active)
                            lastVelocity = centroid.velocity.x
                    }
                }
            }

            footer: Item {
                objectName: "footer"
                width: ListView.view.width
                height: Adapt.h(56)

                LoadingAnimation {
                    objectName: "footerLoading"
                    anchors.centerIn: parent
                    visible: root.controller.footerLoading
                    width: Adapt.w(42)
                    height: Adapt.w(42)
                }

                Text {
                    id: footerText

                    objectName: "footerText"
                    anchors.centerIn: parent
                    visible: !root.controller.footerLoading
                    text: root.controller.footerText
                    color: root.controller.footerTappable ? root.accent : root.grey
                    font.family: AppFont.family
                    font.pixelSize: Adapt.sp(13)
                }

                VrelGestureDetector {
                    anchors.centerIn: parent
                    width: footerText.implicitWidth + Adapt.w(32)
                    height: parent.height
                    visible: !root.controller.footerLoading
                    enabled: root.controller.footerTappable
                    onTapped: root.controller.footerTapped()
                }
            }
        }

        // Over the list: it covers the area and takes its taps.
        CommonLoadingView {
            objectName: "fullLoading"
            anchors.fill: parent
            visible: root.controller.showLoadingView
            loadingState: root.controller.loadingViewState
        }
    }
}
