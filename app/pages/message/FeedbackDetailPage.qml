import QtQuick
import Vrel

// A fixed sample of a feedback with its reply, shown from the map `data`
// (problem_types, contact, images, reply_date, reply_content, title, date,
// description_content); it shows nothing of the service.
CommonAppBar {
    id: root

    required property var data

    readonly property color accent: "#FF30D876"
    readonly property color grey: "#FF8A8A8A"
    readonly property color card: "#FF1C1C1C"

    objectName: "feedbackDetailPage"
    title: "帮助与反馈"
    backgroundColor: "#FF111111"

    component SectionHeader: Item {
        property string title
        property string date

        width: parent.width
        height: Adapt.h(24)

        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: Adapt.w(4)
            height: Adapt.h(16)
            radius: Adapt.w(2)
            color: root.accent
        }
        Text {
            x: Adapt.w(10)
            anchors.verticalCenter: parent.verticalCenter
            text: parent.title
            color: "white"
            font.family: AppFont.family
            font.pixelSize: Adapt.sp(16)
            font.weight: Font.Medium
        }
        Text {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: parent.date
            color: root.grey
            font.family: AppFont.family
            font.pixelSize: Adapt.sp(12)
        }
    }

    component Label: Text {
        color: root.grey
        font.family: AppFont.family
        font.pixelSize: Adapt.sp(14)
    }

    Flickable {
        anchors.fill: parent
        contentHeight: body.implicitHeight + 2 * Adapt.h(16)
        clip: true

        Column {
            id: body

            x: Adapt.w(16)
            y: Adapt.h(16)
            width: parent.width - 2 * Adapt.w(16)
            spacing: Adapt.h(14)

            SectionHeader {
                title: root.data.title
                date: root.data.date
            }

            Rectangle {
                objectName: "feedbackCard"
                width: parent.width
                height: rows.implicitHeight + 2 * Adapt.h(14)
                radius: Adapt.w(12)
                color: root.card

                Column {
                    id: rows

                    x: Adapt.w(14)
                    y: Adapt.h(14)
                    width: parent.width - 2 * Adapt.w(14)
                    spacing: Adapt.h(12)

                    Row {
                        spacing: Adapt.w(8)
                        Label { text: "问题类型:" }
                        Repeater {
                            model: root.data.problem_types
                            Rectangle {
                                width: chip.implicitWidth + Adapt.w(12)
                                height: chip.implicitHeight + Adapt.h(4)
                                radius: height / 2
                                color: "#3330D876"
                                Text {
                                    id: chip
                                    anchors.centerIn: parent
                                    text: modelData
                                    color: root.accent
                                    font.family: AppFont.family
                                    font.pixelSize: Adapt.sp(12)
                                }
                            }
                        }
                    }
                    Label { text: "问题描述:" }
                    Text {
                        width: parent.width
                        text: root.data.description_content
                        color: "white"
                        wrapMode: Text.Wrap
                        font.family: AppFont.family
                        font.pixelSize: Adapt.sp(14)
                    }
                    Row {
                        spacing: Adapt.w(8)
                        Label { text: "联系方式:" }
                        Text {
                            text: root.data.contact
                            color: "white"
                            font.family: AppFont.family
                            font.pixelSize: Adapt.sp(14)
                        }
                    }
                    Label { text: "图片:" }
                    Row {
                        spacing: Adapt.w(8)
                        Repeater {
                            objectName: "imageTiles"
                            model: root.data.images
                            Rectangle {
                                width: Adapt.w(80)
                                height: Adapt.w(80)
                                radius: Adapt.w(8)
                                color: "#FF3A3A3A"
                            }
                        }
                    }
                }
            }

            SectionHeader {
                title: "回复"
                date: root.data.reply_date
            }

            Rectangle {
                objectName: "replyCard"
                width: parent.width
                height: reply.implicitHeight + 2 * Adapt.h(14)
                radius: Adapt.w(12)
                color: root.card

                Text {
                    id: reply

                    x: Adapt.w(14)
                    y: Adapt.h(14)
                    width: parent.width - 2 * Adapt.w(14)
                    text: root.data.reply_content
                    color: "white"
                    wrapMode: Text.Wrap
                    lineHeight: 1.6
                    font.family: AppFont.family
                    font.pixelSize: Adapt.sp(14)
                }
            }
        }
    }
}
