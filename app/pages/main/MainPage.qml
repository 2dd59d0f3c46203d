import QtQuick
import QtQuick.Layouts
import Vrel

// The main tab shell: the three tab pages, each kept once it has been built,
// above the bottom bar. A back request goes to the controller (the page is
// never popped).
Rectangle {
    id: root

    required property MainController controller

    color: "#FF111111"

    StackLayout {
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: bar.top
        currentIndex: root.controller.selectedIndex

        RouteAwareWidget {
            onPageVisible: root.controller.onTabVisibility(true)

            LazyTabItem {
                anchors.fill: parent
                controller: root.controller
                tabIndex: 0
            }
        }

        LazyTabItem {
            controller: root.controller
            tabIndex: 1
        }

        LazyTabItem {
            controller: root.controller
            tabIndex: 2
        }
    }

    MainTabBar {
        id: bar

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        controller: root.controller
    }

    Component.onCompleted: {
        root.controller.attach(root)
        root.controller.pageBuilt()
    }
}
