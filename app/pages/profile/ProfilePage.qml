import QtQuick
import Vrel

// The profile tab: the user header, the membership card, the menu cards and
// the version line. Everything shown and every decision is the controller's.
CommonAppBar {
    id: root

    required property ProfileController controller

    readonly property color gold: "#FFFDD9A5"
    readonly property color card: "#FF1C1C1C"

    objectName: "profilePage"
    title: ""
    backgroundColor: "#FF111111"
    leadingWidth: Adapt.w(80)

    leadingElement: Component {
        Text {
            x: Adapt.w(16)
            text: "我的"
            color: "white"
            font.family: AppFont.family
            font.pixelSize: Adapt.sp(20)
            font.weight: Font.DemiBold
        }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: content.implicitHeight + Adapt.h(32)
        clip: true

        Column {
            id: content

            x: Adapt.w(16)
            y: Adapt.h(8)
            width: parent.width - 2 * Adapt.w(16)
            spacing: Adapt.h(12)

            // The user header.
            Item {
                objectName: "userHeader"
                width: parent.width
                height: Adapt.w(72)

                VrelGestureDetector {
                    id: head

                    objectName: "headTap"
                    width: Adapt.w(72)
                    height: Adapt.w(72)
                    onTapped: root.controller.handleLogin()

                    AppHeaderView {
                        anchors.fill: parent
                        avatarUrl: root.controller.avatarUrl
                        isVip: root.controller.isMember
                        isLogin: root.controller.isLogin
                        boxHeight: 72
                    }
                }

                Column {
                    anchors.left: head.right
                    anchors.leftMargin: Adapt.w(8)
                    anchors.right: loginButton.visible ? loginButton.left : parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: Adapt.h(6)

                    Row {
                        spacing: Adapt.w(6)

                        Text {
                            objectName: "displayName"
                            text: root.controller.displayName
                            textFormat: Text.PlainText
                            color: root.controller.isMember ? root.gold : "white"
                            font.family: AppFont.family
                            font.pixelSize: Adapt.sp(18)
                            font.weight: Font.Medium
                        }
                        Image {
                            objectName: "vipBadge"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: root.controller.isMember
                            width: Adapt.w(36)
                            height: Adapt.w(16)
                            sourceSize: Qt.size(width * 2, height * 2)
                            source: "qrc:/assets/svg/icon_mine_vip.svg"
                        }
                    }

                    VrelGestureDetector {
                        objectName: "uidLine"
                        width: uidRow.implicitWidth
                        height: uidRow.implicitHeight
                        onTapped: root.controller.copyUid()

                        Row {
                            id: uidRow

                            spacing: Adapt.w(6)

                            Text {
                                text: "账号:" + root.controller.uid
                                textFormat: Text.PlainText
                                color: "#FF8A8A8A"
                                font.family: AppFont.family
                                font.pixelSize: Adapt.sp(12)
                            }
                            Text {
                                text: "复制"
                                color: "#FF8A8A8A"
                                font.family: AppFont.family
                                font.pixelSize: Adapt.sp(12)
                                font.underline: true
                            }
                        }
                    }
                }

                VrelGestureDetector {
                    id: loginButton

                    objectName: "loginButton"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: !root.controller.isLogin
                    width: Adapt.w(76)
                    height: Adapt.h(32)
                    onTapped: root.controller.handleLogin()

                    Rectangle {
                        anchors.fill: parent
                        radius: height / 2
                        color: "#FF30D876"

                        Text {
                            anchors.centerIn: parent
                            text: "去登录"
                            color: "#FF111111"
                            font.family: AppFont.family
                            font.pixelSize: Adapt.sp(14)
                            font.weight: Font.Medium
                        }
                    }
                }
            }

            // The membership card; its texts keep their size.
            Item {
                objectName: "memberCard"
                width: parent.width
                height: Adapt.w(64)

                Image {
                    anchors.fill: parent
                    sourceSize: Qt.size(width * 2, height * 2)
                    source: "qrc:/assets/svg/img_bg_mine_vip_card.svg"
                }
                Image {
                    id: vipIcon

                    objectName: root.controller.isMember ? "memberIcon" : "notMemberIcon"
                    anchors.left: parent.left
                    anchors.leftMargin: Adapt.w(14)
                    anchors.verticalCenter: parent.verticalCenter
                    width: Adapt.w(28)
                    height: Adapt.w(28)
                    sourceSize: Qt.size(width * 2, height * 2)
                    source: root.controller.isMember ? "qrc:/assets/svg/ic_mine_vip.svg"
                                                     : "qrc:/assets/svg/ic_mine_not_vip.svg"
                }
                Text {
                    objectName: "memberText"
                    anchors.left: vipIcon.right
                    anchors.leftMargin: Adapt.w(10)
                    anchors.right: buyButton.visible ? buyButton.left : parent.right
                    anchors.rightMargin: Adapt.w(10)
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.controller.memberDescText
                    textFormat: Text.PlainText
                    color: root.gold
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: AppFont.family
                    font.pixelSize: Adapt.w(14)
                    font.weight: Font.Medium
                }
                VrelGestureDetector {
                    id: buyButton

                    objectName: "buyButton"
                    anchors.right: parent.right
                    anchors.rightMargin: Adapt.w(14)
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.controller.canBuy
                    width: Adapt.w(64)
                    height: Adapt.w(28)
                    onTapped: root.controller.tapBuy()

                    Rectangle {
                        anchors.fill: parent
                        radius: height / 2
                        color: root.gold

                        Text {
                            anchors.centerIn: parent
                            text: root.controller.memberButtonText
                            color: "#FF5A3A12"
                            font.family: AppFont.family
                            font.pixelSize: Adapt.w(13)
                            font.weight: Font.DemiBold
                        }
                    }
                }
            }

            // The menu cards.
            Repeater {
                model: root.controller.menu

                delegate: Rectangle {
                    id: menuCard

                    required property var modelData
                    required property int index

                    objectName: "menuCard-" + index
                    width: content.width
                    height: entries.implicitHeight
                    radius: Adapt.w(12)
                    color: root.card

                    Column {
                        id: entries

                        width: parent.width

                        Repeater {
                            model: menuCard.modelData

                            delegate: VrelGestureDetector {
                                id: entry

                                required property var modelData

                                objectName: "entry-" + entry.modelData.key
                                width: entries.width
                                height: Adapt.h(52)
                                onTapped: root.controller.tapEntry(entry.modelData.key)

                                Image {
                                    id: entryIcon

                                    anchors.left: parent.left
                                    anchors.leftMargin: Adapt.w(16)
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: Adapt.w(22)
                                    height: Adapt.w(22)
                                    sourceSize: Qt.size(width * 2, height * 2)
                                    source: "qrc:/assets/svg/" + entry.modelData.icon + ".svg"
                                }
                                Text {
                                    anchors.left: entryIcon.right
                                    anchors.leftMargin: Adapt.w(12)
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: entry.modelData.label
                                    color: "white"
                                    font.family: AppFont.family
                                    font.pixelSize: Adapt.sp(15)
                                }
                                MessageBadge {
                                    anchors.right: arrow.left
                                    anchors.rightMargin: Adapt.w(6)
                                    anchors.verticalCenter: parent.verticalCenter
                                    store: entry.modelData.badge ? root.controller.messageState : null
                                    showCount: true
                                }
                                Image {
                                    id: arrow

                                    anchors.right: parent.right
                                    anchors.rightMargin: Adapt.w(16)
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: Adapt.w(16)
                                    height: Adapt.w(16)
                                    sourceSize: Qt.size(width * 2, height * 2)
                                    source: "qrc:/assets/svg/icon_arrow_right.svg"
                                }
                            }
                        }
                    }
                }
            }

            Text {
                objectName: "versionText"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: root.controller.versionText
                color: "#FF5C5C5C"
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(12)
            }
        }
    }
}
