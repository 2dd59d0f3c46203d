import QtQuick
import Vrel

// The home banners: a carousel 83 high with corners of 14, one banner per
// view, and its dots below. With two banners or more it wraps around, moves
// on by itself every 5 s with an 800 ms fast-out-slow-in animation while it
// is not touched and the window is in view, and shows the dots; with one it
// stands still. Exposures, taps and what plays are the carousel state's
// (BannerCarousel).
Column {
    id: root

    required property HomeController controller
    readonly property alias carousel: carouselState
    readonly property bool touching: view.dragging || press.active

    objectName: "bannerWidget"
    spacing: 0

    BannerCarousel {
        id: carouselState

        controller: root.controller
        banners: root.controller.bannerList
        Component.onCompleted: start()
    }

    // Moves to banner `index` the shorter way round, with the carousel's curve.
    function moveTo(index) {
        const count = carouselState.count;
        if (count < 2)
            return;
        let delta = ((count - index) % count) - view.offset;
        delta = ((delta % count) + count) % count;
        if (delta > count / 2)
            delta -= count;
        move.stop();
        move.from = view.offset;
        move.to = view.offset + delta;
        move.start();
    }

    Item {
        id: frame

        width: root.width
        height: Adapt.h(83)
        layer.enabled: true
        layer.effect: ShaderEffect {
            readonly property size itemSize: Qt.size(width, height)
            readonly property real radius: Adapt.w(14)

            fragmentShader: "qrc:/Vrel/shaders/rounded_mask.frag.qsb"
        }

        PathView {
            id: view

            objectName: "bannerPages"
            anchors.fill: parent
            model: carouselState.count
            interactive: carouselState.looping
            snapMode: PathView.SnapOneItem
            highlightRangeMode: PathView.StrictlyEnforceRange
            preferredHighlightBegin: 0.5
            preferredHighlightEnd: 0.5
            pathItemCount: Math.max(1, carouselState.count)
            path: Path {
                startX: view.width / 2 - view.count * view.width / 2
                startY: view.height / 2
                PathLine {
                    x: view.width / 2 + view.count * view.width / 2
                    y: view.height / 2
                }
            }

            onCurrentIndexChanged: carouselState.showPage(currentIndex)
            onMovementEnded: autoPlay.restart()

            WheelScroll {}

            delegate: Item {
                id: page

                required property int index
                readonly property var banner: carouselState.banners[index] ?? ({})

                width: view.width
                height: view.height

                NetworkImageView {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    height: Adapt.h(68)
                    source: page.banner.img ?? ""
                    fillMode: Image.PreserveAspectCrop
                }

                TapHandler {
                    onTapped: carouselState.tap(page.index)
                }
            }
        }

        // A finger or button held on the carousel pauses it.
        PointHandler {
            id: press
        }
    }

    NumberAnimation {
        id: move

        target: view
        property: "offset"
        duration: carouselState.moveDuration
        easing.type: Easing.BezierSpline
        easing.bezierCurve: [0.4, 0.0, 0.2, 1.0, 1.0, 1.0]
    }

    Timer {
        id: autoPlay

        objectName: "bannerAutoPlay"
        interval: carouselState.autoPlayInterval
        repeat: true
        running: carouselState.autoPlay && !root.touching && root.visible && root.controller.windowInView
        onTriggered: root.moveTo((carouselState.currentIndex + 1) % carouselState.count)
    }

    // The dots: 7 below the carousel, 4 apart; the current one 20 by 4 in the
    // accent green. Without dots 4 units of space.
    Item {
        width: root.width
        height: carouselState.showIndicator ? Adapt.h(7) + Adapt.h(4) : Adapt.h(4)

        Row {
            objectName: "bannerDots"
            visible: carouselState.showIndicator
            anchors.bottom: parent.bottom
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: Adapt.w(4)

            Repeater {
                model: carouselState.showIndicator ? carouselState.count : 0

                Rectangle {
                    required property int index

                    width: index === carouselState.currentIndex ? Adapt.w(20) : Adapt.w(4)
                    height: Adapt.w(4)
                    radius: Adapt.w(2)
                    color: index === carouselState.currentIndex ? "#FF30D876" : "white"

                    TapHandler {
                        onTapped: root.moveTo(parent.index)
                    }
                }
            }
        }
    }
}
