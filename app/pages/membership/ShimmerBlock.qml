import QtQuick

// A grey block with a highlight band that sweeps across it from left to
// right once every 1.5 s, endlessly: what the store shows while its packages
// load.
Rectangle {
    id: root

    objectName: "shimmer"
    color: "#FF262626"
    radius: Math.min(height / 2, 8)
    clip: true

    Rectangle {
        id: band

        width: root.width * 0.6
        height: root.height
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "#00FFFFFF" }
            GradientStop { position: 0.5; color: "#26FFFFFF" }
            GradientStop { position: 1; color: "#00FFFFFF" }
        }

        NumberAnimation on x {
            from: -band.width
            to: root.width
            duration: 1500
            loops: Animation.Infinite
            running: root.visible
        }
    }
}
