import QtQuick
import QtQuick.Controls.Basic

// A picture from an address, as large as the window, with a red close button
// at the top end corner; a tap outside does not close it. While the picture
// cannot be loaded it shows a red error icon over the error text.
Popup {
    id: root

    property string address
    property string errorText: "Image could not be loaded"

    function show(url) {
        address = url;
        open();
    }

    objectName: "imagePreviewDialog"
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    closePolicy: Popup.NoAutoClose
    padding: 0
    background: Rectangle {
        radius: 12
        color: "white"
    }

    contentItem: Item {
        Image {
            id: picture

            objectName: "previewImage"
            anchors.fill: parent
            anchors.margins: 16
            source: root.opened || root.visible ? root.address : ""
            fillMode: Image.PreserveAspectFit
            asynchronous: true
        }
        Column {
            objectName: "previewError"
            anchors.centerIn: parent
            spacing: 8
            visible: picture.status === Image.Error

            KetraIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 48
                height: 48
                name: "error"
                color: "#FFF44336"
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: root.errorText
                color: "#FFF44336"
                font.pixelSize: 14
            }
        }
        Rectangle {
            objectName: "previewClose"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 8
            width: 36
            height: 36
            radius: 18
            color: "#FFF44336"

            KetraIcon {
                anchors.centerIn: parent
                name: "close"
                color: "white"
            }
            MouseArea {
                anchors.fill: parent
                onClicked: root.close()
            }
        }
    }
}
