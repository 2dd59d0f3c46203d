import QtQuick
import Vrel

// The compact loading or retry panel of the pickers.
Rectangle {
    id: root

    property string loadingText
    property AsyncAction retry: null
    // A LoadingState value.
    property int loadingState: 0

    readonly property bool loading: LoadingStateInfo.isLoading(loadingState)
    readonly property bool failure: LoadingStateInfo.isFailure(loadingState)

    color: loading || failure ? "#FF2A2A2E" : "transparent"

    Column {
        anchors.centerIn: parent
        visible: root.loading
        spacing: 0

        LoadingAnimation { anchors.horizontalCenter: parent.horizontalCenter }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.loadingText
            color: "#FFB8C6E0"
            font.family: AppFont.family
            font.pixelSize: Adapt.sp(12)
        }
        Item { width: 1; height: Adapt.h(69) }
    }

    Column {
        anchors.centerIn: parent
        width: parent.width
        visible: root.failure
        spacing: 0

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            source: "qrc:/assets/svg/icon_error_retry.svg"
            width: Adapt.w(120)
            height: Adapt.w(120)
            sourceSize: Qt.size(width * 2, height * 2)
        }
        Item { width: 1; height: Adapt.h(15) }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.failure ? LoadingStateInfo.message(root.loadingState) : ""
            color: "white"
            font.family: AppFont.family
            font.pixelSize: Adapt.sp(16)
        }
        Item { width: 1; height: Adapt.h(40) }
        Rectangle {
            x: Adapt.w(45)
            width: parent.width - 2 * Adapt.w(45)
            height: Adapt.h(46)
            radius: height / 2
            color: "#FF30D876"

            Text {
                anchors.centerIn: parent
                text: "重试"
                color: "#FF0A2E14"
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(16)
                font.weight: Font.Medium
            }

            TapHandler {
                onTapped: {
                    if (root.retry)
                        root.retry.trigger()
                }
            }
        }
        Item { width: 1; height: Adapt.h(64) }
    }
}
