import QtQuick
import Vrel

// The mode picker sheet: 34% of the window high, the title, the hint, the two
// mode items (or the loading view while they load or after a failure) and
// the close icon.
Rectangle {
    id: root

    required property ModePickerController controller

    objectName: "modeSheet"
    // A share of the window, not of the overlay slot that follows this height.
    implicitHeight: UIAdapter.screenHeight * 0.34 + UIAdapter.safeBottom
    color: "#FF1A1A1E"
    radius: Adapt.w(16)

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: parent.radius
        color: parent.color
    }

    MouseArea { anchors.fill: parent }

    Column {
        id: header

        anchors.top: parent.top
        anchors.topMargin: Adapt.h(20)
        width: parent.width
        spacing: Adapt.h(8)

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "加速模式"
            color: "white"
            font.family: AppFont.family
            font.pixelSize: Adapt.sp(18)
            font.weight: Font.DemiBold
        }

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "推荐智能模式，国内应用ip地址修改请选择全局模式"
            color: "#FF30D876"
            font.family: AppFont.family
            font.pixelSize: Adapt.sp(14)
        }
    }

    VrelGestureDetector {
        objectName: "closeIcon"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: Adapt.w(16)
        width: Adapt.w(24)
        height: Adapt.w(24)
        onTapped: root.controller.tapClose()

        Image {
            anchors.fill: parent
            source: "qrc:/assets/svg/icon_bottom_dialog_close.svg"
            sourceSize: Qt.size(width * 2, height * 2)
        }
    }

    Item {
        anchors.top: header.bottom
        anchors.topMargin: Adapt.h(16)
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: UIAdapter.safeBottom

        Flickable {
            anchors.fill: parent
            anchors.leftMargin: Adapt.w(16)
            anchors.rightMargin: Adapt.w(16)
            visible: LoadingStateInfo.isSuccess(root.controller.state)
            contentHeight: items.implicitHeight
            clip: true

            Column {
                id: items

                width: parent.width
                spacing: Adapt.h(12)

                Repeater {
                    model: root.controller.items

                    delegate: VrelGestureDetector {
                        id: item

                        required property var modelData

                        objectName: "modeItem" + modelData.mode
                        width: items.width
                        height: Adapt.h(72)
                        onTapped: root.controller.tapMode(item.modelData.mode)

                        Rectangle {
                            anchors.fill: parent
                            radius: Adapt.w(10)
                            color: "#FF26262B"

                            Column {
                                anchors.left: parent.left
                                anchors.leftMargin: Adapt.w(14)
                                anchors.right: mark.left
                                anchors.rightMargin: Adapt.w(10)
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: Adapt.h(4)

                                Row {
                                    spacing: Adapt.w(6)

                                    Text {
                                        objectName: "title"
                                        text: item.modelData.title
                                        color: "white"
                                        font.family: AppFont.family
                                        font.pixelSize: Adapt.sp(16)
                                        font.weight: Font.Medium
                                    }

                                    Rectangle {
                                        anchors.verticalCenter: parent.verticalCenter
                                        visible: item.modelData.recommend
                                        width: tag.implicitWidth + Adapt.w(8)
                                        height: Adapt.h(16)
                                        radius: Adapt.w(4)
                                        color: "#FFE5484D"

                                        Text {
                                            id: tag

                                            anchors.centerIn: parent
                                            text: "推荐"
                                            color: "white"
                                            font.family: AppFont.family
                                            font.pixelSize: Adapt.sp(10)
                                        }
                                    }
                                }

                                Text {
                                    objectName: "description"
                                    width: parent.width
                                    textFormat: Text.StyledText
                                    text: "<font color=\"#30D876\">" + item.modelData.green + "</font>"
                                          + item.modelData.white
                                    color: "white"
                                    font.family: AppFont.family
                                    font.pixelSize: Adapt.sp(13)
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                }
                            }

                            Image {
                                id: mark

                                objectName: "mark"
                                anchors.right: parent.right
                                anchors.rightMargin: Adapt.w(14)
                                anchors.verticalCenter: parent.verticalCenter
                                width: Adapt.w(20)
                                height: Adapt.w(20)
                                source: item.modelData.selected ? "qrc:/assets/svg/icon_membership_pay_select.svg"
                                                                : "qrc:/assets/svg/icon_membership_pay_noselect.svg"
                                sourceSize: Qt.size(width * 2, height * 2)
                            }
                        }
                    }
                }
            }
        }

        LoadingWidget {
            objectName: "loading"
            anchors.fill: parent
            visible: !LoadingStateInfo.isSuccess(root.controller.state)
            loadingText: "加载中"
            loadingState: root.controller.state
            retry: root.controller.retry
        }
    }
}
