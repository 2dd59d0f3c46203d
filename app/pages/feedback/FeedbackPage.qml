import QtQuick
import QtQuick.Controls
import Vrel

// The feedback form: the description with its counter, up to five pictures
// or videos, the contact and "提交". What is kept, sent and shown is the
// controller's.
CommonAppBar {
    id: root

    required property FeedbackController controller

    readonly property color accent: "#FF30D876"
    readonly property color field: "#FF1E1E20"
    readonly property color hint: Qt.rgba(1, 1, 1, 0.3)

    objectName: "feedbackPage"
    title: "意见反馈"
    backgroundColor: "#FF111111"
    backGuard: root.controller.backGuard
    tapToUnfocus: true

    component SectionHeader: Row {
        property string title
        property bool starred: false

        height: Adapt.h(22)
        spacing: Adapt.w(6)

        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 4
            height: 16
            radius: 2
            color: root.accent
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: parent.title
            color: "white"
            font.family: AppFont.family
            font.pixelSize: Adapt.sp(16)
            font.weight: Font.Medium
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            visible: parent.starred
            text: "*"
            color: "#FFFF4D4F"
            font.family: AppFont.family
            font.pixelSize: Adapt.sp(16)
        }
    }

    component Counter: Text {
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        color: root.hint
        font.family: AppFont.family
        font.pixelSize: Adapt.sp(13)
    }

    Flickable {
        anchors.fill: parent
        contentHeight: form.implicitHeight + Adapt.h(32)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: form

            x: Adapt.w(16)
            y: Adapt.h(16)
            width: parent.width - 2 * Adapt.w(16)

            Item {
                width: parent.width
                height: Adapt.h(22)

                SectionHeader {
                    title: "问题描述"
                    starred: true
                }
                Counter {
                    objectName: "contentCounter"
                    text: root.controller.contentLength + "/200"
                }
            }

            Item { width: 1; height: Adapt.h(14) }

            Rectangle {
                objectName: "contentField"
                width: parent.width
                height: Adapt.h(126)
                radius: 14
                color: root.field

                // A flickable, not a ScrollView, which would keep every wheel
                // turn from the page even while the text fits.
                Flickable {
                    objectName: "contentBox"
                    anchors.fill: parent
                    anchors.margins: Adapt.w(6)
                    clip: true

                    ScrollBar.vertical: ScrollBar {}

                    TextArea.flickable: TextArea {
                        id: contentInput

                        objectName: "contentInput"
                        color: "white"
                        wrapMode: TextEdit.Wrap
                        font.family: AppFont.family
                        font.pixelSize: Adapt.sp(14)
                        background: null
                        onTextChanged: root.controller.content = text
                        Component.onCompleted: text = root.controller.content

                        // The input shows what the form keeps.
                        Connections {
                            target: root.controller
                            function onContentChanged() {
                                if (contentInput.text !== root.controller.content)
                                    contentInput.text = root.controller.content
                            }
                        }

                        // The hint wraps over its lines; the toolkit's own
                        // placeholder keeps to one line and cuts it short.
                        Text {
                            objectName: "contentHint"
                            x: contentInput.leftPadding
                            y: contentInput.topPadding
                            width: contentInput.width - contentInput.leftPadding - contentInput.rightPadding
                            visible: contentInput.length === 0 && contentInput.preeditText === ""
                            text: "请详细描述您遇到的问题或建议，这样我们能更有效地为您提供帮助"
                            color: root.hint
                            wrapMode: Text.Wrap
                            font: contentInput.font
                        }
                    }
                }
            }

            Item { width: 1; height: Adapt.h(24) }

            Item {
                width: parent.width
                height: Adapt.h(22)

                SectionHeader { title: "上传图片/视频" }
                Counter {
                    objectName: "fileCounter"
                    text: root.controller.fileCount + "/5"
                }
            }

            Item { width: 1; height: Adapt.h(14) }

            ListView {
                objectName: "attachmentStrip"
                width: parent.width
                height: 92
                orientation: ListView.Horizontal
                spacing: 10
                clip: true
                model: root.controller.pickedFiles

                WheelScroll {}

                delegate: Item {
                    id: tile

                    required property var modelData
                    required property int index

                    objectName: "attachment-" + index
                    width: 92
                    height: 92

                    FeedbackMediaPreview {
                        anchors.fill: parent
                        anchors.margins: 2
                        path: tile.modelData.path
                        isImage: tile.modelData.isImage
                    }

                    Image {
                        objectName: "deleteBadge"
                        anchors.right: parent.right
                        anchors.top: parent.top
                        width: 20
                        height: 20
                        sourceSize: Qt.size(40, 40)
                        source: "qrc:/assets/svg/icon_feedback_del.svg"

                        TapHandler { onTapped: root.controller.removeFile(tile.index) }
                    }
                }

                footer: Item {
                    width: root.controller.canAddFile ? 92 + (root.controller.fileCount > 0 ? 10 : 0) : 0
                    height: 92
                    visible: root.controller.canAddFile

                    Rectangle {
                        objectName: "addTile"
                        anchors.right: parent.right
                        width: 92
                        height: 92
                        radius: 14
                        color: root.field

                        Image {
                            anchors.centerIn: parent
                            width: 32
                            height: 32
                            opacity: 0.3
                            sourceSize: Qt.size(64, 64)
                            source: "qrc:/assets/svg/icon_feedback_add.svg"
                        }

                        TapHandler { onTapped: root.controller.pickFiles() }
                    }
                }
            }

            Item { width: 1; height: Adapt.h(24) }

            SectionHeader { title: "联系方式" }

            Item { width: 1; height: Adapt.h(14) }

            Rectangle {
                width: parent.width
                height: Adapt.h(50)
                radius: 14
                color: root.field

                TextField {
                    id: contactInput

                    objectName: "contactInput"
                    anchors.fill: parent
                    anchors.leftMargin: Adapt.w(6)
                    anchors.rightMargin: Adapt.w(6)
                    placeholderText: "填写您常用的邮箱或手机号"
                    placeholderTextColor: root.hint
                    color: "white"
                    font.family: AppFont.family
                    font.pixelSize: Adapt.sp(14)
                    background: null
                    onTextChanged: root.controller.contact = text
                    Component.onCompleted: text = root.controller.contact

                    Connections {
                        target: root.controller
                        function onContactChanged() {
                            if (contactInput.text !== root.controller.contact)
                                contactInput.text = root.controller.contact
                        }
                    }
                }
            }

            Item { width: 1; height: Adapt.h(123) }

            QuickButton {
                objectName: "submitButton"
                width: parent.width
                buttonHeight: Adapt.h(44)
                borderRadius: 12
                title: "提交"
                isBold: true
                textColor: "#FF0A2E14"
                buttonColor: root.controller.canSubmit ? root.accent : Qt.rgba(0.19, 0.85, 0.46, 0.4)
                onTapped: {
                    root.forceActiveFocus()
                    root.controller.submit()
                }
            }
        }
    }
}
