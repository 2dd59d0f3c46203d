import QtQuick
import QtQuick.Controls
import Vrel

// The rating dialog: the rocket over a dark card with the connected minutes,
// the three moods, once one is chosen its reasons as chips and a text field,
// and "提交评价"; the round close button below the card. What is chosen and
// what a submission does are the controller's.
Item {
    id: root

    required property EvaluationController controller

    objectName: "evaluationDialog"
    implicitWidth: parent ? parent.width : Adapt.w(375)
    implicitHeight: content.implicitHeight

    // A tap outside the text field hides the keyboard.
    TapHandler { onTapped: root.forceActiveFocus() }

    Column {
        id: content

        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(root.width - Adapt.w(40), Adapt.w(335))
        spacing: 0

        Item {
            width: parent.width
            height: card.height + Adapt.h(40)

            Rectangle {
                id: card

                objectName: "evaluationCard"
                y: Adapt.h(40)
                width: parent.width
                // The column's padding makes the room for the rocket and the
                // margins, so the card always holds all of it.
                height: cardColumn.implicitHeight
                radius: Adapt.w(16)
                color: "#FF1C1C1E"

                Column {
                    id: cardColumn

                    // The parts' width inside the padding.
                    readonly property real inner: width - leftPadding - rightPadding

                    width: parent.width
                    topPadding: Adapt.h(56)
                    bottomPadding: Adapt.h(20)
                    leftPadding: Adapt.w(16)
                    rightPadding: Adapt.w(16)
                    spacing: Adapt.h(14)

                    Text {
                        objectName: "header"
                        anchors.horizontalCenter: parent.horizontalCenter
                        textFormat: Text.StyledText
                        text: "连续加速<font color=\"#30D876\">" + root.controller.minutes + "分钟</font>无卡顿"
                        color: "white"
                        font.family: AppFont.family
                        font.pixelSize: Adapt.sp(18)
                        font.weight: Font.DemiBold
                    }

                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "您的宝贵意见，是我们进步的动力"
                        color: "#FF8A8A8A"
                        font.family: AppFont.family
                        font.pixelSize: Adapt.sp(14)
                    }

                    Row {
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: Adapt.w(36)

                        Repeater {
                            model: root.controller.moods

                            Column {
                                required property int index
                                required property var modelData

                                objectName: "mood" + index
                                spacing: Adapt.h(6)

                                Image {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    width: Adapt.w(44)
                                    height: Adapt.w(44)
                                    source: parent.modelData.icon
                                    sourceSize: Qt.size(width * 2, height * 2)
                                }

                                Text {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    text: parent.modelData.label
                                    color: parent.modelData.selected ? "white" : "#FF8A8A8A"
                                    font.family: AppFont.family
                                    font.pixelSize: Adapt.sp(13)
                                }

                                TapHandler { onTapped: root.controller.chooseMood(parent.index) }
                            }
                        }
                    }

                    Flow {
                        objectName: "reasons"
                        visible: root.controller.expanded
                        width: parent.inner
                        spacing: Adapt.w(8)

                        Repeater {
                            model: root.controller.reasons

                            Rectangle {
                                required property var modelData

                                width: chip.implicitWidth + Adapt.w(24)
                                height: Adapt.h(30)
                                radius: height / 2
                                color: modelData.selected ? "#3330D876" : "transparent"
                                border.width: 1
                                border.color: modelData.selected ? "#FF30D876" : "#FF5A5A5E"

                                Text {
                                    id: chip

                                    anchors.centerIn: parent
                                    text: parent.modelData.text
                                    color: parent.modelData.selected ? "white" : "#FF8A8A8A"
                                    font.family: AppFont.family
                                    font.pixelSize: Adapt.sp(13)
                                }

                                TapHandler { onTapped: root.controller.toggleReason(parent.modelData.text) }
                            }
                        }
                    }

                    Rectangle {
                        visible: root.controller.expanded
                        width: parent.inner
                        height: Adapt.h(64)
                        radius: Adapt.w(8)
                        color: "#FF2A2A2E"

                        TextArea {
                            objectName: "suggestion"
                            anchors.fill: parent
                            anchors.margins: Adapt.w(4)
                            placeholderText: "其他建议与评价"
                            placeholderTextColor: "#FF6A6A6E"
                            color: "white"
                            wrapMode: TextEdit.Wrap
                            font.family: AppFont.family
                            font.pixelSize: Adapt.sp(14)
                            background: null
                            text: root.controller.content
                            onTextChanged: root.controller.content = text
                        }
                    }

                    QuickButton {
                        objectName: "submit"
                        visible: root.controller.expanded
                        width: parent.inner
                        title: "提交评价"
                        onTapped: {
                            root.forceActiveFocus();
                            root.controller.tapSubmit();
                        }
                    }
                }
            }

            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                width: Adapt.w(120)
                height: Adapt.w(90)
                source: "qrc:/assets/images/icon_evaluate_rocket.webp"
                fillMode: Image.PreserveAspectFit
            }
        }

        DialogCloseBtn {
            objectName: "closeButton"
            anchors.horizontalCenter: parent.horizontalCenter
            onTapped: root.controller.tapClose()
        }
    }
}
