import QtQuick
import Vrel

// The network path diagnosis: before and during a run the start ring (with
// the path diagram filling in while it runs); after a run the verdict, the
// path, the advice, the two stretches' results and "重新检测". Everything it
// shows comes from the controller.
CommonAppBar {
    id: root

    required property NetworkPathDiagnosisController controller

    readonly property real contentWidth: Math.min(width, 520)
    readonly property real s: Math.min(contentWidth / 375, 1.1)
    readonly property bool resultView: controller.showResult

    objectName: "networkPathDiagnosisPage"
    title: "网络检测"
    backgroundColor: "#FF0D1117"

    // A change of view starts the page afresh at the top.
    onResultViewChanged: scroller.contentY = 0

    component PathDiagram: Row {
        id: diagram

        property var parts: []
        property real s: 1

        Repeater {
            model: diagram.parts

            Loader {
                id: part

                required property var modelData

                width: modelData.kind === "node" ? 56 * diagram.s : (diagram.width - 3 * 56 * diagram.s) / 2
                sourceComponent: modelData.kind === "node" ? nodePart : segmentPart

                Component {
                    id: nodePart

                    NetworkPathNode {
                        name: part.modelData.name
                        picture: part.modelData.picture
                        s: diagram.s
                    }
                }
                Component {
                    id: segmentPart

                    NetworkPathSegment {
                        color: part.modelData.color
                        marker: part.modelData.marker
                        label: part.modelData.label
                        labelColor: part.modelData.labelColor
                        detecting: part.modelData.detecting
                        s: diagram.s
                    }
                }
            }
        }
    }

    Flickable {
        id: scroller

        anchors.fill: parent
        contentWidth: width
        contentHeight: content.height + 32 * root.s
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Item {
            id: content

            x: (scroller.width - root.contentWidth) / 2
            width: root.contentWidth
            height: root.resultView ? resultColumn.implicitHeight : detectionColumn.implicitHeight

            // ---- Before and during a run ----
            Column {
                id: detectionColumn

                objectName: "detectionView"
                visible: !root.resultView
                x: 16 * root.s
                y: 24 * root.s
                width: parent.width - 32 * root.s
                spacing: 24 * root.s

                Item {
                    width: parent.width
                    height: 84 * root.s

                    PathDiagram {
                        objectName: "runningDiagram"
                        width: parent.width
                        visible: root.controller.isDetecting
                        parts: root.controller.diagram
                        s: root.s
                    }
                }

                Item {
                    width: parent.width
                    height: 220 * root.s

                    Image {
                        anchors.centerIn: parent
                        width: 220 * root.s
                        height: width
                        sourceSize: Qt.size(440, 440)
                        source: "qrc:/assets/images/ic_net_start_btn.webp"
                    }

                    VrelGestureDetector {
                        id: startButton

                        objectName: "startButton"
                        // The square inside the ring's dark centre.
                        anchors.centerIn: parent
                        width: 106 * root.s
                        height: width
                        enabled: !root.controller.isDetecting
                        Accessible.role: root.controller.isDetecting ? Accessible.StaticText : Accessible.Button
                        Accessible.name: startText.text
                        Accessible.description: root.controller.canStartDetection ? "" : "不可用"
                        onTapped: root.controller.tapStart()

                        Text {
                            id: startText

                            objectName: "startText"
                            width: startButton.width
                            height: startButton.height
                            text: root.controller.isDetecting ? "检测中..." : "开始检测"
                            color: "#FF30D876"
                            font.family: AppFont.family
                            font.pixelSize: 22 * root.s
                            font.weight: Font.Medium
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                    }
                }

                Text {
                    objectName: "startHint"
                    width: parent.width
                    text: root.controller.isDetecting ? "请等待" : "检测约10秒"
                    color: "#FF8B949E"
                    font.family: AppFont.family
                    font.pixelSize: 13 * root.s
                    horizontalAlignment: Text.AlignHCenter
                }
            }

            // ---- After a run ----
            Column {
                id: resultColumn

                objectName: "resultView"
                visible: root.resultView
                x: 16 * root.s
                y: 20 * root.s
                width: parent.width - 32 * root.s
                spacing: 18 * root.s

                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 8 * root.s

                    Image {
                        objectName: "titleIcon"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 24 * root.s
                        height: width
                        sourceSize: Qt.size(40, 40)
                        source: "qrc:/assets/images/" + root.controller.titleIcon + ".webp"
                    }
                    Text {
                        objectName: "resultTitle"
                        text: root.controller.resultTitle
                        color: root.controller.hasCompleteResult ? "#FF30D876" : "#FFFF4D4F"
                        font.family: AppFont.family
                        font.pixelSize: 20 * root.s
                        font.weight: Font.Medium
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                }

                PathDiagram {
                    objectName: "resultDiagram"
                    width: parent.width
                    parts: root.controller.diagram
                    s: root.s
                }

                Rectangle {
                    objectName: "adviceBox"
                    width: parent.width
                    height: adviceColumn.implicitHeight + 28 * root.s
                    radius: 12 * root.s
                    color: "#FF1C1F23"

                    Column {
                        id: adviceColumn

                        x: 14 * root.s
                        y: 14 * root.s
                        width: parent.width - 28 * root.s
                        spacing: 8 * root.s

                        Row {
                            spacing: 8 * root.s

                            Image {
                                width: 22 * root.s
                                height: width
                                sourceSize: Qt.size(48, 48)
                                source: "qrc:/assets/images/ic_net_res_hint.webp"
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: "优化建议"
                                color: "white"
                                font.family: AppFont.family
                                font.pixelSize: 15 * root.s
                                font.weight: Font.Medium
                            }
                        }
                        Text {
                            objectName: "adviceText"

                            readonly property string plain: root.controller.adviceText

                            width: parent.width
                            wrapMode: Text.Wrap
                            textFormat: Text.RichText
                            text: root.controller.adviceRuns.map(run => run.highlight
                                ? "<span style=\"color:#30D876; font-weight:500\">" + run.text + "</span>"
                                : run.text).join("")
                            color: "#B3FFFFFF"
                            font.family: AppFont.family
                            font.pixelSize: 13 * root.s
                            lineHeight: 1.3
                            Accessible.name: plain
                        }
                    }
                }

                Row {
                    width: parent.width
                    spacing: 12 * root.s

                    Repeater {
                        model: root.controller.cards

                        NetworkPathResultCard {
                            required property var modelData

                            objectName: "resultCard"
                            width: (parent.width - 12 * root.s) / 2
                            card: modelData
                            s: root.s
                        }
                    }
                }

                VrelGestureDetector {
                    id: retryButton

                    objectName: "retryButton"
                    width: parent.width
                    height: 46 * root.s
                    Accessible.role: Accessible.Button
                    Accessible.name: "重新检测"
                    Accessible.description: root.controller.canStartDetection ? "" : "不可用"
                    onTapped: root.controller.tapStart()

                    Rectangle {
                        objectName: "retryFace"
                        width: retryButton.width
                        height: retryButton.height
                        radius: height / 2
                        color: root.controller.canStartDetection ? "#FF30D876" : "#FF135034"

                        Text {
                            anchors.centerIn: parent
                            text: "重新检测"
                            color: root.controller.canStartDetection ? "#FF0D1117" : "#80FFFFFF"
                            font.family: AppFont.family
                            font.pixelSize: 16 * root.s
                            font.weight: Font.Medium
                        }
                    }
                }

                Text {
                    objectName: "routeReason"
                    width: parent.width
                    visible: root.controller.routeUnavailableReason !== ""
                    text: root.controller.routeUnavailableReason
                    color: "#FFF59E0B"
                    font.family: AppFont.family
                    font.pixelSize: 12 * root.s
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                }

                Rectangle {
                    width: parent.width
                    height: noteColumn.implicitHeight + 28 * root.s
                    radius: 12 * root.s
                    color: "#FF161B22"

                    Column {
                        id: noteColumn

                        x: 14 * root.s
                        y: 14 * root.s
                        width: parent.width - 28 * root.s
                        spacing: 8 * root.s

                        Text {
                            text: "说明"
                            color: "white"
                            font.family: AppFont.family
                            font.pixelSize: 14 * root.s
                            font.weight: Font.Medium
                        }
                        Text {
                            objectName: "explanation"
                            width: parent.width
                            wrapMode: Text.Wrap
                            text: "网络延迟通常受传输距离的影响，距离越远，网速往往越慢，这是因为数据需要传输的路径更长。\n以美国、英国到国内为例，传输距离通常超过一万公里；而香港与国内的距离一般只有几百公里，最多约一千公里。\n因此，两者在网速上会存在明显差异。\n检测结果仅反映当前时刻、当前路径下的数据，不代表最终表现，建议结合实际体验综合判断。"
                            color: "#FF8B949E"
                            font.family: AppFont.family
                            font.pixelSize: 12 * root.s
                            lineHeight: 1.3
                        }
                    }
                }
            }
        }
    }
}
