import QtQuick
import Vrel

// A selector bar of the refund form: 51 units high, its text on one line
// (white with a value or while active, dimmed otherwise), a trailing icon,
// and a green border while active.
VrelGestureDetector {
    id: root

    property string text
    property bool hasValue: false
    property bool active: false
    property color normalBorder: "#FF3A3A3E"
    property string icon: "qrc:/assets/svg/ic_refund_arrow_right.svg"
    property int iconSize: 18
    property bool iconBright: false

    height: Adapt.h(51)

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: "#FF1E1E22"
        border.width: 1
        border.color: root.active ? "#FF33D972" : root.normalBorder
    }

    Text {
        anchors.left: parent.left
        anchors.leftMargin: Adapt.w(14)
        anchors.right: mark.left
        anchors.rightMargin: Adapt.w(8)
        anchors.verticalCenter: parent.verticalCenter
        text: root.text
        elide: Text.ElideRight
        maximumLineCount: 1
        textFormat: Text.PlainText
        color: root.hasValue || root.active ? "white" : Qt.rgba(1, 1, 1, 0.4)
        font.family: AppFont.family
        font.pixelSize: Adapt.sp(14)
    }

    Image {
        id: mark

        anchors.right: parent.right
        anchors.rightMargin: Adapt.w(14)
        anchors.verticalCenter: parent.verticalCenter
        width: Adapt.w(root.iconSize)
        height: Adapt.w(root.iconSize)
        opacity: root.iconBright ? 1 : 0.4
        sourceSize: Qt.size(width * 2, height * 2)
        source: root.icon
    }
}
