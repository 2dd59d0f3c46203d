#pragma once

// PurchaseFlow: the purchase of the store's selected package, from the pay
// button (or the exit retention's "stay and buy") to what the user sees at
// the end, shown through its PurchaseDialogs. buy(request) takes the store's
// selection as a value (PurchaseQuote: the package with its promotion, the
// payment platform and its channel) and the agreement box, and answers how
// the purchase ended (PurchaseResult), which the store applies:
//  1. consent; a refusal ends it;
//  2. a blocked account (status 2): "账号已被限制使用", whose "查看帮助" opens
//     the help page (helpOpened; the store's helpContentVisible runs once the
//     page shows its content); it ends either way;
//  3. a guest: on the build channel that asks for a login ("2004") it ends
//     for the store to start the login (signIn); elsewhere a guest buys as a
//     guest;
//  4. an auto-renewing package without the agreement ticked asks for it
//     (with the auto-renewal agreement); "开通" has the store tick the box at
//     once (agreementAccepted) for later purchases, anything else ends with
//     "请先同意购买协议";
//  5. the content notice on the build channels that show it; only "继续"
//     goes on;
//  6. the loading overlay, `vip_sku_choose`, the order (createOrder), the
//     payment (AppPurChaseService::pay) and its outcome (handlePayResult).
//     The package, its promotion and the channel are read again from the
//     store (quoteNow) when the dialogs have closed, so an order never
//     carries a promotion that ended while one was open. A channel without a
//     payment routine here (the Huawei wallet) still makes its order, which
//     the payment stores and ends as typeError: "支付失败，请联系客服".
// The store's side is what the flow cannot hold as a value: its selection as
// it is after a dialog, the agreement ticked while the purchase goes on, and
// its package list fetched again before what the user sees next. A store
// that went away (quoteNow answers none) ends the purchase at its next step.
//
// createOrder: a sign-up for an auto-renewing package (its page is the
// address of both channels; a sign-up refused with 4413 refreshes the
// package list), else a one-off order; without one, the "createOrderFail"
// retry prompt runs the creation once more.
//
// handlePayResult: success reports `vip_sku_sold`, refreshes the user and the
// packages, says "支付成功" and ends as paid (the pushed store page closes);
// every failure reports `vip_sku_unsold`, then by code: failed "支付失败，请联系客服";
// pending the "orderPayStatusQuery" prompt (retryQueryOrder), whose retry
// polls once more and hands its outcome back here; signed but unpaid
// refreshes the packages and shows the service's message; anything else the
// channel's contact dialog.
//
// One purchase runs at a time (a second tap while one runs is ignored). The
// "orderPayStatusQuery" count outlives the purchase: after a retried query
// that did not succeed it stands, and the next pending payment goes straight
// to the contact dialog, which starts it again. A store that goes away
// meanwhile is left alone; the payment's outcome is still shown and the user
// still refreshed. Main thread only.

#include "core/dependency_registry.h"
#include "core/seams/usage_events.h"
#include "features_shared/membership/purchase_dialogs.h"
#include "models/pay_result.h"
#include "models/vip_pay_info.h"
#include "models/vip_sku_model.h"
#include "models/vrel_pay_type.h"
#include "service/app_pur_chase_service.h"
#include "service/order_server.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class UserManager;

// The store's selection: the package (with its promotion, if any), the
// payment platform chosen for it (its channel is `payTypeOfPlatform`) and
// the agreement box.
struct PurchaseQuote {
    VipSkuModel package;
    int platformId = -1;
    bool agreementChecked = false;
};

// A purchase as the store hands it over: the store's side while the purchase
// runs, read at each step, since the user may change the selection while a
// dialog is open:
//  - quoteNow: the selection as it is now; none (or no function): the store
//    went away;
//  - agreementAccepted: the user accepted the auto-renewal agreement (may be
//    empty);
//  - helpContentVisible: the help page opened from the purchase shows its
//    content (may be empty);
//  - refreshPackages: the store's package list fetched again (may be empty).
struct PurchaseRequest {
    std::function<std::optional<PurchaseQuote>()> quoteNow;
    std::function<void()> agreementAccepted;
    std::function<void()> helpContentVisible;
    std::function<QCoro::Task<>()> refreshPackages;
};

// How a purchase ended, for the store to apply.
struct PurchaseResult {
    enum class End {
        // Before an order: refused, declined, already running or the store gone.
        stopped,
        // The blocked account's help page was opened.
        helpOpened,
        // A guest on a build channel that buys signed in only: the login.
        signIn,
        // Ordered and paid.
        paid,
        // Ordered, not paid.
        unpaid,
    };
    End end = End::stopped;
};

class PurchaseFlow {
public:
    static inline const QString kCreateOrderFlag = QStringLiteral("createOrderFail");
    static inline const QString kPayStatusFlag = QStringLiteral("orderPayStatusQuery");

    struct Parts {
        OrderServer *orders = nullptr;
        AppPurChaseService *payments = nullptr;
        // What the user sees: the dialogs, the loading overlay, the toasts.
        PurchaseDialogs *dialogs = nullptr;
        // Usage events; none: not reported.
        std::shared_ptr<EventReporter> events;
        // The user: blocked or signed in; none: a guest.
        Lookup<UserManager> users;
        // The build channel (DeviceUtils::getChannel).
        std::function<QCoro::Task<QString>()> buildChannel;
        // Refreshes the user's membership; none: nothing is refreshed.
        std::function<QCoro::Task<bool>()> refreshUser;
        // Opens the help page; `contentVisible` (may be empty) runs once the
        // page shows its content; none: nothing opens.
        std::function<QCoro::Task<>(std::function<void()> contentVisible)> openHelp;
    };

    explicit PurchaseFlow(Parts parts);

    QCoro::Task<PurchaseResult> buy(PurchaseRequest request);
    bool isRunning() const { return _running; }

private:
    QCoro::Task<PurchaseResult> _run(PurchaseRequest request);
    using Refresh = std::function<QCoro::Task<>()>;
    QCoro::Task<std::optional<VipPayInfo>> _createOrder(Refresh refreshPackages, qint64 skuId, qint64 activityId,
                                                        qint64 platformId, bool isSubscription, bool allowRetry = true);
    QCoro::Task<PurchaseResult> _handlePayResult(Refresh refreshPackages, PayResult result, VrelPayType channel,
                                                 VipPayInfo order, bool isSubscription, QString skuName);
    QCoro::Task<std::optional<PayResult>> _retryQueryOrder(VrelPayType channel, VipPayInfo order, bool isSubscription);
    void _report(const EventPair &event, nlohmann::ordered_json params);

    Parts _parts;
    bool _running = false;
};
