import QtQuick
import Vrel

// A settings-style row: title, optional value element, optional red dot and
// the right arrow; the whole row is tappable.
Item {
    id: root

    property string title
    property Component valueElement: null
    property bool redDot: false
    signal tapped()

    implicitWidth: parent ? parent.width : 0
    implicitHeight: Adapt.h(46)

    Row {
        anchors.fill: parent
        spacing: 0

        Text {
            width: parent.width - valueLoader.width - Adapt.w(6) - dot.width - arrow.width
            anchors.verticalCenter: parent.verticalCenter
            text: root.title
            color: "white"
            font.family: AppFont.family
            font.pixelSize: Adapt.sp(14)
            elide: Text.ElideRight
        }

        Loader {
            id: valueLoader

            anchors.verticalCenter: parent.verticalCenter
            active: root.valueElement !== null
            sourceComponent: root.valueElement
        }

        Item { width: Adapt.w(6); height: 1 }

        Item {
            id: dot

            visible: root.redDot
            width: root.redDot ? Adapt.w(8) + Adapt.w(3) : 0
            height: parent.height

            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: Adapt.w(8)
                height: Adapt.w(8)
                radius: width / 2
                color: "#FFD83030"
            }
        }

        Image {
            id: arrow

            anchors.verticalCenter: parent.verticalCenter
            width: Adapt.w(16)
            height: Adapt.w(16)
            sourceSize: Qt.size(width * 2, height * 2)
            source: "qrc:/assets/svg/icon_arrow_right.svg"
        }
    }

    TapHandler { onTapped: root.tapped() }
}
