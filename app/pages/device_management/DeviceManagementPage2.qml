import QtQuick
import Vrel

// One answer of the device management FAQ: the question, then the answer.
CommonAppBar {
    id: root

    property string questionTitle
    property string questionContent

    objectName: "deviceManagementPage2"
    title: "设备管理"
    backgroundColor: "#FF111111"

    Flickable {
        anchors.fill: parent
        contentHeight: answer.implicitHeight + 2 * Adapt.h(16)
        clip: true

        Column {
            id: answer

            x: Adapt.w(16)
            y: Adapt.h(16)
            width: parent.width - 2 * Adapt.w(16)
            spacing: Adapt.h(12)

            Text {
                objectName: "questionTitle"
                width: parent.width
                text: root.questionTitle
                color: "#FF30D876"
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(17)
                font.weight: Font.Medium
            }
            Text {
                objectName: "questionContent"
                width: parent.width
                text: root.questionContent
                color: "white"
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
                lineHeight: 1.5
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(14)
            }
        }
    }
}
