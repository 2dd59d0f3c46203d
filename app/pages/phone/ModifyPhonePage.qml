import QtQuick
import QtQuick.Controls.Basic
import Vrel

// The first step of changing the number: the masked current number, the code
// field with its code button, the help link and "下一步" near the bottom.
CommonAppBar {
    id: root

    required property ModifyPhoneController controller

    readonly property color accent: "#FF30D876"
    readonly property color fieldColor: "#FF1E1E1E"

    objectName: "modifyPhonePage"
    title: "修改手机号"
    backgroundColor: "#FF111111"
    tapToUnfocus: true

    Item {
        x: Adapt.w(16)
        width: parent.width - 2 * Adapt.w(16)
        height: parent.height

        Column {
            width: parent.width
            y: Adapt.h(24)
            spacing: Adapt.h(16)

            Text {
                objectName: "phoneHeading"
                width: parent.width
                text: "请先验证你的手机号:" + root.controller.maskedPhone
                textFormat: Text.PlainText
                color: "white"
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(16)
                wrapMode: Text.Wrap
            }

            Rectangle {
                width: parent.width
                height: Adapt.h(48)
                radius: Adapt.w(10)
                color: root.fieldColor
                border.width: 1
                border.color: codeField.activeFocus ? root.accent : "transparent"

                TextField {
                    id: codeField

                    objectName: "codeField"
                    anchors.left: parent.left
                    anchors.leftMargin: Adapt.w(6)
                    anchors.right: codeButton.left
                    anchors.verticalCenter: parent.verticalCenter
                    placeholderText: "请输入验证码"
                    placeholderTextColor: "#FF6A6A6A"
                    color: "white"
                    background: null
                    font.family: AppFont.family
                    font.pixelSize: Adapt.sp(15)
                    maximumLength: 6
                    inputMethodHints: Qt.ImhDigitsOnly
                    validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
                    onTextEdited: root.controller.onCodeChanged(text)
                }
                Text {
                    id: codeButton

                    objectName: "codeButtonText"
                    anchors.right: parent.right
                    anchors.rightMargin: Adapt.w(14)
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.controller.codeButtonText
                    color: root.controller.canSendCode && !root.controller.isCountingDown ? root.accent : "#FF6B7A99"
                    font.family: AppFont.family
                    font.pixelSize: Adapt.sp(14)
                    TapHandler { onTapped: root.controller.tapGetCode() }
                }
            }

            VrelGestureDetector {
                anchors.right: parent.right
                width: helpText.implicitWidth
                height: helpText.implicitHeight
                onTapped: root.controller.onUnableReceiveVerificationCode()

                Text {
                    id: helpText

                    text: "收不到验证码？"
                    color: "#FFB0B0B0"
                    font.family: AppFont.family
                    font.pixelSize: Adapt.sp(13)
                }
            }
        }

        QuickButton {
            objectName: "nextButton"
            anchors.bottom: parent.bottom
            anchors.bottomMargin: Adapt.h(140)
            width: parent.width
            title: "下一步"
            isBold: true
            buttonColor: root.controller.canConfirm ? root.accent : "#FF1E5C36"
            onTapped: root.controller.tapConfirm()
        }
    }
}
