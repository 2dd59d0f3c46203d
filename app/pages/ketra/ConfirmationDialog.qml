import QtQuick
import QtQuick.Controls.Basic

// A yes-or-no question that a tap outside does not close: "NO" in black
// closes it with false, "YES" on red with true. `decided` tells the answer
// once the dialog closes.
Dialog {
    id: root

    property string message
    property string noText: "NO"
    property string yesText: "YES"
    property bool answer: false

    signal decided(bool yes)

    modal: true
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: parent
    width: parent ? Math.min(parent.width - 48, 320) : 320

    contentItem: Text {
        objectName: "confirmationMessage"
        text: root.message
        wrapMode: Text.Wrap
        font.pixelSize: 14
    }
    footer: Row {
        layoutDirection: Qt.RightToLeft
        spacing: 8
        padding: 8

        PrimaryButton {
            objectName: "confirmationYes"
            text: root.yesText
            backgroundColor: "#FFF44336"
            onClicked: {
                root.answer = true;
                root.close();
            }
        }
        SizeableTextButton {
            objectName: "confirmationNo"
            text: root.noText
            textColor: "black"
            textSize: 14
            onClicked: {
                root.answer = false;
                root.close();
            }
        }
    }
    onAboutToShow: answer = false
    onClosed: decided(answer)
}
