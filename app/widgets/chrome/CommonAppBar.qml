import QtQuick
import Vrel

// The standard page frame: a 44-unit title bar (40 inside) with the back
// arrow or a leading element, the centred title and an action slot, over the
// page's body. Back handling is decided by BackGuardController.
Rectangle {
    id: root

    property string title
    property Component titleElement: null
    property color backgroundColor: "#FF111111"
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
    readonly property real barHeight: Adapt.h(44)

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

        width: parent.width
        height: root.barHeight

        Item {
            id: inner

            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            height: 40

            Item {
                id: leading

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
                        source: "qrc:/assets/svg/icon_arrow_back.svg"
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
                anchors.centerIn: parent
                width: Math.max(0, parent.width - 2 * Math.max(leading.width, action.width))
                visible: root.titleElement === null
                text: root.title
                textFormat: Text.PlainText
                color: "white"
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(18)
                font.weight: Font.Medium
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
            }

            Item {
                id: action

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
