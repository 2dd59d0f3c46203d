import QtQuick
import Vrel

// The information card under the power button: the gift entry, the free-trial
// count-down, the membership tips or empty space, as the controller chooses.
Item {
    id: root

    required property HomeController controller
    readonly property int kind: controller.infoKind

    implicitWidth: parent ? parent.width : 0
    implicitHeight: kind === 1 ? Adapt.h(27) : Adapt.h(20)

    // Gift entry: the duration in green, the "点击领取" pill beside it.
    Item {
        objectName: "giftEntry"
        anchors.horizontalCenter: parent.horizontalCenter
        width: UIAdapter.isLargeScreen ? Adapt.w(174) : Adapt.w(320)
        height: Adapt.h(27)
        visible: root.kind === 1

        Text {
            objectName: "giftText"
            anchors.centerIn: parent
            text: root.kind === 1 ? root.controller.infoPrefix : ""
            color: "#FF30D876"
            font.family: AppFont.family
            font.pixelSize: Adapt.sp(14)
        }

        Rectangle {
            x: UIAdapter.isLargeScreen ? parent.width - width : parent.width / 2 + Adapt.w(55)
            anchors.verticalCenter: parent.verticalCenter
            width: claimRow.implicitWidth + Adapt.w(16)
            height: parent.height
            radius: height / 2
            color: "#FF30D876"

            Row {
                id: claimRow

                anchors.centerIn: parent
                spacing: Adapt.w(3)

                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Adapt.w(14)
                    height: Adapt.w(14)
                    source: "qrc:/assets/svg/ic_home_gift_claim.svg"
                    sourceSize: Qt.size(width * 2, height * 2)
                }

                Text {
                    text: "点击领取"
                    color: "white"
                    font.family: AppFont.family
                    font.pixelSize: Adapt.sp(12)
                }
            }

            TapHandler { onTapped: root.controller.tapGiftClaim() }
        }
    }

    // The count-down and the tips: a white part and a green part.
    Row {
        anchors.centerIn: parent
        visible: root.kind === 2 || root.kind === 3

        Text {
            objectName: "infoPrefix"
            text: root.kind >= 2 ? root.controller.infoPrefix : ""
            color: "white"
            font.family: AppFont.family
            font.pixelSize: Adapt.sp(15)
        }

        Text {
            objectName: "infoValue"
            text: root.kind >= 2 ? root.controller.infoValue : ""
            color: root.kind === 3 ? "#FF30D876" : "white"
            font.family: AppFont.family
            font.pixelSize: Adapt.sp(15)
        }
    }
}
