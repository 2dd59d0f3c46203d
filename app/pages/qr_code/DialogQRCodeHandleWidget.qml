import QtQuick
import Vrel

// The QR dialog: a white card with, by kind, the title, the QR code or the
// embedded payment page and the subtitle, or only the embedded login page;
// the close button 19 below the card.
Item {
    id: root

    required property DialogQRCodeHandleController controller

    objectName: "qrCodeDialog"
    implicitHeight: card.height + Adapt.h(19) + close.implicitHeight - Adapt.w(15)

    Rectangle {
        id: card

        x: Adapt.w(32)
        width: root.width - 2 * Adapt.w(32)
        height: column.implicitHeight + Adapt.h(32) + Adapt.h(18)
        radius: 16
        color: "white"

        // Taps on the card stay on the card.
        MouseArea { anchors.fill: parent }

        Column {
            id: column

            y: Adapt.h(32)
            width: parent.width

            Text {
                objectName: "title"
                visible: root.controller.showsHeading
                width: parent.width - 2 * Adapt.w(16)
                anchors.horizontalCenter: parent.horizontalCenter
                bottomPadding: Adapt.h(23)
                text: root.controller.title
                textFormat: Text.PlainText
                color: "black"
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(18)
                font.weight: Font.DemiBold
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }

            QrCodeView {
                objectName: "qrCode"
                visible: root.controller.showsQrCode
                anchors.horizontalCenter: parent.horizontalCenter
                width: Adapt.w(200)
                height: Adapt.w(200)
                text: visible ? root.controller.url : ""
                Accessible.role: Accessible.Graphic
                Accessible.name: "qr code"
            }

            Loader {
                id: browser

                objectName: "browserLoader"
                visible: root.controller.browserSource.toString() !== ""
                active: visible
                anchors.horizontalCenter: parent.horizontalCenter
                width: root.controller.browserSize.width
                height: root.controller.browserSize.height
                Component.onCompleted: {
                    if (active)
                        setSource(root.controller.browserSource, { controller: root.controller.browser })
                }
            }

            Text {
                objectName: "subtitle"
                visible: root.controller.showsHeading
                width: parent.width - 2 * Adapt.w(16)
                anchors.horizontalCenter: parent.horizontalCenter
                topPadding: Adapt.h(21)
                text: root.controller.subtitle
                textFormat: Text.PlainText
                color: "#FF666666"
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(12)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
        }
    }

    DialogCloseBtn {
        id: close

        objectName: "closeButton"
        anchors.horizontalCenter: parent.horizontalCenter
        y: card.height + Adapt.h(19) - Adapt.w(15)
        onTapped: root.controller.tapClose()
    }
}
