import QtQuick
import QtQuick.Layouts
import Vrel

// The home tab: the app bar (logo, messages, help), the notice strip, the
// status pill, the power button, the information card, and the line and mode
// cards, and the banners at the bottom. Everything shown and every decision
// is the controller's.
CommonAppBar {
    id: root

    required property HomeController controller

    objectName: "homePage"
    backgroundColor: "#FF111111"
    title: ""
    leadingWidth: Adapt.w(108)

    leadingElement: Component {
        Image {
            objectName: "homeLogo"
            width: Adapt.w(108)
            height: Adapt.w(28)
            source: "qrc:/assets/svg/icon_home_mark.svg"
            sourceSize: Qt.size(width * 2, height * 2)
        }
    }

    actionElement: Component {
        Row {
            spacing: Adapt.w(20)

            VrelGestureDetector {
                objectName: "messageIcon"
                width: Adapt.w(28)
                height: Adapt.w(28)
                onTapped: root.controller.tapMessage()

                Image {
                    anchors.fill: parent
                    source: "qrc:/assets/svg/ic_home_message.svg"
                    sourceSize: Qt.size(width * 2, height * 2)
                }

                MessageBadge {
                    anchors.right: parent.right
                    anchors.top: parent.top
                    store: root.controller.messageState
                }
            }

            VrelGestureDetector {
                objectName: "helpIcon"
                width: Adapt.w(28)
                height: Adapt.w(28)
                onTapped: root.controller.clickHelp()

                Image {
                    anchors.fill: parent
                    source: "qrc:/assets/svg/ic_home_contact_new.svg"
                    sourceSize: Qt.size(width * 2, height * 2)
                }
            }

            Item { width: Adapt.w(5); height: 1 }
        }
    }

    // A line or mode card: its name on the left, its value and an arrow on the
    // right.
    component SelectCard: Rectangle {
        id: card

        property string title
        property string value
        signal tapped()

        Layout.fillWidth: true
        Layout.preferredHeight: Adapt.h(57)
        radius: Adapt.w(10)
        color: "#FF1C1C1C"

        Text {
            anchors.left: parent.left
            anchors.leftMargin: Adapt.w(14)
            anchors.verticalCenter: parent.verticalCenter
            text: card.title
            color: "#FF8A8A8A"
            font.family: AppFont.family
            font.pixelSize: Adapt.sp(14)
        }

        Text {
            objectName: "value"
            anchors.right: arrow.left
            anchors.rightMargin: Adapt.w(4)
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width / 2
            horizontalAlignment: Text.AlignRight
            text: card.value
            color: "white"
            font.family: AppFont.family
            font.pixelSize: Adapt.sp(14)
            elide: Text.ElideRight
            maximumLineCount: 2
            wrapMode: Text.Wrap
        }

        Image {
            id: arrow

            anchors.right: parent.right
            anchors.rightMargin: Adapt.w(10)
            anchors.verticalCenter: parent.verticalCenter
            width: Adapt.w(16)
            height: Adapt.w(16)
            source: "qrc:/assets/svg/icon_arrow_right.svg"
            sourceSize: Qt.size(width * 2, height * 2)
        }

        TapHandler {
            onTapped: card.tapped()
        }
    }

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(column.implicitHeight, height)
        boundsBehavior: Flickable.DragAndOvershootBounds

        ColumnLayout {
            id: column

            width: parent.width
            height: Math.max(implicitHeight, parent.height)
            spacing: 0

            // The notice strip: it keeps its 30 units when empty and scrolls
            // its text only when the text is wider than the strip.
            Rectangle {
                id: marquee

                objectName: "marquee"
                readonly property bool overflows: marqueeText.implicitWidth > width

                Layout.fillWidth: true
                Layout.preferredHeight: Adapt.h(30)
                color: root.controller.noticeText === "" ? "transparent" : "#FF1C1C1C"
                clip: true

                Text {
                    id: marqueeText

                    objectName: "marqueeText"
                    anchors.verticalCenter: parent.verticalCenter
                    x: marquee.overflows ? marquee.width : (marquee.width - implicitWidth) / 2
                    text: root.controller.noticeText
                    color: "white"
                    font.family: AppFont.family
                    font.pixelSize: Adapt.sp(14)

                    NumberAnimation on x {
                        running: marquee.overflows && root.controller.windowInView
                        from: marquee.width
                        to: -marqueeText.implicitWidth
                        duration: Math.max(1, (marquee.width + marqueeText.implicitWidth) * 20)
                        loops: Animation.Infinite
                    }
                }
            }

            Rectangle {
                objectName: "statusPill"
                Layout.topMargin: Adapt.h(22)
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredHeight: Adapt.h(36)
                Layout.preferredWidth: pillRow.implicitWidth + Adapt.w(32)
                radius: height / 2
                color: "#FF1C1C1C"

                Row {
                    id: pillRow

                    anchors.centerIn: parent
                    spacing: Adapt.w(8)

                    Rectangle {
                        objectName: "statusDot"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Adapt.w(8)
                        height: width
                        radius: width / 2
                        color: root.controller.statusDotColor
                    }

                    Text {
                        objectName: "statusText"
                        text: root.controller.statusText
                        color: "white"
                        font.family: AppFont.family
                        font.pixelSize: Adapt.sp(18)
                        font.weight: Font.DemiBold
                    }
                }
            }

            PowerButtonWidget {
                objectName: "powerButton"
                controller: root.controller
                Layout.topMargin: Adapt.h(31)
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: implicitWidth
                Layout.preferredHeight: implicitHeight
            }

            SeverInfoCardWidget {
                objectName: "infoCard"
                controller: root.controller
                Layout.topMargin: Adapt.h(25)
                Layout.fillWidth: true
                Layout.preferredHeight: implicitHeight
            }

            RowLayout {
                objectName: "lineAndMode"
                visible: root.controller.showLineAndMode
                Layout.topMargin: Adapt.h(44)
                Layout.leftMargin: Adapt.w(16)
                Layout.rightMargin: Adapt.w(16)
                Layout.bottomMargin: Adapt.h(16)
                Layout.fillWidth: true
                spacing: Adapt.w(12)

                SelectCard {
                    objectName: "lineCard"
                    title: "线路"
                    value: root.controller.lineName
                    onTapped: root.controller.tapLine()
                }

                SelectCard {
                    objectName: "modeCard"
                    title: "模式"
                    value: root.controller.modeText
                    onTapped: root.controller.tapMode()
                }
            }

            // The flexible space that keeps the banners at the bottom.
            Item { Layout.fillHeight: true }

            // The banners, only while there are any.
            Loader {
                objectName: "bannerSlot"
                active: root.controller.bannerList.length > 0
                visible: active
                Layout.leftMargin: Adapt.w(16)
                Layout.rightMargin: Adapt.w(16)
                Layout.bottomMargin: Adapt.h(16)
                Layout.fillWidth: true
                Layout.preferredHeight: item ? item.implicitHeight : 0

                sourceComponent: AppBannerWidget {
                    controller: root.controller
                }
            }
        }
    }
}
