import QtQuick
import Vrel

// The five-star prompt: the background picture with the title, the line and
// two buttons, "下次再说" and "给五星好评" (accent green, gold in the
// membership theme). No close button; only the two buttons close it.
Item {
    id: root

    required property StorePraiseController controller
    readonly property real sideMargin: UIAdapter.isLargeScreen ? Adapt.w(50) : Adapt.w(20)

    objectName: "storePraiseDialog"
    implicitWidth: parent ? parent.width : Adapt.w(375)
    implicitHeight: UIAdapter.isLargeScreen ? Adapt.h(300) : Adapt.h(270)

    Image {
        id: background

        x: root.sideMargin
        width: root.width - 2 * root.sideMargin
        height: root.implicitHeight
        source: "qrc:/assets/images/bg_dialog_store_praise.webp"
        fillMode: Image.Stretch

        Column {
            anchors.bottom: parent.bottom
            anchors.bottomMargin: Adapt.h(24)
            anchors.horizontalCenter: parent.horizontalCenter
            width: parent.width - Adapt.w(40)
            spacing: Adapt.h(10)

            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "期待您的五星好评"
                color: "white"
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(20)
                font.weight: Font.DemiBold
            }

            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "您的鼓励对我们真的很重要！"
                color: "#FFBDBDBD"
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(14)
            }

            Item { width: 1; height: Adapt.h(8) }

            Row {
                width: parent.width
                spacing: Adapt.w(12)

                DialogButton {
                    objectName: "later"
                    width: (parent.width - parent.spacing) / 2
                    height: Adapt.h(46)
                    label: "下次再说"
                    fill: "#FF2A2A2E"
                    labelColor: "white"
                    onTapped: root.controller.tapLater()
                }

                DialogButton {
                    objectName: "praise"
                    width: (parent.width - parent.spacing) / 2
                    height: Adapt.h(46)
                    label: "给五星好评"
                    fill: root.controller.palette.confirmBackground
                    labelColor: root.controller.palette.confirmText
                    onTapped: root.controller.tapPraise()
                }
            }
        }
    }
}
