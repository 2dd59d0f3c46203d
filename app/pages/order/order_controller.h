#pragma once

// OrderController ("/order", "我的订单"): the user's orders as the service
// lists them: paid membership orders, free trial claims and redemption-code
// grants, one card each, in the order received.
//
// queryOrderList (at the start and as the retry of the failed and no-network
// states): loading, the list emptied; without a network noNetWork and no
// request; else success with the orders, noData when the service answered
// an empty list, and failed when the request failed or did not reach the
// service (the orders read before an element that does not read still show).
// A failure is never shown as an empty history: the user can try again.
// contact() opens the help page; buyAgain() closes the screen and shows the
// membership tab; copyOrderId(id) puts a non-empty id on the clipboard and
// says "复制成功" (nothing for an empty one).
//
// cardOf() is what one card shows (OrderCard); a record of recordType 2 or 3
// is a grant card, any other a paid-order card. A payTime that is not a date
// shows empty; an order without a status reads "售后中", as the service
// labels its after-sales orders, without an action.
//
// Lives as long as its route. Main thread only.

#include "core/dependency_registry.h"
#include "core/seams/network_status.h"
#include "models/vip_order_info.h"
#include "service/order_server.h"
#include "widgets/chrome/async_action.h"
#include "widgets/chrome/loading_state.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <vector>

// What one card of the order history shows.
struct OrderCard {
    enum class Action { none, buyAgain, help };
    struct Row {
        QString label;
        QString value;
        bool operator==(const Row &) const = default;
    };

    bool grant = false;
    QString title;
    QString statusText;
    // Green, else dimmed white.
    bool statusGreen = false;
    std::vector<Row> rows;
    // The order number's row carries the copy picture (paid orders).
    bool copyable = false;
    QString orderId;
    Action action = Action::none;

    QVariantMap toVariant() const;
};

class OrderController : public QObject, public RegistryLifecycle {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the order history's route")
    Q_PROPERTY(LoadingStates::Value loadingState READ loadingState NOTIFY loadingStateChanged)
    // Each card's OrderCard::toVariant().
    Q_PROPERTY(QVariantList cards READ cards NOTIFY ordersChanged)
    Q_PROPERTY(AsyncAction *retry READ retry CONSTANT)

public:
    struct Parts {
        // The order service; none: every list is empty.
        OrderServer *orders = nullptr;
        // Whether there is a network; none: a network is taken to be there.
        NetworkStatus *network = nullptr;
        // Shows the membership tab of the main shell; none: nothing shows.
        std::function<void()> showStoreTab;
        // Opens the help page; none: nothing opens.
        std::function<void()> openHelp;

        // The route's: the order service of the registry's membership
        // services, the main shell's tab switch and the help page.
        static Parts fromRegistry(DependencyRegistry &registry);
    };

    explicit OrderController(Parts parts, QObject *parent = nullptr);

    void onInit() override;
    void onClose() override { _closed = true; }

    LoadingState loadingState() const { return _loadingState; }
    const std::vector<VipOrderInfo> &orders() const { return _orders; }
    QVariantList cards() const;
    AsyncAction *retry() const { return _retry; }

    QCoro::Task<> queryOrderList();
    Q_INVOKABLE void contact();
    Q_INVOKABLE void buyAgain();
    Q_INVOKABLE void copyOrderId(const QString &orderId);

    static OrderCard cardOf(const VipOrderInfo &order);
    // "30" for 30, "29.9" for 29.9.
    static QString plainNumber(double value);

signals:
    void loadingStateChanged();
    void ordersChanged();

private:
    void _setLoadingState(LoadingState state);

    Parts _parts;
    bool _closed = false;
    LoadingState _loadingState = LoadingState::noData;
    std::vector<VipOrderInfo> _orders;
    AsyncAction *_retry = nullptr;
};
