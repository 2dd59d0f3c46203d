import QtQuick
import QtQuick.Layouts

// One recorded exchange in the inspector's list: the status code on its
// status colour and, while nothing is selected, "DELETE" under it; the method
// on its colour with the selection box at the far end; the path, the base URL
// ("N/A" when empty) and the request time. A tap on the row opens it.
Item {
    id: root

    required property string requestTimeText
    required property string baseUrl
    required property string path
    required property string method
    required property color methodColor
    required property string statusCode
    required property color statusColor
    required property bool checked
    property bool showDelete: true
    property var texts: ({})

    // A tap on the row: the row's owner opens the record it shows.
    signal open()
    signal select(string requestTimeText)
    signal remove(string requestTimeText)

    implicitHeight: Math.max(left.implicitHeight, right.implicitHeight) + 16

    MouseArea {
        anchors.fill: parent
        onClicked: root.open()
    }

    Column {
        id: left

        anchors.left: parent.left
        anchors.leftMargin: 12
        y: 8
        width: 72
        spacing: 4

        Rectangle {
            objectName: "statusLabel"
            anchors.horizontalCenter: parent.horizontalCenter
            width: statusText.implicitWidth + 12
            height: statusText.implicitHeight + 6
            radius: 4
            color: root.statusColor

            Text {
                id: statusText

                anchors.centerIn: parent
                text: root.statusCode
                color: "white"
                font.pixelSize: 12
                font.bold: true
            }
        }
        SizeableTextButton {
            objectName: "rowDelete"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.showDelete
            height: 32
            text: root.texts["delete"] || ""
            textColor: "#FFF44336"
            onClicked: root.remove(root.requestTimeText)
        }
    }

    Column {
        id: right

        anchors.left: left.right
        anchors.leftMargin: 8
        anchors.right: parent.right
        anchors.rightMargin: 12
        y: 8
        spacing: 3

        Item {
            width: parent.width
            height: Math.max(methodLabel.height, box.height)

            Rectangle {
                id: methodLabel

                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                width: methodText.implicitWidth + 12
                height: methodText.implicitHeight + 6
                radius: 4
                color: root.methodColor

                Text {
                    id: methodText

                    anchors.centerIn: parent
                    text: root.method
                    color: "white"
                    font.pixelSize: 12
                    font.bold: true
                }
            }
            KetraCheckBox {
                id: box

                objectName: "rowCheck"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                checkState: root.checked ? Qt.Checked : Qt.Unchecked
                markColor: "#FF757575"
                fillColor: "#FF4CAF50"
                onTapped: root.select(root.requestTimeText)
            }
        }
        Text {
            width: parent.width
            text: root.path
            font.pixelSize: 14
            font.bold: true
            wrapMode: Text.WrapAnywhere
            horizontalAlignment: Text.AlignLeft
        }
        Text {
            width: parent.width
            text: root.baseUrl.length > 0 ? root.baseUrl : (root.texts.nA || "")
            color: "#FF757575"
            font.pixelSize: 12
            wrapMode: Text.WrapAnywhere
            horizontalAlignment: Text.AlignLeft
        }
        Text {
            width: parent.width
            text: root.requestTimeText
            color: "#FF757575"
            font.pixelSize: 12
            horizontalAlignment: Text.AlignLeft
        }
    }
}
