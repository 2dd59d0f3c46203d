import QtQuick
import Vrel

// The first-run guide: three full-page pictures in a horizontal pager inside
// the guide area, loaded one after another, and the invisible tap zones over
// the buttons the pictures draw (the skip zone on the last page only). Where
// the area and the zones lie comes from the controller.
Item {
    id: root

    required property NewGuideController controller

    readonly property var geometry: controller.layout(width, height, 0)
    // Pictures load one after another: the next starts once the previous is in.
    property int loadedPages: 0

    objectName: "guide"

    Item {
        id: area

        x: root.geometry.area.x
        y: root.geometry.area.y
        width: root.geometry.area.width
        height: root.geometry.area.height

        ListView {
            id: pager

            objectName: "guidePager"
            anchors.fill: parent
            orientation: ListView.Horizontal
            snapMode: ListView.SnapOneItem
            boundsBehavior: Flickable.StopAtBounds
            cacheBuffer: width * 3
            clip: true
            interactive: !pageAnimation.running
            model: root.controller.pages

            delegate: Image {
                required property string modelData
                required property int index

                width: pager.width
                height: pager.height
                source: index <= root.loadedPages ? modelData : ""
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                cache: true
                onStatusChanged: {
                    if (status === Image.Ready || status === Image.Error)
                        root.loadedPages = Math.max(root.loadedPages, index + 1)
                }
            }

            onMovementEnded: root.controller.pageSettled(Math.round(contentX / Math.max(1, width)))

            WheelScroll {}
        }

        NumberAnimation {
            id: pageAnimation

            property int page: 0

            target: pager
            property: "contentX"
            duration: root.controller.pageAnimationMs
            easing.type: Easing.BezierSpline
            easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
            onFinished: root.controller.pageSettled(page)
        }

        Connections {
            target: root.controller
            function onPageRequested(index) {
                pageAnimation.page = index
                pageAnimation.to = index * pager.width
                pageAnimation.restart()
            }
        }
    }

    MouseArea {
        objectName: "guideBottomZone"
        x: root.geometry.bottomZone.x
        y: root.geometry.bottomZone.y
        width: root.geometry.bottomZone.width
        height: root.geometry.bottomZone.height
        onClicked: root.controller.tapBottom()
    }

    MouseArea {
        objectName: "guideSkipZone"
        visible: root.controller.skipVisible
        x: root.geometry.skipZone.x
        y: root.geometry.skipZone.y
        width: root.geometry.skipZone.width
        height: root.geometry.skipZone.height
        onClicked: root.controller.tapSkip()
    }
}
