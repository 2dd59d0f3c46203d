import QtQuick
import Vrel

// The standard page frame: a 44-unit title bar (40 inside) with the back
// arrow or a leading element, the centred title and an action slot, over the
// page's body. Back handling is decided by BackGuardController.
//
// The title and the back arrow take `foregroundColor`: white on a dark
// background, near-black on a light one (`lightBar`), whichever reads better.
// A page's own leading and action pictures follow `lightBar` too.
Rectangle {
    id: root

    property string title
    property Component titleElement: null
    property color backgroundColor: "#FF111111"
    // The bar's height in design units.
    property real barDesignHeight: 44
    property Component leadingElement: null
    property real leadingWidth: -1
    property Component actionElement: null
    default property alias body: bodyHolder.data
    property var backAction: null
    property AsyncAction backGuard: null
    property bool backLock: false
    // Desktop windows have no on-screen keyboard to make room for.
    property bool resizeToAvoidBottomInset: true
    property bool tapToUnfocus: false

    readonly property alias guard: guard
    readonly property real barHeight: Adapt.h(barDesignHeight)
    // White reads worse than near-black on the background from a relative
    // luminance of about 0.2 on.
    readonly property bool lightBar: luminance(backgroundColor) > 0.2
    readonly property color foregroundColor: lightBar ? "#FF1A1A1A" : "white"

    // The relative luminance of an sRGB colour (0 black, 1 white).
    function luminance(c) {
        const linear = v => v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4);
        return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
    }

    color: backgroundColor

    BackGuardController {
        id: guard

        backGuard: root.backGuard
        backLock: root.backLock
        hasBackAction: root.backAction !== null
        onBackActionRequested: root.backAction()
    }

    Item {
        id: bar

        objectName: "appBar"
        width: parent.width
        height: root.barHeight

        Item {
            id: inner

            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            height: 40

            Item {
                id: leading

                objectName: "appBarLeading"
                width: root.leadingWidth >= 0 ? root.leadingWidth
                                              : (leadingLoader.active ? leadingLoader.width : arrow.width)
                height: parent.height

                Loader {
                    id: leadingLoader

                    anchors.verticalCenter: parent.verticalCenter
                    active: root.leadingElement !== null
                    sourceComponent: root.leadingElement
                }

                Item {
                    id: arrow

                    readonly property real side: Math.min(Adapt.w(20), 24)

                    visible: !leadingLoader.active
                    width: Adapt.w(2) + side + Adapt.w(10)
                    height: parent.height

                    Image {
                        x: Adapt.w(2)
                        anchors.verticalCenter: parent.verticalCenter
                        width: arrow.side
                        height: arrow.side
                        sourceSize: Qt.size(width * 2, height * 2)
                        source: root.lightBar ? "qrc:/assets/svg/icon_arrow_back_dark.svg"
                                              : "qrc:/assets/svg/icon_arrow_back.svg"
                    }

                    TapHandler { onTapped: guard.arrowTapped() }
                }
            }

            Loader {
                anchors.centerIn: parent
                active: root.titleElement !== null
                sourceComponent: root.titleElement
            }

            Text {
                objectName: "appBarTitle"
                anchors.centerIn: parent
                width: Math.max(0, parent.width - 2 * Math.max(leading.width, action.width))
                visible: root.titleElement === null
                text: root.title
                textFormat: Text.PlainText
                color: root.foregroundColor
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(18)
                font.weight: Font.Medium
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
            }

            Item {
                id: action

                objectName: "appBarAction"
                anchors.right: parent.right
                width: actionLoader.active ? actionLoader.width + Adapt.w(16) : 0
                height: parent.height

                Loader {
                    id: actionLoader

                    anchors.verticalCenter: parent.verticalCenter
                    active: root.actionElement !== null
                    sourceComponent: root.actionElement
                }
            }
        }
    }

    Item {
        id: bodyArea

        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        Item {
            id: bodyHolder
            anchors.fill: parent
        }

        // Taps anywhere in the body take the focus from an open text input.
        TapHandler {
            enabled: root.tapToUnfocus
            onTapped: unfocus.forceActiveFocus()
        }

        Item {
            id: unfocus
            focus: false
        }
    }

    Component.onCompleted: guard.attach(root)
}
