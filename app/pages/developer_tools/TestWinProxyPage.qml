import QtQuick
import QtQuick.Controls.Basic
import Vrel

// The proxy test page: the status line and the two buttons, centred.
CommonAppBar {
    id: root

    required property TestWinProxyPageController controller

    objectName: "testWinProxyPage"
    title: "代理设置"
    backgroundColor: "white"

    Column {
        anchors.centerIn: parent
        spacing: 16

        Text {
            objectName: "proxyStatus"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "状态: " + root.controller.status
            color: "#FF1A1A1A"
            font.family: AppFont.family
            font.pixelSize: 16
        }
        Button {
            objectName: "connectProxy"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "连接代理"
            onClicked: root.controller.tapConnect()
        }
        Button {
            objectName: "disconnectProxy"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "断开代理"
            onClicked: root.controller.tapDisconnect()
        }
    }

    LogShareOverlay {
        host: root.controller.shareHost
    }
}
