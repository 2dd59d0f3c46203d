import QtQuick
import Vrel

// The line picker sheet: 55% of the window high, its title, the lines (the
// first marked "最优线路", the chosen one with the selected mark) under the
// loading view, and the close icon.
Rectangle {
    id: root

    required property LinePickerController controller

    objectName: "lineSheet"
    // A share of the window, not of the overlay slot that follows this height.
    implicitHeight: UIAdapter.screenHeight * 0.55 + UIAdapter.safeBottom
    color: "#FF1A1A1E"
    radius: Adapt.w(16)

    // Square bottom corners under the rounded top.
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: parent.radius
        color: parent.color
    }

    // Taps on the sheet stay on the sheet.
    MouseArea { anchors.fill: parent }

    Text {
        id: title

        anchors.top: parent.top
        anchors.topMargin: Adapt.h(20)
        anchors.horizontalCenter: parent.horizontalCenter
        text: "线路选择"
        color: "white"
        font.family: AppFont.family
        font.pixelSize: Adapt.sp(18)
        font.weight: Font.Medium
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
        anchors.top: title.bottom
        anchors.topMargin: Adapt.h(16)
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: UIAdapter.safeBottom

        ListView {
            objectName: "lineList"
            anchors.fill: parent
            anchors.leftMargin: Adapt.w(16)
            anchors.rightMargin: Adapt.w(16)
            clip: true
            spacing: Adapt.h(10)
            model: root.controller.lines

            delegate: VrelGestureDetector {
                id: row

                required property int index
                required property string region
                required property string regionImage
                required property bool best
                required property var sortId

                objectName: "lineRow" + index
                width: ListView.view.width
                height: Adapt.h(60)
                onTapped: root.controller.tapLine(row.index)

                Rectangle {
                    anchors.fill: parent
                    radius: Adapt.w(10)
                    color: "#FF26262B"

                    Row {
                        anchors.left: parent.left
                        anchors.leftMargin: Adapt.w(14)
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: Adapt.w(10)

                        CircleNetworkImage {
                            anchors.verticalCenter: parent.verticalCenter
                            width: Adapt.w(36)
                            height: Adapt.w(36)
                            source: row.regionImage
                        }

                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: row.region
                            color: "white"
                            font.family: AppFont.family
                            font.pixelSize: Adapt.sp(14)
                        }

                        Rectangle {
                            objectName: "bestTag"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: row.best
                            width: bestText.implicitWidth + Adapt.w(10)
                            height: Adapt.h(18)
                            radius: height / 2
                            color: "#3330D876"

                            Text {
                                id: bestText

                                anchors.centerIn: parent
                                text: "最优线路"
                                color: "#FF30D876"
                                font.family: AppFont.family
                                font.pixelSize: Adapt.sp(10)
                            }

                            // The tag keeps its taps.
                            MouseArea { anchors.fill: parent }
                        }
                    }

                    Image {
                        objectName: "mark"
                        anchors.right: parent.right
                        anchors.rightMargin: Adapt.w(14)
                        anchors.verticalCenter: parent.verticalCenter
                        width: Adapt.w(20)
                        height: Adapt.w(20)
                        source: row.sortId === root.controller.markedSortId ? "qrc:/assets/svg/icon_membership_pay_select.svg"
                                                       : "qrc:/assets/svg/icon_membership_pay_noselect.svg"
                        sourceSize: Qt.size(width * 2, height * 2)
                    }
                }
            }
        }

        LoadingWidget {
            objectName: "loading"
            anchors.fill: parent
            visible: !LoadingStateInfo.isSuccess(root.controller.state)
            loadingText: "线路加载中"
            loadingState: root.controller.state
            retry: root.controller.retry
        }
    }
}
