#pragma once

// PurchaseFlow: the purchase of the store's selected package, from the pay
// button (or the exit retention's "stay and buy") to what the user sees at
// the end, shown through its PurchaseDialogs. showPayDialog(store):
//  1. consent; a refusal ends it;
//  2. a blocked account (status 2): "账号已被限制使用", whose "查看帮助" opens
//     the help page; it ends either way;
//  3. a guest: on the build channel that asks for a login ("2004") the login
//     starts and the flow ends; elsewhere a guest buys as a guest;
//  4. an auto-renewing package without the agreement ticked asks for it
//     (with the auto-renewal agreement); "开通" ticks the box for later
//     purchases, anything else ends with "请先同意购买协议";
//  5. the content notice on the build channels that show it; only "继续"
//     goes on;
//  6. the loading overlay, `vip_sku_choose`, the order (createOrder), the
//     payment (AppPurChaseService::pay) and its outcome (handlePayResult).
//     The package, its promotion and the channel are read when the dialogs
//     have closed, so an order never carries a promotion that ended while
//     one was open. A channel without a payment routine here (the Huawei
//     wallet) still makes its order, which the payment stores and ends as
//     typeError: "支付失败，请联系客服".
//
// createOrder: a sign-up for an auto-renewing package (its page is the
// address of both channels; a sign-up refused with 4413 refreshes the
// package list), else a one-off order; without one, the "createOrderFail"
// retry prompt runs the creation once more.
//
// handlePayResult: success reports `vip_sku_sold`, refreshes the user and the
// packages, says "支付成功" and closes the pushed store page; every failure
// reports `vip_sku_unsold`, then by code: failed "支付失败，请联系客服";
// pending the "orderPayStatusQuery" prompt (retryQueryOrder), whose retry
// polls once more and hands its outcome back here; signed but unpaid
// refreshes the packages and shows the service's message; anything else the
// channel's contact dialog.
//
// One purchase runs at a time (a second tap while one runs is ignored). The
// "orderPayStatusQuery" count outlives the purchase: after a retried query
// that did not succeed it stands, and the next pending payment goes straight
// to the contact dialog, which starts it again. A store controller that goes away
// meanwhile is left alone; the payment's outcome is still shown and the user
// still refreshed. Main thread only.

#include "core/seams/usage_events.h"
#include "features_shared/login/login_manager.h"
#include "models/pay_result.h"
#include "models/vip_pay_info.h"
#include "models/vip_sku_model.h"
#include "models/vrel_pay_type.h"
#include "pages/membership/purchase_dialogs.h"
#include "service/app_pur_chase_service.h"
#include "service/order_server.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class MembershipController;
class UserManager;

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
        std::function<UserManager *()> users;
        // The build channel (DeviceUtils::getChannel).
        std::function<QCoro::Task<QString>()> buildChannel;
        // Starts the login; none: no login starts.
        std::function<void(LoginStartOptions)> login;
        // Refreshes the user's membership; none: nothing is refreshed.
        std::function<QCoro::Task<bool>()> refreshUser;
        // Opens the help page; none: nothing opens.
        std::function<QCoro::Task<>()> openHelp;
    };

    explicit PurchaseFlow(Parts parts);

    QCoro::Task<> showPayDialog(MembershipController &store);
    bool isRunning() const { return _running; }

private:
    QCoro::Task<> _run(QPointer<MembershipController> store);
    QCoro::Task<std::optional<VipPayInfo>> _createOrder(QPointer<MembershipController> store, qint64 skuId,
                                                        qint64 activityId, qint64 platformId, bool isSubscription,
                                                        bool allowRetry = true);
    QCoro::Task<> _handlePayResult(QPointer<MembershipController> store, PayResult result, VrelPayType channel,
                                   VipPayInfo order, bool isSubscription, QString skuName);
    QCoro::Task<std::optional<PayResult>> _retryQueryOrder(VrelPayType channel, VipPayInfo order, bool isSubscription);
    void _report(const EventPair &event, nlohmann::ordered_json params);

    Parts _parts;
    bool _running = false;
};
