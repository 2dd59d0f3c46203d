import QtQuick
import Vrel

// The logout confirmation's three lines, centred in light grey, with
// "游客身份" and "不会丢失" in the accent green.
Item {
    id: root

    implicitHeight: label.implicitHeight

    Text {
        id: label

        objectName: "logoutNotice"
        width: root.width
        textFormat: Text.StyledText
        text: "1.退出登录后，将以<font color=\"#30D876\">游客身份</font>使用应用<br>"
              + "2.当前账号的会员权益和数据<font color=\"#30D876\">不会丢失</font><br>"
              + "3.可使用手机号/微信重新登录"
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        color: "#FFBDBDBD"
        lineHeight: 1.3
        font.family: AppFont.family
        font.pixelSize: 14
    }
}
