import QtQuick
import Vrel

// Draws the page's content and, over it, the layer of the shown loading
// state: loading animation, empty, failed or no network with a retry button.
// Each layer covers the whole page and takes every press and wheel turn that
// lands on it, so nothing of the hidden page reacts. RetryStateController
// decides what shows and when a retry may run.
Item {
    id: root

    // A layer's cover: every button, and the wheel.
    component Cover: MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onWheel: wheel => wheel.accepted = true
    }

    default property alias content: contentHolder.data
    // A LoadingState value.
    property int loadingState: 0
    property AsyncAction retry: null
    property color loadingColor: "transparent"
    property string name
    property bool noBottomSpace: false

    readonly property alias controller: controller

    RetryStateController {
        id: controller

        state: root.loadingState
        retry: root.retry
        name: root.name
    }

    Item {
        id: contentHolder
        anchors.fill: parent
    }

    Rectangle {
        anchors.fill: parent
        visible: controller.loadingShown
        color: "#D8000000"

        Cover {}

        LoadingAnimation {
            anchors.centerIn: parent
            color: root.loadingColor
        }
    }

    Rectangle {
        anchors.fill: parent
        visible: controller.noDataShown
        color: "#FF111111"

        Cover {}

        Column {
            anchors.centerIn: parent
            spacing: 0

            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                source: "qrc:/assets/svg/icon_error_center.svg"
                width: Adapt.w(120)
                height: Adapt.w(120)
                sourceSize: Qt.size(width * 2, height * 2)
            }
            Item { width: 1; height: Adapt.h(40) }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: controller.noDataText
                color: "white"
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(16)
            }
            Item { width: 1; height: root.noBottomSpace ? 0 : Adapt.h(175) }
        }
    }

    Rectangle {
        id: failure

        readonly property bool noNetwork: controller.noNetworkShown

        anchors.fill: parent
        visible: controller.failureShown
        color: "#FF111111"

        // A tap anywhere on the no-network layer starts a retry too.
        Cover {
            onClicked: mouse => {
                if (mouse.button === Qt.LeftButton && failure.noNetwork && controller.retryEnabled)
                    controller.retryTapped()
            }
        }

        Column {
            anchors.centerIn: parent
            spacing: 0

            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                source: failure.noNetwork ? "qrc:/assets/svg/icon_error_wifi.svg" : "qrc:/assets/svg/icon_error_retry.svg"
                width: Adapt.w(120)
                height: Adapt.w(120)
                sourceSize: Qt.size(width * 2, height * 2)
            }
            Item { width: 1; height: Adapt.h(20) }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: failure.noNetwork ? controller.noNetWorkText : controller.failedText
                color: "white"
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(16)
            }
            Item { width: 1; height: Adapt.h(40) }

            // Exclusive: a tap on it reaches neither the layer nor the page.
            VrelGestureDetector {
                objectName: "loadingRetry"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Adapt.w(135)
                height: Adapt.h(46)
                enabled: controller.retryEnabled
                exclusive: true
                onTapped: controller.retryTapped()

                Rectangle {
                    width: Adapt.w(135)
                    height: Adapt.h(46)
                    radius: height / 2
                    color: "#FF30D876"
                    opacity: controller.retrying ? 0.7 : 1

                    Row {
                        anchors.centerIn: parent
                        spacing: Adapt.w(8)

                        Spinner {
                            visible: controller.retrying
                            anchors.verticalCenter: parent.verticalCenter
                            width: 16
                            height: 16
                        }

                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: controller.retrying ? "正在重试…" : "重试"
                            color: "#FF0A2E14"
                            font.family: AppFont.family
                            font.pixelSize: Adapt.sp(16)
                            font.weight: Font.Medium
                        }
                    }
                }
            }
        }
    }
}
