import QtQuick
import Vrel

// One package card: the name, the price (or the price-cut counter) and the
// secondary line, the corner tag and, for a timed promotion, the countdown
// strip. One row of the store's PackageCardModel.
VrelGestureDetector {
    id: root

    required property MembershipController controller
    required property int index
    required property string name
    required property string tag
    required property bool selected
    required property bool counter
    required property bool showSign
    required property string number
    required property bool priceStruck
    required property string secondaryText
    required property bool secondaryStruck
    required property bool timed
    required property var countdownSeconds
    required property string countdownText
    required property real startPrice
    required property real activityFee

    readonly property color gold: "#FFFDD9A5"

    objectName: "packageCard-" + root.index
    width: Adapt.w(root.selected ? 110 : 105)
    onTapped: root.controller.tapSku(root.index)

    Component.onCompleted: {
        if (root.timed)
            root.controller.promotions.initPackageCountdown(root.index, root.countdownSeconds)
    }

    Rectangle {
        id: box

        anchors.bottom: parent.bottom
        width: parent.width
        height: parent.height - Adapt.w(8)
        radius: Adapt.w(12)
        color: root.selected ? "#FF3A2F1E" : "#FF1C1C1C"
        border.width: root.selected ? 2 : 1
        border.color: root.selected ? root.gold : "#FF2E2E2E"
        clip: true

        Column {
            anchors.centerIn: parent
            anchors.verticalCenterOffset: strip.visible ? -strip.height / 2 : 0
            width: parent.width - Adapt.w(8)
            spacing: Adapt.h(6)

            Text {
                objectName: "cardName"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: root.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: root.selected ? root.gold : "white"
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(14)
                font.weight: Font.Medium
            }

            // The price block.
            Item {
                objectName: "priceBlock"
                width: parent.width
                height: Adapt.h(28) + Adapt.h(6)

                Loader {
                    anchors.centerIn: parent
                    active: root.counter
                    sourceComponent: CustomAnimatedCounter {
                        promotions: root.controller.promotions
                        index: root.index
                        begin: root.startPrice
                        end: root.activityFee
                    }
                }

                Row {
                    id: plainPrice

                    anchors.centerIn: parent
                    visible: !root.counter && root.number !== ""

                    Text {
                        objectName: "priceSign"
                        anchors.baseline: priceNumber.baseline
                        visible: root.showSign
                        text: "¥"
                        color: root.gold
                        font.family: AppFont.family
                        font.pixelSize: Adapt.sp(14)
                        font.weight: Font.DemiBold
                    }
                    Text {
                        id: priceNumber

                        objectName: "priceNumber"
                        text: root.number
                        textFormat: Text.PlainText
                        color: root.gold
                        font.family: AppFont.family
                        font.pixelSize: Adapt.sp(28)
                        font.weight: Font.Bold
                    }
                }
                Rectangle {
                    objectName: "priceStrike"
                    anchors.centerIn: plainPrice
                    visible: plainPrice.visible && root.priceStruck
                    width: plainPrice.width
                    height: 1
                    color: root.gold
                }
            }

            // The secondary line.
            Item {
                width: parent.width
                height: secondary.implicitHeight

                Text {
                    id: secondary

                    objectName: "cardSecondary"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(implicitWidth, parent.width)
                    text: root.secondaryText || " "
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: "#FF8A8A8A"
                    font.family: AppFont.family
                    font.pixelSize: Adapt.sp(11)
                }
                Rectangle {
                    objectName: "secondaryStrike"
                    anchors.centerIn: secondary
                    visible: root.secondaryText !== "" && root.secondaryStruck
                    width: secondary.width
                    height: 1
                    color: "#FF8A8A8A"
                }
            }
        }

        // The countdown strip.
        Rectangle {
            id: strip

            objectName: "countdownStrip"
            anchors.bottom: parent.bottom
            width: parent.width
            height: Adapt.h(22)
            visible: root.timed
            color: "#FFF2B968"

            Text {
                anchors.centerIn: parent
                text: "限时" + root.countdownText
                color: "#FF4A2C0A"
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(11)
                font.weight: Font.Medium
            }
        }
    }

    // The corner tag, reaching a little past the card's left edge.
    Rectangle {
        objectName: "cardTag"
        x: -Adapt.w(3)
        y: 0
        visible: root.tag !== ""
        width: tagText.implicitWidth + Adapt.w(12)
        height: Adapt.h(18)
        radius: height / 2
        color: "#FFF2534D"

        Text {
            id: tagText

            anchors.centerIn: parent
            text: root.tag
            textFormat: Text.PlainText
            color: "white"
            font.family: AppFont.family
            font.pixelSize: Adapt.sp(10)
            font.weight: Font.Medium
        }
    }
}
