import QtQuick
import Vrel

// The bottom bar of the main tab shell: three tabs, each an icon over its
// label. The selected label is gold while the store tab is selected, green
// otherwise; a one-unit rule runs along the top. Taps have no highlight.
Rectangle {
    id: bar

    required property MainController controller

    readonly property var tabs: [
        { label: "加速",
          icon: "image://tint/FFF1F4F2/assets/svg/icon_tab_home_unselect.svg",
          selectedIcon: "qrc:/assets/svg/icon_tab_home_select.svg" },
        { label: "会员",
          icon: "image://tint/FFF1F4F2/assets/svg/icon_tab_member_unselect.svg",
          selectedIcon: "image://tint/FFF3B85D/assets/svg/icon_tab_member_select.svg" },
        { label: "我的",
          icon: "image://tint/FFF1F4F2/assets/svg/icon_tab_mine_unselect.svg",
          selectedIcon: "qrc:/assets/svg/icon_tab_mine_select.svg" }
    ]

    implicitHeight: Adapt.h(56)
    color: "#FF111111"

    Rectangle {
        id: rule

        width: parent.width
        height: Math.max(1, Adapt.h(1))
        color: "#FF202221"
    }

    Row {
        anchors.top: rule.bottom
        anchors.bottom: parent.bottom
        width: parent.width

        Repeater {
            model: bar.tabs

            delegate: Item {
                id: tab

                required property var modelData
                required property int index
                readonly property bool selected: bar.controller.selectedIndex === tab.index

                width: bar.width / bar.tabs.length
                height: parent.height

                Column {
                    anchors.centerIn: parent

                    Image {
                        anchors.horizontalCenter: parent.horizontalCenter
                        // Square in any window shape.
                        width: Math.min(Adapt.w(24), Adapt.h(24))
                        height: width
                        sourceSize: Qt.size(48, 48)
                        source: tab.selected ? tab.modelData.selectedIcon : tab.modelData.icon
                    }

                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: tab.modelData.label
                        color: !tab.selected ? "#FFF1F4F2"
                                             : (bar.controller.selectedIndex === 1 ? "#FFF3B85D" : "#FF30D876")
                        font.family: AppFont.family
                        font.pixelSize: Adapt.sp(12)
                        lineHeight: 2.0
                    }
                }

                TapHandler {
                    onTapped: bar.controller.tabTapped(tab.index)
                }
            }
        }
    }
}
