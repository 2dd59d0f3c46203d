import QtQuick
import Vrel

// The devices on which the account is signed in: the limit bar, one card per
// device ("当前设备" or "退出"), and the FAQ.
CommonAppBar {
    id: root

    required property DeviceManagementController controller

    readonly property color accent: "#FF30D876"
    readonly property color grey: "#FF8A8A8A"
    readonly property color card: "#FF1C1C1C"

    objectName: "deviceManagementPage"
    title: "设备管理"
    backgroundColor: "#FF111111"

    component Pill: Rectangle {
        property alias text: pillText.text

        implicitWidth: pillRow.implicitWidth + 2 * Adapt.w(8)
        implicitHeight: Adapt.h(22)
        radius: height / 2
        color: "#2630D876"

        Row {
            id: pillRow

            anchors.centerIn: parent
            spacing: Adapt.w(4)

            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: Adapt.w(5)
                height: width
                radius: width / 2
                color: root.accent
            }
            Text {
                id: pillText

                color: root.accent
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(11)
            }
        }
    }

    component Column2: Column {
        property alias label: labelText.text
        property alias value: valueText.text

        spacing: Adapt.h(4)

        Text {
            id: labelText

            color: root.grey
            font.family: AppFont.family
            font.pixelSize: Adapt.sp(12)
        }
        Text {
            id: valueText

            width: parent.width
            // A cut value keeps its distance from the next column's.
            rightPadding: Adapt.w(8)
            color: "white"
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: AppFont.family
            font.pixelSize: Adapt.sp(13)
        }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: content.implicitHeight + 2 * Adapt.h(16)
        clip: true

        Column {
            id: content

            x: Adapt.w(16)
            y: Adapt.h(16)
            width: parent.width - 2 * Adapt.w(16)
            spacing: Adapt.h(12)

            // The limit bar.
            Rectangle {
                objectName: "limitBar"
                width: parent.width
                height: Adapt.h(48)
                radius: Adapt.w(10)
                color: root.card

                Image {
                    id: multiIcon

                    anchors.left: parent.left
                    anchors.leftMargin: Adapt.w(14)
                    anchors.verticalCenter: parent.verticalCenter
                    width: Adapt.w(20)
                    height: width
                    sourceSize: Qt.size(width, height)
                    source: "qrc:/assets/svg/ic_device_management_multi_device.svg"
                }
                Row {
                    objectName: "limitText"
                    anchors.left: multiIcon.right
                    anchors.leftMargin: Adapt.w(8)
                    anchors.verticalCenter: parent.verticalCenter

                    Text {
                        anchors.baseline: limitCount.baseline
                        text: "最多同时登录 "
                        color: "white"
                        font.family: AppFont.family
                        font.pixelSize: Adapt.sp(14)
                    }
                    Text {
                        id: limitCount

                        text: "2"
                        color: root.accent
                        font.family: AppFont.family
                        font.pixelSize: Adapt.sp(17)
                        font.weight: Font.Medium
                    }
                    Text {
                        anchors.baseline: limitCount.baseline
                        text: " 台设备"
                        color: "white"
                        font.family: AppFont.family
                        font.pixelSize: Adapt.sp(14)
                    }
                }
                Pill {
                    objectName: "countPill"
                    anchors.right: parent.right
                    anchors.rightMargin: Adapt.w(14)
                    anchors.verticalCenter: parent.verticalCenter
                    text: "已登录 " + root.controller.deviceCount + "/2"
                }
            }

            // The devices.
            Column {
                objectName: "deviceList"
                width: parent.width
                spacing: Adapt.h(10)

                Repeater {
                    model: root.controller.devices

                    delegate: Rectangle {
                        id: deviceCard

                        required property var modelData
                        required property int index

                        objectName: "device-" + index
                        width: parent.width
                        height: cardColumn.implicitHeight + 2 * Adapt.h(14)
                        radius: Adapt.w(10)
                        color: root.card

                        Column {
                            id: cardColumn

                            x: Adapt.w(14)
                            y: Adapt.h(14)
                            width: parent.width - 2 * Adapt.w(14)
                            spacing: Adapt.h(12)

                            Item {
                                width: parent.width
                                height: Adapt.h(36)

                                Rectangle {
                                    id: tile

                                    anchors.verticalCenter: parent.verticalCenter
                                    width: Adapt.h(36)
                                    height: width
                                    radius: Adapt.w(8)
                                    color: "#FF2A2A2A"

                                    Image {
                                        objectName: deviceCard.modelData.mobile ? "mobileIcon" : "desktopIcon"
                                        anchors.centerIn: parent
                                        width: deviceCard.modelData.mobile ? Adapt.w(14) : Adapt.w(22)
                                        height: deviceCard.modelData.mobile ? Adapt.w(21) : Adapt.w(16)
                                        sourceSize: Qt.size(width, height)
                                        source: deviceCard.modelData.mobile
                                                ? "qrc:/assets/svg/ic_device_management_mobile.svg"
                                                : "qrc:/assets/svg/ic_device_management_desktop.svg"
                                    }
                                }
                                Text {
                                    anchors.left: tile.right
                                    anchors.leftMargin: Adapt.w(10)
                                    anchors.right: trailing.left
                                    anchors.rightMargin: Adapt.w(10)
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: deviceCard.modelData.brand
                                    color: "white"
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    font.family: AppFont.family
                                    font.pixelSize: Adapt.sp(15)
                                    font.weight: Font.Medium
                                }
                                Item {
                                    id: trailing

                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: deviceCard.modelData.current ? currentPill.implicitWidth : exitButton.width
                                    height: parent.height

                                    Pill {
                                        id: currentPill

                                        objectName: "currentDevice"
                                        anchors.right: parent.right
                                        anchors.verticalCenter: parent.verticalCenter
                                        visible: deviceCard.modelData.current
                                        text: "当前设备"
                                    }
                                    VrelGestureDetector {
                                        id: exitButton

                                        objectName: "exitButton"
                                        anchors.right: parent.right
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: Adapt.w(56)
                                        height: Adapt.h(28)
                                        visible: !deviceCard.modelData.current
                                        onTapped: root.controller.tapOffline(deviceCard.index)

                                        Rectangle {
                                            anchors.fill: parent
                                            radius: height / 2
                                            color: "transparent"
                                            border.color: root.grey
                                            border.width: 1
                                        }
                                        Text {
                                            anchors.centerIn: parent
                                            text: "退出"
                                            color: "white"
                                            font.family: AppFont.family
                                            font.pixelSize: Adapt.sp(13)
                                        }
                                    }
                                }
                            }
                            Rectangle {
                                width: parent.width
                                height: 1
                                color: "#FF2A2A2A"
                            }
                            Row {
                                width: parent.width

                                Column2 {
                                    width: parent.width / 2
                                    label: "机型"
                                    value: deviceCard.modelData.model
                                }
                                Column2 {
                                    width: parent.width / 2
                                    label: "上次在线"
                                    value: deviceCard.modelData.loginTime
                                }
                            }
                        }
                    }
                }
            }

            Text {
                text: "你可能想问"
                color: "white"
                topPadding: Adapt.h(8)
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(16)
                font.weight: Font.Medium
            }

            // The FAQ.
            Rectangle {
                objectName: "faq"
                width: parent.width
                height: faqColumn.implicitHeight
                radius: Adapt.w(10)
                color: root.card

                Column {
                    id: faqColumn

                    width: parent.width

                    Repeater {
                        model: root.controller.faq

                        delegate: VrelGestureDetector {
                            id: row

                            required property var modelData
                            required property int index

                            objectName: "question-" + index
                            width: faqColumn.width
                            height: Adapt.h(48)
                            onTapped: root.controller.tapQuestion(row.index)

                            Text {
                                anchors.left: parent.left
                                anchors.leftMargin: Adapt.w(14)
                                anchors.right: parent.right
                                anchors.rightMargin: Adapt.w(14)
                                anchors.verticalCenter: parent.verticalCenter
                                text: row.modelData.question
                                color: "white"
                                elide: Text.ElideRight
                                font.family: AppFont.family
                                font.pixelSize: Adapt.sp(14)
                            }
                            Rectangle {
                                anchors.bottom: parent.bottom
                                x: Adapt.w(14)
                                width: parent.width - 2 * Adapt.w(14)
                                height: 1
                                color: "#FF2A2A2A"
                                visible: row.index < root.controller.faq.length - 1
                            }
                        }
                    }
                }
            }
        }
    }
}
