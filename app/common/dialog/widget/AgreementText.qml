import QtQuick
import Vrel

// A paragraph of an agreement dialog; its links open the hosted agreement
// pages. The paragraph keeps its own height, whatever height it is given.
Item {
    id: root

    required property string html
    property int pixelSize: 14
    property color textColor: "#FFDADADA"
    property color linkTint: "#FF30D876"

    implicitHeight: label.implicitHeight

    Text {
        id: label

        width: root.width
        text: root.html
        textFormat: Text.StyledText
        wrapMode: Text.Wrap
        color: root.textColor
        linkColor: root.linkTint
        font.family: AppFont.family
        font.pixelSize: root.pixelSize

        onLinkActivated: link => AgreementLinks.open(link)

        HoverHandler {
            cursorShape: label.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
        }
    }
}
