import QtQuick
import Vrel

// The content notice before paying: "仅支持访问" "中国法律法规允许访问" "的内容"
// with the middle highlighted, "继续" under it and the close icon at the
// card's top right corner. The price is not shown.
Item {
    id: root

    required property PayConfirmController controller

    objectName: "payConfirmDialog"
    implicitWidth: parent ? parent.width : Adapt.w(375)
    implicitHeight: card.height

    Rectangle {
        id: card

        anchors.horizontalCenter: parent.horizontalCenter
        width: Adapt.dialogWidth(300)
        height: column.implicitHeight + Adapt.h(56)
        radius: Adapt.w(16)
        color: "#FF1F1F1F"

        Column {
            id: column

            anchors.centerIn: parent
            width: parent.width - Adapt.w(40)
            spacing: Adapt.h(24)

            Row {
                anchors.horizontalCenter: parent.horizontalCenter

                Text {
                    text: "仅支持访问"
                    color: root.controller.text
                    font.family: AppFont.family
                    font.pixelSize: Adapt.sp(15)
                }
                Text {
                    objectName: "payConfirmHighlight"
                    text: "中国法律法规允许访问"
                    color: root.controller.highlight
                    font.family: AppFont.family
                    font.pixelSize: Adapt.sp(15)
                    font.weight: Font.Medium
                }
                Text {
                    text: "的内容"
                    color: root.controller.text
                    font.family: AppFont.family
                    font.pixelSize: Adapt.sp(15)
                }
            }
            VrelGestureDetector {
                objectName: "continue"
                width: parent.width
                height: Adapt.h(44)
                onTapped: root.controller.tapContinue()

                Rectangle {
                    anchors.fill: parent
                    radius: height / 2
                    color: root.controller.button

                    Text {
                        anchors.centerIn: parent
                        text: "继续"
                        color: root.controller.buttonText
                        font.family: AppFont.family
                        font.pixelSize: Adapt.sp(16)
                        font.weight: Font.DemiBold
                    }
                }
            }
        }

        VrelGestureDetector {
            objectName: "close"
            anchors.top: parent.top
            anchors.right: parent.right
            width: Adapt.w(40)
            height: Adapt.w(40)
            onTapped: root.controller.tapClose()

            Image {
                anchors.centerIn: parent
                width: Adapt.w(20)
                height: Adapt.w(20)
                sourceSize: Qt.size(width * 2, height * 2)
                source: "qrc:/assets/svg/icon_bottom_dialog_close.svg"
            }
        }
    }
}
