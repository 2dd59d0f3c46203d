import QtQuick
import Vrel

// The order history: one card per order under the app bar, in a list that
// always scrolls; over it the layer of the controller's loading state:
// loading, empty ("暂无订单"), or failed and no network with the retry that
// asks for the orders again. Everything else is the controller's.
CommonAppBar {
    id: root

    required property OrderController controller

    objectName: "orderPage"
    title: "我的订单"
    backgroundColor: "#FF111111"

    CommonLoadingView {
        objectName: "orderLoading"
        anchors.fill: parent
        loadingState: root.controller.loadingState
        retry: root.controller.retry
        name: "订单"

        ListView {
            id: list

            objectName: "orderList"
            anchors.fill: parent
            anchors.leftMargin: Adapt.w(8)
            anchors.rightMargin: Adapt.w(8)
            topMargin: Adapt.h(8)
            bottomMargin: UIAdapter.safeBottom + Adapt.h(8)
            spacing: Adapt.h(12)
            clip: true
            boundsBehavior: Flickable.DragAndOvershootBounds
            model: root.controller.cards

            delegate: OrderCardView {
                required property var modelData

                width: ListView.view.width
                card: modelData
                onCopyTapped: (orderId) => root.controller.copyOrderId(orderId)
                onBuyAgainTapped: root.controller.buyAgain()
                onHelpTapped: root.controller.contact()
            }
        }
    }
}
