import QtQuick
import Vrel

// The user's head: a 48-unit circle with a 1-unit ring (gold for a member,
// else clear) and the crown over its top-right corner for a member, centred
// in a box of `height` units. A signed-in user's avatar is cut to the circle;
// a signed-in user without one has the normal head, a guest the no-login head.
Item {
    id: root

    property string avatarUrl: ""
    property bool isVip: false
    property bool isLogin: false
    // In design units.
    property real boxHeight: 72

    readonly property bool showsAvatar: root.avatarUrl !== "" && root.isLogin

    objectName: "appHeaderView"
    implicitWidth: Adapt.w(root.boxHeight)
    implicitHeight: Adapt.w(root.boxHeight)

    Rectangle {
        id: ring

        objectName: "headRing"
        anchors.centerIn: parent
        width: Adapt.w(48)
        height: width
        radius: width / 2
        color: "transparent"
        border.width: Adapt.w(1)
        border.color: root.isVip ? "#FFFDD9A5" : "transparent"

        CircleMediaView {
            objectName: "headAvatar"
            anchors.fill: parent
            anchors.margins: Adapt.w(1)
            visible: root.showsAvatar
            path: root.showsAvatar ? root.avatarUrl : ""
        }

        Image {
            objectName: "headPicture"
            anchors.fill: parent
            anchors.margins: Adapt.w(1)
            visible: !root.showsAvatar
            sourceSize: Qt.size(width * 2, height * 2)
            source: root.isLogin ? "qrc:/assets/svg/icon_mine_head_normal.svg"
                                 : "qrc:/assets/svg/icon_mine_head_no_login.svg"
        }
    }

    Image {
        objectName: "headCrown"
        visible: root.isVip
        width: Adapt.w(16)
        height: Adapt.w(16)
        x: ring.x + ring.width - width * 0.7
        y: ring.y - height * 0.3
        sourceSize: Qt.size(width * 2, height * 2)
        source: "qrc:/assets/svg/icon_mine_vector.svg"
    }
}
