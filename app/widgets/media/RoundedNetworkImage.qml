import QtQuick

// A picture from a web address in a box with rounded corners (`radius`; half
// the box's side gives a circle): stretched over the box, or fitted whole
// inside it and centred (`fitWhole`). It is painted, not masked by a shader,
// so every renderer shows it, and it draws whenever the picture is there:
// fetched after the box was made, or already loaded when it was (a cache hit
// answers at once and tells nothing). While it loads the box is empty; when it
// fails, the error mark shows.
Item {
    id: root

    property url source
    property real radius: 0
    property bool fitWhole: false
    // The picture is drawn.
    readonly property bool shown: canvas.drawn
    readonly property bool failed: canvas.failed

    function load() {
        canvas.drawn = false
        canvas.failed = false
        if (root.source.toString() === "") {
            canvas.requestPaint()
            return
        }
        canvas.loadImage(root.source)
        canvas.settle()
    }

    onSourceChanged: load()
    Component.onCompleted: load()

    Canvas {
        id: canvas

        property bool drawn: false
        property bool failed: false
        readonly property real ratio: Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1

        // After a load: the picture is in, or it failed, or it is still on its
        // way (then imageLoaded comes).
        function settle() {
            if (isImageError(root.source))
                failed = true
            if (isImageLoaded(root.source) || failed)
                requestPaint()
        }

        anchors.fill: parent
        canvasSize: Qt.size(Math.max(1, Math.ceil(width * ratio)), Math.max(1, Math.ceil(height * ratio)))
        onImageLoaded: settle()
        onCanvasSizeChanged: requestPaint()

        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const ready = root.source.toString() !== "" && isImageLoaded(root.source)
            if (!ready || width <= 0 || height <= 0) {
                drawn = false
                return
            }
            ctx.scale(canvasSize.width / width, canvasSize.height / height)
            const r = Math.min(root.radius, width / 2, height / 2)
            ctx.beginPath()
            ctx.roundedRect(0, 0, width, height, r, r)
            ctx.closePath()
            ctx.clip()
            let w = width
            let h = height
            if (root.fitWhole) {
                // The loaded picture's own size (asked by its address as text).
                const picture = ctx.createImageData(root.source.toString())
                if (picture && picture.width > 0 && picture.height > 0) {
                    const scale = Math.min(width / picture.width, height / picture.height)
                    w = picture.width * scale
                    h = picture.height * scale
                }
            }
            ctx.drawImage(root.source, (width - w) / 2, (height - h) / 2, w, h)
            drawn = true
        }
    }

    MediaErrorMark {
        anchors.fill: parent
        visible: canvas.failed
    }
}
