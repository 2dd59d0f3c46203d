import QtQuick
import QtQuick.Controls
import Vrel

// The refund form: the order, the reason, the description with its counter,
// the evidence, the confirmation and "提交申请" fixed at the bottom. What is
// kept, sent and shown is the controller's.
CommonAppBar {
    id: root

    required property RefundApplyController controller

    readonly property color accent: "#FF33D972"
    readonly property color dim: Qt.rgba(1, 1, 1, 0.45)

    objectName: "refundApplyPage"
    title: "退款申请"
    backgroundColor: "#FF111111"
    tapToUnfocus: true

    component Required: Row {
        property string title

        spacing: Adapt.w(4)

        Text {
            text: parent.title
            color: "white"
            font.family: AppFont.family
            font.pixelSize: Adapt.sp(15)
            font.weight: Font.Medium
        }
        Text {
            text: "*"
            color: "#FFE5484D"
            font.family: AppFont.family
            font.pixelSize: Adapt.sp(15)
        }
    }

    component Note: Text {
        width: parent.width
        wrapMode: Text.Wrap
        color: root.dim
        font.family: AppFont.family
        font.pixelSize: Adapt.sp(12)
    }

    Flickable {
        id: scroller

        objectName: "refundApplyScroll"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: submitBar.top
        contentHeight: form.height + Adapt.h(24)
        clip: true
        boundsBehavior: Flickable.DragAndOvershootBounds

        Column {
            id: form

            x: Adapt.w(16)
            y: Adapt.h(12)
            width: scroller.width - 2 * Adapt.w(16)
            spacing: Adapt.h(10)

            Text {
                text: "填写退款申请"
                color: "white"
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(20)
                font.weight: Font.Medium
            }
            Note { text: "提交后将进入人工审核，审核期间不可重复申请。" }

            Rectangle {
                width: parent.width
                height: notice.implicitHeight + Adapt.h(20)
                radius: 8
                color: "#FF1E1E22"

                Rectangle {
                    width: 5
                    height: parent.height
                    radius: 2
                    color: root.accent
                }
                Text {
                    id: notice

                    x: Adapt.w(16)
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - x - Adapt.w(10)
                    wrapMode: Text.Wrap
                    text: "仅展示近90天内支付成功且未申请退款的订单"
                    color: "white"
                    font.family: AppFont.family
                    font.pixelSize: Adapt.sp(13)
                }
            }

            Item { width: 1; height: Adapt.h(4) }
            Required { title: "退款订单" }
            RefundSelector {
                id: orderSelector

                objectName: "orderSelector"
                width: parent.width
                text: root.controller.orderText
                hasValue: root.controller.orderChosen
                active: root.controller.orderPopupOpen
                enabled: root.controller.hasOrders
                icon: root.controller.orderPopupOpen ? "qrc:/assets/svg/ic_refund_arrow_down.svg"
                                                     : "qrc:/assets/svg/ic_refund_arrow_right.svg"
                iconSize: root.controller.orderPopupOpen ? 20 : 18
                iconBright: root.controller.orderPopupOpen || root.controller.orderChosen
                onTapped: orderPopup.openUnder(orderSelector)
            }
            Note { text: "超过90天或已有退款记录的订单不会出现在列表中" }

            Item { width: 1; height: Adapt.h(4) }
            Required { title: "退款原因" }
            RefundSelector {
                objectName: "reasonSelector"
                width: parent.width
                text: root.controller.reasonText
                hasValue: root.controller.reasonChosen
                normalBorder: Qt.rgba(1, 1, 1, 0.12)
                iconBright: root.controller.reasonChosen
                onTapped: root.controller.chooseReason()
            }
            Text {
                objectName: "reasonTip"
                width: parent.width
                visible: root.controller.reasonChosen
                wrapMode: Text.Wrap
                text: root.controller.reasonTip
                color: root.accent
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(12)
            }

            Item { width: 1; height: Adapt.h(4) }
            Required { title: "具体描述" }
            Rectangle {
                width: parent.width
                height: Adapt.h(120)
                radius: 10
                color: "#FF1E1E22"
                border.width: 1
                border.color: description.activeFocus ? root.accent : Qt.rgba(1, 1, 1, 0.12)

                // A flickable of its own, not a ScrollView: one takes every
                // wheel turn even while its text fits, and the page beneath
                // would not move under the pointer.
                Flickable {
                    objectName: "descriptionBox"
                    anchors.fill: parent
                    anchors.margins: Adapt.w(6)
                    clip: true

                    ScrollBar.vertical: ScrollBar {}

                    TextArea.flickable: TextArea {
                        id: description

                        objectName: "descriptionInput"
                        color: "white"
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        font.family: AppFont.family
                        font.pixelSize: Adapt.sp(14)
                        placeholderText: "请详细描述申请退款的原因"
                        placeholderTextColor: Qt.rgba(1, 1, 1, 0.3)
                        background: null
                        property bool applying: false

                        function apply() {
                            if (applying)
                                return
                            const edit = root.controller.editDescription(text, cursorPosition,
                                                                         inputMethodComposing)
                            if (edit.text !== text) {
                                applying = true
                                text = edit.text
                                cursorPosition = Math.min(edit.cursor, text.length)
                                applying = false
                            }
                        }
                        onTextChanged: apply()
                        onInputMethodComposingChanged: apply()
                        Keys.onEscapePressed: focus = false
                    }
                }
            }
            Text {
                objectName: "descriptionCounter"
                width: parent.width
                horizontalAlignment: Text.AlignRight
                text: root.controller.descriptionLength + "/500"
                color: root.controller.descriptionLength > 0 ? "white" : root.dim
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(12)
            }

            Item { width: 1; height: Adapt.h(4) }
            Text {
                objectName: "evidenceTitle"
                text: root.controller.evidenceTitle
                color: "white"
                font.family: AppFont.family
                font.pixelSize: Adapt.sp(15)
                font.weight: Font.Medium
            }
            Flow {
                objectName: "evidenceTiles"
                width: parent.width
                spacing: 10
                topPadding: 6

                Repeater {
                    model: root.controller.evidence

                    delegate: EvidenceTile {
                        required property int index

                        onPreviewTapped: root.controller.previewEvidence(index)
                        onRetryTapped: root.controller.retryEvidenceFile(index)
                        onRemoveTapped: root.controller.removeEvidenceFile(index)
                    }
                }

                VrelGestureDetector {
                    objectName: "evidenceAdd"
                    width: 90
                    height: 90
                    visible: root.controller.evidenceCount < 5
                    onTapped: root.controller.pickFiles()

                    Rectangle {
                        anchors.fill: parent
                        radius: 10
                        color: "#FF1E1E22"

                        Image {
                            anchors.centerIn: parent
                            width: 32
                            height: 32
                            opacity: 0.4
                            sourceSize: Qt.size(64, 64)
                            source: "qrc:/assets/svg/icon_feedback_add.svg"
                        }
                    }
                }
            }

            Item { width: 1; height: Adapt.h(8) }
            VrelGestureDetector {
                objectName: "confirmationRow"
                width: parent.width
                height: Math.max(confirmText.implicitHeight, Adapt.w(14))
                onTapped: root.controller.toggleConfirmation()

                Rectangle {
                    id: box

                    y: Adapt.h(2)
                    width: Adapt.w(14)
                    height: Adapt.w(14)
                    radius: 3
                    color: root.controller.confirmed ? root.accent : "transparent"
                    border.width: root.controller.confirmed ? 0 : 1
                    border.color: "white"

                    Text {
                        anchors.centerIn: parent
                        visible: root.controller.confirmed
                        text: "\u2713"
                        color: "#FF111111"
                        font.pixelSize: Adapt.sp(11)
                        font.bold: true
                    }
                }
                Text {
                    id: confirmText

                    anchors.left: box.right
                    anchors.leftMargin: Adapt.w(8)
                    anchors.right: parent.right
                    wrapMode: Text.Wrap
                    text: "我已确认上述信息真实有效，并了解提交后不可重复申请"
                    color: Qt.rgba(1, 1, 1, 0.75)
                    font.family: AppFont.family
                    font.pixelSize: Adapt.sp(12)
                }
            }
        }
    }

    Item {
        id: submitBar

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Adapt.h(76) + UIAdapter.safeBottom

        VrelGestureDetector {
            objectName: "submitButton"
            x: Adapt.w(16)
            y: Adapt.h(14)
            width: parent.width - 2 * Adapt.w(16)
            height: Adapt.h(48)
            enabled: root.controller.canSubmit
            onTapped: root.controller.submit()

            Rectangle {
                anchors.fill: parent
                radius: height / 2
                color: root.controller.canSubmit ? root.accent : "#FF1D5A35"

                Text {
                    anchors.centerIn: parent
                    text: root.controller.submitting ? "正在提交" : "提交申请"
                    color: root.controller.canSubmit ? "#FF111111" : Qt.rgba(0, 0, 0, 0.55)
                    font.family: AppFont.family
                    font.pixelSize: Adapt.sp(16)
                    font.weight: Font.Medium
                }
            }
        }
    }

    // The order menu: right under the selector and as wide, as high as its
    // rows but at most the room below it less 16 units, between 80 and 311
    // units high. It lives in the body under the bar, so the selector is
    // placed in the body's terms.
    Popup {
        id: orderPopup

        objectName: "orderPopup"
        padding: 0
        modal: false
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        background: Rectangle { radius: 10; color: "#FF26262A" }
        onOpened: root.controller.orderPopupOpen = true
        onClosed: root.controller.orderPopupOpen = false

        function openUnder(selector) {
            const spot = selector.mapToItem(orderPopup.parent, 0, selector.height)
            x = spot.x
            y = spot.y
            width = selector.width
            const room = orderPopup.parent.height - spot.y - Adapt.h(16)
            const wanted = Adapt.h(44) + Adapt.h(67) * root.controller.orders.length
            height = Math.max(Adapt.h(80), Math.min(Adapt.h(311), room, wanted))
            open()
        }

        contentItem: ListView {
            id: orderList

            clip: true
            model: root.controller.orders
            boundsBehavior: Flickable.StopAtBounds
            header: Row {
                height: Adapt.h(44)
                leftPadding: Adapt.w(14)
                spacing: Adapt.w(6)

                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Adapt.w(16)
                    height: Adapt.w(16)
                    opacity: 0.5
                    sourceSize: Qt.size(32, 32)
                    source: "qrc:/assets/svg/icon_mine_order.svg"
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "请选择退款订单"
                    color: root.dim
                    font.family: AppFont.family
                    font.pixelSize: Adapt.sp(13)
                }
            }

            delegate: VrelGestureDetector {
                id: orderRow

                required property var modelData
                required property int index

                objectName: "orderRow"
                width: orderList.width
                height: Adapt.h(67)
                onTapped: {
                    // Choosing rebuilds the rows, this one included: the
                    // menu closes first.
                    const index = orderRow.index
                    orderPopup.close()
                    root.controller.selectOrder(index)
                }

                Rectangle {
                    anchors.fill: parent
                    color: orderRow.modelData.chosen ? Qt.rgba(0.2, 0.85, 0.45, 0.08) : "transparent"
                }
                Rectangle {
                    width: parent.width
                    height: 1
                    color: Qt.rgba(1, 1, 1, 0.06)
                }
                Column {
                    x: Adapt.w(14)
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 2 * Adapt.w(14)
                    spacing: Adapt.h(6)

                    Row {
                        width: parent.width
                        spacing: Adapt.w(6)

                        Text {
                            width: parent.width - check.width - Adapt.w(6)
                            text: orderRow.modelData.skuShowName
                            elide: Text.ElideRight
                            textFormat: Text.PlainText
                            color: "white"
                            font.family: AppFont.family
                            font.pixelSize: Adapt.sp(14)
                        }
                        Text {
                            id: check

                            visible: orderRow.modelData.chosen
                            text: "\u2713"
                            color: root.accent
                            font.pixelSize: Adapt.sp(14)
                        }
                    }
                    Row {
                        spacing: Adapt.w(8)

                        Text {
                            text: orderRow.modelData.amount
                            color: orderRow.modelData.chosen ? root.accent : "white"
                            font.family: AppFont.family
                            font.pixelSize: Adapt.sp(12)
                        }
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 1
                            height: Adapt.h(10)
                            color: Qt.rgba(1, 1, 1, 0.2)
                        }
                        Text {
                            text: orderRow.modelData.payTime
                            color: root.dim
                            font.family: AppFont.family
                            font.pixelSize: Adapt.sp(12)
                        }
                    }
                }
            }
        }
    }
}
