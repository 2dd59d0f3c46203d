import QtQuick
import Vrel

// The IP-ownership choice: the dedicated section, the automatic card and the
// region list. Both lists come from the controller and are empty.
CommonAppBar {
    id: root

    required property RouteSelectionController controller

    title: "IP归属选择"
    backgroundColor: "#FF111111"
    backGuard: root.controller.backGuard

    Flickable {
        anchors.fill: parent
        contentHeight: column.height
        clip: true

        Column {
            id: column

            x: Adapt.w(16)
            width: parent.width - 2 * Adapt.w(16)
            spacing: Adapt.h(12)

            // The dedicated section.
            Column {
                objectName: "pro_routes"
                width: parent.width
                spacing: Adapt.h(8)

                Repeater {
                    model: root.controller.proRoutes
                    delegate: Item { width: 0; height: 0 }
                }

                Text {
                    width: parent.width
                    text: "注：若您选择其他地区的IP，那么将会替换掉现有IP，请慎重选择"
                    wrapMode: Text.Wrap
                    color: "#FF8A8A8A"
                    font.family: AppFont.family
                    font.pixelSize: Adapt.sp(12)
                }
            }

            // The automatic card.
            Rectangle {
                objectName: "autoCard"
                width: parent.width
                height: Adapt.h(64)
                radius: Adapt.w(10)
                color: "#FF1C1C1C"
                border.width: 1
                border.color: root.controller.autoSelected ? "#FF3CE08A" : "#FF2A2A2A"

                Image {
                    id: autoIcon

                    x: Adapt.w(12)
                    anchors.verticalCenter: parent.verticalCenter
                    width: Adapt.w(36)
                    height: width
                    sourceSize: Qt.size(72, 72)
                    fillMode: Image.PreserveAspectFit
                    source: root.controller.autoImage
                }

                Text {
                    anchors.left: autoIcon.right
                    anchors.leftMargin: Adapt.w(10)
                    anchors.verticalCenter: parent.verticalCenter
                    text: "自动选择最佳路线"
                    color: "white"
                    font.family: AppFont.family
                    font.pixelSize: Adapt.sp(15)
                }

                Image {
                    objectName: "autoMark"
                    anchors.right: parent.right
                    anchors.rightMargin: Adapt.w(12)
                    anchors.verticalCenter: parent.verticalCenter
                    width: Adapt.w(20)
                    height: width
                    sourceSize: Qt.size(40, 40)
                    source: root.controller.autoSelected ? root.controller.selectedIcon
                                                         : root.controller.unselectedIcon
                }

                TapHandler { onTapped: root.controller.selectAutoRoute() }
            }

            Text {
                text: "选择IP归属"
                color: "white"
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(15)
                font.weight: Font.Medium
            }

            // The region list.
            Column {
                objectName: "routes_list"
                width: parent.width

                Repeater {
                    model: root.controller.routes
                    delegate: Item { width: 0; height: 0 }
                }
            }
        }
    }
}
