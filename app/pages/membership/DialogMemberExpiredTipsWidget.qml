import QtQuick
import Vrel

// The membership-expired reminder: "会员已过期" (with the days when known),
// "现在续费畅享加速特权", the three benefits and "重新开通"; the close button
// under the card.
Item {
    id: root

    required property ReminderDialogController controller
    readonly property real cardWidth: Adapt.dialogWidth(290)
    readonly property var benefits: [
        { "icon": "ic_dialog_vip_traffic", "title": "无限流量" },
        { "icon": "ic_dialog_vip_devices", "title": "多设备支持" },
        { "icon": "ic_dialog_vip_not_ad", "title": "免广告" }
    ]

    objectName: "memberExpiredTipsDialog"
    implicitWidth: parent ? parent.width : Adapt.w(375)
    implicitHeight: content.height

    Column {
        id: content

        anchors.horizontalCenter: parent.horizontalCenter
        width: root.cardWidth

        Item {
            width: parent.width
            height: card.height + Adapt.w(20)

            Image {
                id: card

                y: Adapt.w(20)
                width: parent.width
                height: width * 250 / 290
                sourceSize: Qt.size(580, 500)
                source: "qrc:/assets/images/bg_dialog_member_expired.webp"

                Column {
                    x: Adapt.w(20)
                    y: Adapt.w(26)
                    width: parent.width - Adapt.w(40)
                    spacing: Adapt.h(10)

                    Row {
                        Text {
                            text: root.controller.title
                            color: "white"
                            font.family: AppFont.family
                            font.pixelSize: Adapt.sp(20)
                            font.weight: Font.DemiBold
                        }
                        Text {
                            objectName: "expiredDays"
                            visible: text !== ""
                            text: root.controller.number + root.controller.unit
                            color: "#FFFDD9A5"
                            font.family: AppFont.family
                            font.pixelSize: Adapt.sp(20)
                            font.weight: Font.DemiBold
                        }
                    }
                    Text {
                        text: "现在续费畅享加速特权"
                        color: "#FFBDBDBD"
                        font.family: AppFont.family
                        font.pixelSize: Adapt.sp(13)
                    }
                    Rectangle {
                        width: parent.width
                        height: Adapt.h(56)
                        radius: Adapt.w(10)
                        color: "#33FDD9A5"

                        Row {
                            anchors.centerIn: parent
                            spacing: Adapt.w(12)

                            Repeater {
                                model: root.benefits

                                delegate: Row {
                                    id: benefit

                                    required property var modelData

                                    spacing: Adapt.w(4)

                                    Image {
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: Adapt.w(18)
                                        height: Adapt.w(18)
                                        sourceSize: Qt.size(width * 2, height * 2)
                                        source: "qrc:/assets/svg/" + benefit.modelData.icon + ".svg"
                                    }
                                    Text {
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: benefit.modelData.title
                                        color: "#FFFDD9A5"
                                        font.family: AppFont.family
                                        font.pixelSize: Adapt.sp(12)
                                    }
                                }
                            }
                        }
                    }
                    VrelGestureDetector {
                        objectName: "confirm"
                        width: parent.width
                        height: Adapt.w(44)
                        onTapped: root.controller.tapConfirm()

                        Image {
                            anchors.fill: parent
                            sourceSize: Qt.size(500, 88)
                            source: "qrc:/assets/images/ic_dialog_member_expired_btn.webp"
                        }
                        Text {
                            anchors.centerIn: parent
                            text: root.controller.buttonText
                            color: "#FF4A2C0A"
                            font.family: AppFont.family
                            font.pixelSize: Adapt.sp(16)
                            font.weight: Font.DemiBold
                        }
                    }
                }
            }

            Image {
                anchors.right: parent.right
                anchors.rightMargin: Adapt.w(6)
                width: Adapt.w(84)
                height: Adapt.w(72)
                sourceSize: Qt.size(168, 144)
                source: "qrc:/assets/images/ic_dialog_member_expired_top.webp"
            }
        }

        DialogCloseBtn {
            objectName: "close"
            anchors.horizontalCenter: parent.horizontalCenter
            onTapped: root.controller.tapClose()
        }
    }
}
