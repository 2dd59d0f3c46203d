import QtQuick
import Vrel

// The member benefits as a table on large screens: "权益", the highlighted
// "会员" column (a third of the width) and "免费", a title row and four rows.
Rectangle {
    id: root

    readonly property var rows: ["不限时", "不限量", "免广告", "非法翻墙"]
    readonly property real rowHeight: height / 5

    objectName: "largeBenefits"
    radius: Adapt.w(12)
    color: "#FF1C1C1C"

    Rectangle {
        x: root.width / 3
        width: root.width / 3
        height: root.height
        radius: Adapt.w(12)
        color: "#FF3A2F1E"
        border.width: 1
        border.color: "#FFFDD9A5"
    }

    Repeater {
        model: 5

        delegate: Item {
            id: row

            required property int index

            y: row.index * root.rowHeight
            width: root.width
            height: root.rowHeight

            Repeater {
                model: 3

                delegate: Item {
                    id: cell

                    required property int index
                    readonly property bool title: row.index === 0
                    readonly property bool check: cell.index === 1 && row.index >= 1 && row.index <= 3

                    x: cell.index * root.width / 3
                    width: root.width / 3
                    height: row.height

                    Text {
                        anchors.centerIn: parent
                        visible: !cell.check
                        text: cell.title ? ["权益", "会员", "免费"][cell.index]
                                         : (cell.index === 0 ? root.rows[row.index - 1] : "X")
                        color: cell.index === 1 ? "#FFFDD9A5" : (cell.title ? "white" : "#FF8A8A8A")
                        font.family: AppFont.family
                        font.pixelSize: Adapt.sp(cell.title ? 14 : 12)
                        font.weight: cell.title ? Font.Medium : Font.Normal
                    }
                    // The check mark: one round stroke.
                    Canvas {
                        anchors.centerIn: parent
                        visible: cell.check
                        width: Adapt.w(16)
                        height: Adapt.w(16)
                        onPaint: {
                            const ctx = getContext("2d")
                            ctx.reset()
                            ctx.strokeStyle = "#FFFDD9A5"
                            ctx.lineWidth = Math.max(1.5, width * 0.14)
                            ctx.lineCap = "round"
                            ctx.lineJoin = "round"
                            ctx.beginPath()
                            ctx.moveTo(width * 0.08, height * 0.48)
                            ctx.lineTo(width * 0.38, height * 0.82)
                            ctx.lineTo(width * 0.92, height * 0.12)
                            ctx.stroke()
                        }
                    }
                }
            }
        }
    }
}
