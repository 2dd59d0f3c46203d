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
// A key goes only once the service gave a final state for it (one-off: paid,
// after-sales, cancelled; sign-up: paid or failed) and, for a paid one, the
// user was refreshed. A state that could not be read (offline, a service
// error) or that is not final yet keeps the key for the next pass. While a
// payment runs (AppPurChaseService::isPaying) the keys are its own poll's
// and stay whatever the answers.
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
