import QtQuick
import Vrel

// The close dialog's two choice rows: a 14-unit selection mark and the text.
// A tap selects the row.
Column {
    id: root

    required property ExitRadioController controller

    spacing: Adapt.h(14)
    topPadding: Adapt.h(4)
    bottomPadding: Adapt.h(4)

    Repeater {
        model: root.controller.labels

        Item {
            id: row

            required property int index
            required property string modelData
            readonly property bool selected: root.controller.selectedIndex === index

            width: root.width
            height: Math.max(mark.height, label.implicitHeight)

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: Adapt.w(8)

                Image {
                    id: mark

                    anchors.verticalCenter: parent.verticalCenter
                    width: Adapt.w(14)
                    height: Adapt.w(14)
                    sourceSize: Qt.size(width * 2, height * 2)
                    source: row.selected ? "qrc:/assets/svg/icon_membership_pay_select.svg"
                                         : "qrc:/assets/svg/icon_membership_pay_noselect.svg"
                }

                Text {
                    id: label

                    anchors.verticalCenter: parent.verticalCenter
                    text: row.modelData
                    color: row.selected ? "#FFFFFFFF" : "#FFB3B3B3"
                    font.family: AppFont.family
                    font.pixelSize: Adapt.sp(14)
                }
            }

            MouseArea {
                anchors.fill: parent
                onClicked: root.controller.select(row.index)
            }
        }
    }
}
