import QtQuick
import QtQuick.Controls.Basic
import Vrel

// The redemption screen: the code input, the button "兑换" (bright while there
// is input) and the notes. Everything else is the controller's.
CommonAppBar {
    id: root

    required property RedemptionCodeController controller

    objectName: "redemptionCodePage"
    title: "兑换码"
    backgroundColor: "#FF111111"
    tapToUnfocus: true

    Connections {
        target: root.controller
        function onUnfocusRequested() { codeField.focus = false }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: content.implicitHeight + Adapt.h(32)
        clip: true

        Column {
            id: content

            x: Adapt.w(16)
            y: Adapt.h(16)
            width: parent.width - 2 * Adapt.w(16)
            spacing: Adapt.h(20)

            Rectangle {
                width: parent.width
                height: inputColumn.implicitHeight + 2 * Adapt.h(16)
                radius: Adapt.w(12)
                color: "#FF1C1C1C"

                Column {
                    id: inputColumn

                    x: Adapt.w(16)
                    y: Adapt.h(16)
                    width: parent.width - 2 * Adapt.w(16)
                    spacing: Adapt.h(12)

                    Text {
                        text: "请输入兑换码"
                        color: "white"
                        font.family: AppFont.family
                        font.pixelSize: Adapt.sp(15)
                        font.weight: Font.Medium
                    }
                    TextField {
                        id: codeField

                        objectName: "codeField"
                        width: parent.width
                        height: Adapt.h(44)
                        horizontalAlignment: TextInput.AlignHCenter
                        placeholderText: "请输入兑换码"
                        placeholderTextColor: "#FF6A6A6A"
                        color: "white"
                        font.family: AppFont.family
                        font.pixelSize: Adapt.sp(15)
                        maximumLength: root.controller.maxLength
                        text: root.controller.code
                        onTextChanged: root.controller.onChange(text)
                        background: Rectangle {
                            radius: Adapt.w(8)
                            color: "#FF2A2A2A"
                            border.width: 1
                            border.color: codeField.activeFocus ? "#FF30D876" : "transparent"
                        }
                    }
                }
            }

            VrelGestureDetector {
                objectName: "redeemButton"
                width: parent.width
                height: Adapt.h(48)
                onTapped: root.controller.tapRedeem()

                Rectangle {
                    objectName: "redeemButtonFace"
                    anchors.fill: parent
                    radius: height / 2
                    color: root.controller.hasInput ? "#FF30D876" : "#FF135034"

                    Text {
                        anchors.centerIn: parent
                        text: "兑换"
                        color: root.controller.hasInput ? "#FF111111" : "#99FFFFFF"
                        font.family: AppFont.family
                        font.pixelSize: Adapt.sp(16)
                        font.weight: Font.Medium
                    }
                }
            }

            Column {
                width: parent.width
                spacing: Adapt.h(8)

                Text {
                    text: "兑换说明"
                    color: "white"
                    font.family: AppFont.family
                    font.pixelSize: Adapt.sp(15)
                    font.weight: Font.Medium
                }
                Text {
                    objectName: "redemptionNote"
                    width: parent.width
                    text: root.controller.note
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    lineHeight: 1.4
                    color: "#FF8A8A8A"
                    font.family: AppFont.family
                    font.pixelSize: Adapt.sp(13)
                }
            }
        }
    }
}
