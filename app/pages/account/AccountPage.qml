import QtQuick
import Vrel

// The account screen: the phone and WeChat rows with their binding state,
// and the entry to account deletion.
CommonAppBar {
    id: root

    required property AccountController controller

    objectName: "accountPage"
    title: "账号管理"
    backgroundColor: "#FF111111"

    component TrailingText: Text {
        color: "#FF8A8A8A"
        font.family: AppFont.family
        font.pixelSize: Adapt.sp(14)
    }

    Column {
        x: Adapt.w(16)
        y: Adapt.h(8)
        width: parent.width - 2 * Adapt.w(16)

        SimpleRowView {
            objectName: "phoneRow"
            width: parent.width
            title: "手机号"
            valueElement: TrailingText {
                objectName: "phoneText"
                text: root.controller.phoneText
            }
            onTapped: root.controller.onPhoneClick()
        }
        SimpleRowView {
            objectName: "wechatRow"
            width: parent.width
            title: "微信"
            valueElement: TrailingText {
                objectName: "wechatText"
                text: root.controller.wechatText
            }
            onTapped: root.controller.onWXin()
        }
        SimpleRowView {
            objectName: "deleteRow"
            width: parent.width
            title: "删除账号"
            onTapped: root.controller.onDeleteAccount()
        }
    }
}
