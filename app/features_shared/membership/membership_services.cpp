/*
 * Builds the membership services in declaration order: the catalogue and orders on the API client,
 * the payments on the orders, store, clock and payment screen, the recovery on those, and the
 * purchase flow on parts pointing into this object. The flow's parts keep raw pointers to members
 * here, so this object must outlive any use of them.
 */
#include "features_shared/membership/membership_services.h"

#include "common/dialog/common_dialog.h"
#include "features_shared/user/user_manager.h"
#include "routes/navigator.h"
#include "routes/route_names.h"
#include "utils/device_utils.h"
#include "utils/log.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

namespace {

// A null ServiceInit answers false without a refresh; the returned function captures only the
// pointer.
PendingPaymentRecovery::RefreshUser userRefresh(ServiceInit *services)
{
    return [services]() -> QCoro::Task<bool> {
        ServiceInit *init = services;
        if (init == nullptr)
            co_return false;
        co_return co_await init->updateUserInfo();
    };
}

PurchaseFlow::Parts purchaseParts(OrderServer &orders, AppPurChaseService &payments, PurchaseDialogs &dialogs,
                                  const MembershipServices::Collaborators &with)
{
    PurchaseFlow::Parts parts;
    parts.orders = &orders;
    parts.payments = &payments;
    parts.dialogs = &dialogs;
    parts.events = with.events;
    parts.users = with.finds.users;
    // The channel is read at each use, not once at construction.
    parts.buildChannel = [] { return DeviceUtils::getChannel(); };
    parts.refreshUser = userRefresh(with.init);
    parts.openHelp = [support = with.finds.support](std::function<void()> contentVisible) -> QCoro::Task<> {
        SupportPages *pages = support();
        // Without support pages the request is logged and nothing opens; the task still completes
        // normally.
        if (pages == nullptr) {
            Log::e(QStringLiteral("[MembershipController] 帮助页面不可用"));
            co_return;
        }
        QVariantMap arguments;
        // An empty callback is left out of the arguments instead of being passed as an empty
        // value.
        if (contentVisible)
            arguments.insert(QStringLiteral("onWebContentVisible"), QVariant::fromValue(std::move(contentVisible)));
        co_await pages->openHelpWith(std::move(arguments));
    };
    return parts;
}

} // namespace

// Member order in the class makes _paymentScreen and _purchaseDialogs exist before _payments and
// _purchase take their addresses.
MembershipServices::MembershipServices(Collaborators collaborators)
    : _with(std::move(collaborators)), _catalogue(_with.api, _with.events), _orders(_with.api),
      _payments(_orders, *_with.store, *_with.clock, &_paymentScreen),
      _recovery(_orders, *_with.store, _payments, userRefresh(_with.init)),
      _purchase(purchaseParts(_orders, _payments, _purchaseDialogs, _with))
{
}

void MembershipServices::openSecondaryPage(const QString &from)
{
    // Without an open store no source is recorded, but the page is still pushed.
    if (OpenStore *store = _with.finds.openStore())
        store->enterSecondaryPage(from);
    CommonDialog::setMembershipPageActive(true);
    jump2Page(RouteNames::membership, QVariantMap{{QStringLiteral("isJump"), true}});
}

void MembershipServices::refreshSkuList()
{
    OpenStore *store = _with.finds.openStore();
    if (store == nullptr)
        return;
    // The refresh runs detached; a failure is logged only and does not reach the caller.
    vrel::async::startDetached(store->refreshSkuList(), [](std::exception_ptr e) {
        Log::e(QStringLiteral("[MembershipController] 刷新VIP套餐信息失败: ") + vrel::async::describeError(e));
    });
}

QCoro::Task<> MembershipServices::initPurchaseService()
{
    return _payments.initService();
}

QCoro::Task<> MembershipServices::checkPaymentStatus()
{
    // The recovery check is started synchronously and the returned task completes at once.
    _recovery.checkPaymentStatus();
    co_return;
}
