import QtQuick
import Vrel

// The dedicated exclusive lines of a membership level; the list comes from
// the controller and is empty.
CommonAppBar {
    id: root

    required property ProRouteController controller

    objectName: "pro_route"
    title: "IP归属选择"
    backgroundColor: "#FF111111"

    Column {
        x: Adapt.w(16)
        width: parent.width - 2 * Adapt.w(16)
        spacing: Adapt.h(12)

        Text {
            objectName: "heading"
            text: root.controller.heading
            color: "white"
            font.family: AppFont.family
            font.pixelSize: Adapt.sp(16)
            font.weight: Font.Medium
        }

        Column {
            objectName: "pro_route_list"
            width: parent.width

            Repeater {
                model: root.controller.routes
                delegate: Item { width: 0; height: 0 }
            }
        }
    }

    Component.onCompleted: root.controller.pageBuilt()
}
