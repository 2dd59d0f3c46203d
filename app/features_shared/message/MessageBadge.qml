import QtQuick
import Vrel

// The unread mark of the message store: nothing while there is nothing
// unread; with `showCount` a red circle holding the count ("99+" from 100
// on), otherwise a red dot of 5 units.
Item {
    id: root

    property MessageState store: null
    property bool showCount: false

    readonly property bool shown: root.store !== null && (root.store.unreadCount !== 0 || root.store.hasDot)
    readonly property bool countForm: root.shown && root.showCount && root.store.unreadCount !== 0

    objectName: "messageBadge"
    visible: root.shown
    implicitWidth: !root.shown ? 0 : (root.countForm ? countCircle.width : Adapt.w(5))
    implicitHeight: !root.shown ? 0 : (root.countForm ? countCircle.height : Adapt.w(5))
    width: implicitWidth
    height: implicitHeight

    Rectangle {
        id: countCircle

        objectName: "badgeCount"
        visible: root.countForm
        width: Math.max(Adapt.w(16), countText.implicitWidth + 2 * Adapt.w(3))
        height: Adapt.w(16)
        radius: height / 2
        color: "#FFFF3B30"

        Text {
            id: countText

            anchors.centerIn: parent
            text: root.store !== null ? root.store.countText : ""
            color: "white"
            font.family: AppFont.family
            font.pixelSize: Adapt.sp(10)
            lineHeight: 1.0
        }
    }

    Rectangle {
        objectName: "badgeDot"
        visible: root.shown && !root.countForm
        width: Adapt.w(5)
        height: Adapt.w(5)
        radius: width / 2
        color: "#FFFF3B30"
    }
}
