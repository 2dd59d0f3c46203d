import QtQuick
import Vrel

// The membership store: the tab page of the main shell and the pushed page
// "/membership". Under the bar the pinned header with the user's membership,
// the scrolling body with the packages, and the buy bar floating at the
// bottom. Everything shown and every decision is the controller's.
CommonAppBar {
    id: root

    required property MembershipController controller

    readonly property var header: root.controller.header
    readonly property color gold: "#FFFDD9A5"
    readonly property color darkGold: "#FFD9A35B"

    objectName: root.controller.isJump ? "membershipPageSecondary" : "membershipPage"
    title: ""
    backgroundColor: "#FF111111"
    leadingWidth: root.controller.isJump ? -1 : Adapt.w(140)
    leadingElement: root.controller.isJump ? null : titlePicture
    titleElement: root.controller.isJump ? titlePicture : null
    // The pushed page leaves only through its guard; a back request is ignored.
    backGuard: root.controller.isJump ? root.controller.backGuard : null
    backLock: root.controller.isJump

    Component {
        id: titlePicture

        Image {
            objectName: "storeTitlePicture"
            x: root.controller.isJump ? 0 : Adapt.w(16)
            width: Adapt.w(104)
            height: Adapt.w(24)
            sourceSize: Qt.size(width * 2, height * 2)
            source: "qrc:/assets/svg/ic_membership_vip_title.svg"
        }
    }

    CommonLoadingView {
        objectName: "storeLoading"
        anchors.fill: parent
        loadingState: root.controller.loadingState
        retry: root.controller.retry
        name: "订阅信息"

        // The pinned header.
        VrelGestureDetector {
            id: headerBox

            objectName: "storeHeader"
            width: parent.width
            height: Adapt.h(root.header.height)
            onTapped: root.controller.tapHeader()

            AppHeaderView {
                id: head

                x: Adapt.w(16)
                anchors.verticalCenter: parent.verticalCenter
                avatarUrl: root.header.avatar
                isVip: root.header.member
                isLogin: root.header.isLogin
                boxHeight: 56
            }

            ShimmerBlock {
                objectName: "headerShimmer"
                anchors.left: head.right
                anchors.leftMargin: Adapt.w(10)
                anchors.verticalCenter: parent.verticalCenter
                visible: !root.header.loaded
                width: Adapt.w(160)
                height: Adapt.h(14)
            }

            Column {
                anchors.left: head.right
                anchors.leftMargin: Adapt.w(10)
                anchors.right: badge.left
                anchors.verticalCenter: parent.verticalCenter
                visible: root.header.loaded
                spacing: Adapt.h(8)

                Row {
                    Text {
                        objectName: "headerTitle"
                        text: root.header.title
                        textFormat: Text.PlainText
                        color: root.header.titleGold ? root.gold : "white"
                        font.family: AppFont.family
                        font.pixelSize: Adapt.sp(16)
                        font.weight: Font.Medium
                    }
                    Text {
                        objectName: "headerTitleTail"
                        visible: text !== ""
                        text: root.header.titleTail
                        textFormat: Text.PlainText
                        color: root.darkGold
                        font.family: AppFont.family
                        font.pixelSize: Adapt.sp(16)
                        font.weight: Font.Medium
                    }
                }
                Text {
                    objectName: "headerDescription"
                    width: parent.width
                    text: root.header.description
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: root.header.member ? "white" : "#FF8A8A8A"
                    font.family: AppFont.family
                    font.pixelSize: Adapt.sp(12)
                }
            }

            Image {
                id: badge

                objectName: "headerBadge"
                anchors.top: parent.top
                anchors.right: parent.right
                visible: root.header.badge !== ""
                width: visible ? Adapt.w(72) : 0
                height: Adapt.w(26)
                sourceSize: Qt.size(144, 52)
                source: root.header.badge
            }
        }

        Flickable {
            id: page

            objectName: "storeScroll"
            anchors.top: headerBox.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            contentHeight: body.height + buyBar.height + Adapt.h(24)
            clip: true

            Connections {
                target: root.controller

                function onScrollToStart() {
                    page.contentY = 0
                }
            }

            PackageWidget {
                id: body

                x: Adapt.w(16)
                width: page.width - 2 * Adapt.w(16)
                controller: root.controller
            }
        }

        // The buy bar over the bottom of the body: opaque, so that the notes
        // scrolling under it do not show through behind its texts.
        Rectangle {
            id: buyBar

            objectName: "buyBar"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: bar.implicitHeight + Adapt.h(20)
            color: "#FF111111"

            // As the bar was built: a member renews.
            property string buyText: ""

            Component.onCompleted: buyBar.buyText = root.controller.buyButtonText()

            Column {
                id: bar

                x: Adapt.w(16)
                y: Adapt.h(10)
                width: parent.width - 2 * Adapt.w(16)
                spacing: Adapt.h(8)

                VrelGestureDetector {
                    objectName: "payButton"
                    width: parent.width
                    height: Adapt.h(48)
                    onTapped: root.controller.tapPay()

                    Rectangle {
                        anchors.fill: parent
                        radius: height / 2
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0; color: "#FFFFE3B0" }
                            GradientStop { position: 1; color: "#FFF2B968" }
                        }

                        Text {
                            anchors.centerIn: parent
                            text: buyBar.buyText
                            color: "#FF4A2C0A"
                            font.family: AppFont.family
                            font.pixelSize: Adapt.sp(16)
                            font.weight: Font.DemiBold
                        }
                    }
                }

                // The agreement row: the links open their pages, the rest of
                // the row (the box included) ticks the box. The tap areas do
                // not overlap.
                Item {
                    objectName: "agreementRow"
                    width: parent.width
                    height: Adapt.h(20)

                    VrelGestureDetector {
                        anchors.left: parent.left
                        anchors.right: agreementLine.left
                        height: parent.height
                        onTapped: root.controller.agreementClick()
                    }
                    VrelGestureDetector {
                        anchors.left: agreementLine.right
                        anchors.right: parent.right
                        height: parent.height
                        onTapped: root.controller.agreementClick()
                    }

                    Row {
                        id: agreementLine

                        anchors.centerIn: parent
                        height: parent.height
                        spacing: 0

                        VrelGestureDetector {
                            objectName: "agreementTick"
                            width: readRow.implicitWidth
                            height: parent.height
                            onTapped: root.controller.agreementClick()

                            Row {
                                id: readRow

                                anchors.verticalCenter: parent.verticalCenter
                                spacing: Adapt.w(4)

                                Image {
                                    objectName: "agreementCheck"
                                    anchors.verticalCenter: parent.verticalCenter
                                    visible: root.controller.selectedIsSubscription
                                    width: Adapt.w(14)
                                    height: Adapt.w(14)
                                    sourceSize: Qt.size(width * 2, height * 2)
                                    source: root.controller.agreementChecked
                                            ? "qrc:/assets/svg/ic_membership_agreement_selected.svg"
                                            : "qrc:/assets/svg/ic_membership_agreement_unselected.svg"
                                }
                                Text {
                                    text: "开通前请阅读"
                                    color: "#FF8A8A8A"
                                    font.family: AppFont.family
                                    font.pixelSize: Adapt.sp(12)
                                }
                            }
                        }
                        VrelGestureDetector {
                            objectName: "membershipAgreementLink"
                            width: agreementText.implicitWidth
                            height: parent.height
                            onTapped: root.controller.navigateToMembershipAgreement()

                            Text {
                                id: agreementText

                                anchors.verticalCenter: parent.verticalCenter
                                text: "《会员协议》"
                                color: root.gold
                                font.family: AppFont.family
                                font.pixelSize: Adapt.sp(12)
                            }
                        }
                        VrelGestureDetector {
                            objectName: "autoRenewLink"
                            visible: root.controller.selectedIsSubscription
                            width: visible ? renewText.implicitWidth : 0
                            height: parent.height
                            onTapped: root.controller.navigateToAutoRenewAgreement()

                            Text {
                                id: renewText

                                anchors.verticalCenter: parent.verticalCenter
                                text: "《自动续费协议》"
                                color: root.gold
                                font.family: AppFont.family
                                font.pixelSize: Adapt.sp(12)
                            }
                        }
                    }
                }
            }
        }
    }

    Component.onDestruction: root.controller.pageRemoved()
}
