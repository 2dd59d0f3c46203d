import QtQuick
import QtQuick.Layouts
import Vrel

// The home tab: the notice line, the status pill, the power button, and the
// line and mode cards. Everything shown and every decision is the
// controller's.
Rectangle {
    id: root

    required property HomeController controller

    objectName: "homePage"
    color: "#FF111111"

    // A line or mode card: its name on the left, its value on the right.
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
            font.pixelSize: Adapt.sp(14)
        }

        Text {
            objectName: "value"
            anchors.right: parent.right
            anchors.rightMargin: Adapt.w(14)
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width / 2
            horizontalAlignment: Text.AlignRight
            text: card.value
            color: "white"
            font.pixelSize: Adapt.sp(14)
            elide: Text.ElideRight
            maximumLineCount: 2
            wrapMode: Text.Wrap
        }

        TapHandler {
            onTapped: card.tapped()
        }
    }

    ColumnLayout {
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: Adapt.h(30)
            color: root.controller.noticeText === "" ? "transparent" : "#FF1C1C1C"

            Text {
                anchors.centerIn: parent
                text: root.controller.noticeText
                color: "white"
                font.pixelSize: Adapt.sp(14)
                elide: Text.ElideRight
                width: Math.min(implicitWidth, parent.width)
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
                    anchors.verticalCenter: parent.verticalCenter
                    width: Adapt.w(8)
                    height: width
                    radius: width / 2
                    color: root.controller.isConnected ? "#FF2BD46B" : "#FF8A8A8A"
                }

                Text {
                    objectName: "statusText"
                    text: root.controller.statusText
                    color: "white"
                    font.pixelSize: Adapt.sp(18)
                    font.weight: Font.DemiBold
                }
            }
        }

        VrelGestureDetector {
            objectName: "powerButton"
            Layout.topMargin: Adapt.h(31)
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Adapt.w(236)
            Layout.preferredHeight: Adapt.w(236)
            onTapped: root.controller.tapPower()

            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: "#FF1A1A1A"
                border.width: Adapt.w(3)
                border.color: root.controller.isConnected ? "#FF2BD46B" : "#FF2E4A38"

                Text {
                    objectName: "powerLabel"
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: Adapt.w(74)
                    text: root.controller.powerLabel
                    color: "white"
                    font.pixelSize: Adapt.sp(16)
                    font.weight: Font.Medium
                }
            }
        }

        RowLayout {
            Layout.topMargin: Adapt.h(69)
            Layout.leftMargin: Adapt.w(16)
            Layout.rightMargin: Adapt.w(16)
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
    }
}
