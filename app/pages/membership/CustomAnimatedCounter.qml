import QtQuick
import Vrel

// The price-cut counter: "¥" and the price running from `begin` down to
// `end` (600 ms, linear, 300 ms after it is shown), once per package.
Row {
    id: root

    required property StorePromotions promotions
    required property int index
    property real begin: 0
    property real end: 0
    property bool started: false

    objectName: "priceCounter"

    PriceCutCounter {
        id: counter

        begin: root.begin
        end: root.end
    }

    NumberAnimation {
        id: run

        target: counter
        property: "progress"
        from: 0
        to: 1
        duration: 600
        easing.type: Easing.Linear
    }

    Timer {
        id: delay

        interval: 300
        onTriggered: {
            counter.restart()
            run.restart()
        }
    }

    onEndChanged: {
        if (root.started)
            delay.restart()
    }

    Component.onCompleted: {
        if (root.promotions.consumePriceCutAnimation(root.index))
            delay.start()
        else
            counter.showEnd()
        root.started = true
    }
    Component.onDestruction: {
        delay.stop()
        run.stop()
    }

    Text {
        anchors.baseline: number.baseline
        text: "¥"
        color: "#FFFDD9A5"
        font.family: AppFont.family
        font.pixelSize: Adapt.sp(14)
        font.weight: Font.DemiBold
    }
    Text {
        id: number

        objectName: "priceCounterNumber"
        text: counter.text
        color: "#FFFDD9A5"
        font.family: AppFont.family
        font.pixelSize: Adapt.sp(28)
        font.weight: Font.Bold
    }
}
