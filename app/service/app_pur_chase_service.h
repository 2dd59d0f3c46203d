#pragma once

// AppPurChaseService: pays an order the purchase flow has made. It keeps the
// order as pending in the key-value store (`pending_order_id` for a one-off
// order, `pending_order_code` for a subscription sign-up), shows the code to
// scan, waits the scan wait (15 s), says "支付结果查询中，请稍等..." and polls
// the service until the order reaches a final state or the retries are spent,
// and reports the outcome as a PayResult. isPaying() is true for exactly the
// duration of one pay() call; the pending-payment recovery leaves the keys to
// that payment's own poll meanwhile.
//
// The order is stored before the channel is looked at: a channel without a
// routine here (neither WeChat nor Alipay) ends at once as typeError, and its
// stored order is left to the recovery.
//
// Polling a one-off order (queryPayInfoFromSever): paid (2) is a success; a
// signed but unpaid subscription is orderNotPay; an order still waiting (0)
// or being confirmed (1) is asked again after the retry interval (10 s), 3
// times at most. Anything else ends the poll: an order that could not be read
// or any other state as orderFailed while retries were left, as orderPending
// once all 3 were spent. Polling a sign-up (querySubscribeFromSever): 4
// success, 3 orderNotPay, 5 and 6 orderFailed, anything else (an unreadable
// state included) asked again in the same way, then orderPending.
//
// The pending key goes when the service reports the payment made (one-off:
// paid; sign-up: paid) and when a sign-up failed (5, 6). Every other ending
// keeps it for the recovery, so a payment that went through later is still
// credited.
//
// The scan wait and the retry interval run on the clock handed in (tests
// replace both durations). The payment dialog is closed by this service only
// when it is its own (PaymentScreen::closeCode). Main thread only.

#include "models/pay_result.h"
#include "models/vip_pay_info.h"
#include "models/vrel_pay_type.h"
#include "service/order_server.h"
#include "service/payment_screen.h"
#include "utils/sp_utils.h"
#include "vrel_async/clock.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>

class AppPurChaseService : public QObject {
    Q_OBJECT

public:
    static inline const QString kPendingOrderIdKey = QStringLiteral("pending_order_id");
    static inline const QString kPendingOrderCodeKey = QStringLiteral("pending_order_code");
    static inline const QString kQueryingToast = QStringLiteral("支付结果查询中，请稍等...");
    static constexpr std::chrono::milliseconds kScanWait{15000};
    static constexpr std::chrono::milliseconds kRetryInterval{10000};
    static constexpr int kMaxQueryRetries = 3;

    AppPurChaseService(OrderServer &orders, SPStore &store, vrel::async::Clock &clock, PaymentScreen *screen,
                       QObject *parent = nullptr);

    // The start-up task "内购监听初始化": nothing to listen to on this
    // platform.
    QCoro::Task<> initService();

    QCoro::Task<PayResult> pay(VrelPayType channel, VipPayInfo order, bool isSubscription);
    QCoro::Task<PayResult> queryPayInfoFromSever(VrelPayType channel, QString orderId);
    QCoro::Task<PayResult> querySubscribeFromSever(VrelPayType channel, QString code);

    bool isPaying() const { return _isPaying; }
    int queryRetryCount() const { return _queryRetryCount; }

private:
    QCoro::Task<PayResult> _payWithCode(VrelPayType channel, VipPayInfo order, bool isSubscription);

    OrderServer &_orders;
    SPStore &_store;
    vrel::async::Clock &_clock;
    PaymentScreen *const _screen;
    bool _isPaying = false;
    int _queryRetryCount = 0;
};
