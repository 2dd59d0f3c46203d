#pragma once

// PendingPaymentRecovery: a payment can end without the client learning its
// outcome (the client stopped during the scan wait, polling ended as pending,
// the payment was made on the phone later). The payment service keeps such an
// order under `pending_order_id` (one-off) or `pending_order_code`
// (subscription sign-up). checkPaymentStatus(), run when "/main" starts and
// whenever the client comes back to the foreground, asks the service once
// about each stored key: the sign-up first, then the order. A paid one
// refreshes the user's membership.
//
// After the pass the keys go, whatever the answers were (a paid order, one
// still waiting, one the service no longer knows, a query that failed or
// threw): each stored order is asked about once after the client noticed it.
// While a payment runs (AppPurChaseService::isPaying) the keys are its own
// poll's and stay. A key that meanwhile names another order stays too.
//
// Passes may overlap (a start and a resume); each reads the keys at its own
// start. Log lines begin with "[MainController] ". Main thread only.

#include "service/app_pur_chase_service.h"
#include "service/order_server.h"
#include "utils/sp_utils.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>

class PendingPaymentRecovery : public QObject {
    Q_OBJECT

public:
    // The refresh of the user's membership; true when it was applied.
    using RefreshUser = std::function<QCoro::Task<bool>()>;

    PendingPaymentRecovery(OrderServer &orders, SPStore &store, const AppPurChaseService &payments,
                           RefreshUser refreshUser, QObject *parent = nullptr);

    // Reads the keys and starts the queries without waiting for them.
    void checkPaymentStatus();
    // The queries of one pass; completes when they have ended.
    QCoro::Task<> queryPendingOrderStatus(QString orderId, QString orderCode);

private:
    OrderServer &_orders;
    SPStore &_store;
    const AppPurChaseService &_payments;
    RefreshUser _refreshUser;
};
