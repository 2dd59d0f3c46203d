import QtQuick
import Vrel

// The store's body: the packages (a placeholder while they load), the
// payment tiles of the selected package, the member benefits, the note on
// what may be accessed and the purchase notes.
Column {
    id: root

    required property MembershipController controller
    readonly property color gold: "#FFFDD9A5"
    readonly property color card: "#FF1C1C1C"
    readonly property bool loaded: root.controller.cards.count > 0

    objectName: "packageWidget"
    spacing: Adapt.h(16)

    // The package area.
    Column {
        objectName: "packagePlaceholder"
        visible: !root.loaded
        width: parent.width
        spacing: Adapt.h(8)

        Row {
            spacing: Adapt.w(10)

            Repeater {
                model: 3

                ShimmerBlock {
                    width: Adapt.w(105)
                    height: Adapt.w(132)
                }
            }
        }
        ShimmerBlock {
            width: Adapt.w(200)
            height: Adapt.h(12)
        }
    }

    Loader {
        width: parent.width
        active: root.loaded
        visible: active
        sourceComponent: PackageContentLayout {
            width: root.width
            controller: root.controller
        }
    }

    // The payment tiles: one full width, or two to a row.
    Flow {
        objectName: "payTiles"
        width: parent.width
        spacing: Adapt.w(10)
        visible: root.controller.payTiles.length > 0

        Repeater {
            model: root.controller.payTiles

            delegate: VrelGestureDetector {
                id: tile

                required property var modelData

                objectName: "payTile-" + tile.modelData.id
                width: tile.modelData.fullWidth ? root.width : (root.width - Adapt.w(10)) / 2
                height: Adapt.h(48)
                onTapped: root.controller.selectPaymentMethod(tile.modelData.id)

                Rectangle {
                    anchors.fill: parent
                    radius: Adapt.w(10)
                    color: root.card
                    border.width: tile.modelData.selected ? 1 : 0
                    border.color: root.gold

                    Image {
                        id: payIcon

                        x: Adapt.w(12)
                        anchors.verticalCenter: parent.verticalCenter
                        width: Adapt.w(24)
                        height: Adapt.w(24)
                        sourceSize: Qt.size(96, 96)
                        source: tile.modelData.icon
                    }
                    Text {
                        anchors.left: payIcon.right
                        anchors.leftMargin: Adapt.w(8)
                        anchors.verticalCenter: parent.verticalCenter
                        text: tile.modelData.title
                        color: "white"
                        font.family: AppFont.family
                        font.pixelSize: Adapt.sp(14)
                    }
                    Image {
                        objectName: tile.modelData.selected ? "payMarkSelected" : "payMark"
                        anchors.right: parent.right
                        anchors.rightMargin: Adapt.w(12)
                        anchors.verticalCenter: parent.verticalCenter
                        width: Adapt.w(18)
                        height: Adapt.w(18)
                        sourceSize: Qt.size(width * 2, height * 2)
                        source: tile.modelData.selected ? "qrc:/assets/svg/icon_membership_pay_select.svg"
                                                        : "qrc:/assets/svg/icon_membership_pay_noselect.svg"
                    }
                }
            }
        }
    }

    // The member benefits: a picture, or the table on large screens.
    Item {
        width: parent.width
        height: width * 176 / 343

        Image {
            objectName: "benefitsPicture"
            anchors.fill: parent
            visible: !UIAdapter.isLargeScreen
            fillMode: Image.PreserveAspectFit
            sourceSize: Qt.size(686, 352)
            source: "qrc:/assets/images/img_membership_benefits.webp"
        }
        LargeScreenBenefitsCard {
            anchors.fill: parent
            visible: UIAdapter.isLargeScreen
        }
    }

    // What may be accessed.
    VrelGestureDetector {
        objectName: "contentNotice"
        width: parent.width
        height: Adapt.h(56)
        onTapped: root.controller.navigateToAccelerationContentInfo()

        Rectangle {
            anchors.fill: parent
            radius: Adapt.w(10)
            color: root.card

            Image {
                id: noticeIcon

                x: Adapt.w(12)
                anchors.verticalCenter: parent.verticalCenter
                width: Adapt.w(28)
                height: Adapt.w(28)
                sourceSize: Qt.size(width * 2, height * 2)
                source: "qrc:/assets/svg/ic_membership_acceleration_notice.svg"
            }
            Column {
                anchors.left: noticeIcon.right
                anchors.leftMargin: Adapt.w(10)
                anchors.right: noticeArrow.left
                anchors.rightMargin: Adapt.w(8)
                anchors.verticalCenter: parent.verticalCenter
                spacing: Adapt.h(2)

                Text {
                    text: "加速内容说明"
                    color: "white"
                    font.family: AppFont.family
                    font.pixelSize: Adapt.sp(14)
                    font.weight: Font.Medium
                }
                Text {
                    width: parent.width
                    text: "仅支持访问中国法律法规允许访问的内容。"
                    color: "#FF8A8A8A"
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: AppFont.family
                    font.pixelSize: Adapt.sp(12)
                }
            }
            Image {
                id: noticeArrow

                anchors.right: parent.right
                anchors.rightMargin: Adapt.w(12)
                anchors.verticalCenter: parent.verticalCenter
                width: Adapt.w(16)
                height: Adapt.w(16)
                sourceSize: Qt.size(width * 2, height * 2)
                source: "qrc:/assets/svg/ic_membership_acceleration_notice_arrow.svg"
            }
        }
    }

    Item { width: 1; height: Adapt.h(4) }

    // The purchase notes.
    Column {
        objectName: "purchaseNotes"
        width: parent.width
        spacing: Adapt.h(8)

        Text {
            text: "购买须知"
            color: "white"
            font.family: AppFont.family
            font.pixelSize: Adapt.sp(14)
            font.weight: Font.Medium
        }
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            lineHeight: 1.4
            color: "#FF8A8A8A"
            font.family: AppFont.family
            font.pixelSize: Adapt.sp(12)
            text: "1.开通会员前请仔细阅读《会员协议》；\n"
                  + "2.付费服务仅限于所对应的账号之权利人通过该账号使用；\n"
                  + "3.仅支持中国法律法规允许访问的内容，请勿做非法用途；\n"
                  + "4.软件会员属数字化商品一经开通不支持无理由退款；\n"
                  + "5.付款：用户确认购买并付款后会员交付即生效；\n"
                  + "6.续费：支付渠道会在到期前24小时内扣费，扣费成功后订阅周期顺延一个订阅周期；\n"
                  + "7.取消续订：如需取消续订，请在当前订阅周期到期前24小时前，手动在支付宝/微信支付等支付渠道中关闭自动续费功能。"
        }
    }
}
