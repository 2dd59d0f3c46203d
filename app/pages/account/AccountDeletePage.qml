import QtQuick
import Vrel

// The account deletion screen: the terms, then the "删除账号" button.
CommonAppBar {
    id: root

    objectName: "accountDeletePage"
    title: "删除账号确认书"
    backgroundColor: "#FF111111"

    required property AccountDeleteActions controller

    Flickable {
        id: terms

        x: Adapt.w(16)
        width: parent.width - 2 * Adapt.w(16)
        height: parent.height - button.height - Adapt.h(10) - Adapt.h(40)
        contentHeight: termsText.implicitHeight + Adapt.h(16)
        clip: true

        Text {
            id: termsText

            objectName: "termsText"
            y: Adapt.h(16)
            width: parent.width
            text: root.controller.termsText
            color: "white"
            wrapMode: Text.Wrap
            lineHeight: 1.4
            font.family: AppFont.family
            font.pixelSize: Adapt.sp(14)
        }
    }

    QuickButton {
        id: button

        objectName: "deleteButton"
        x: Adapt.w(16)
        y: terms.height + Adapt.h(10)
        width: parent.width - 2 * Adapt.w(16)
        title: "删除账号"
        isBold: true
        onTapped: root.controller.onDeleteAccount()
    }
}
