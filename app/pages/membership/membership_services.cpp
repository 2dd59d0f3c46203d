/*
 * Builds the membership store's services once from the collaborators and lends them out through
 * the registry's store, purchase and record seams. The catalogue, order, payment, recovery and
 * purchase-flow objects are members built in declaration order, each later one holding references
 * to earlier ones. The store tab, user, help page and user refresh are looked up in the registry
 * when they are needed. Work started without a caller to wait on runs detached, and its failures
 * are only logged.
 */
#include "pages/membership/membership_services.h"

#include "common/dialog/common_dialog.h"
#include "core/seams/main_tabs.h"
#include "core/seams/network_status.h"
#include "core/seams/service_init.h"
#include "core/seams/support_pages.h"
#include "features_shared/login/login_manager.h"
#include "features_shared/user/user_manager.h"
#include "routes/navigator.h"
#include "routes/route_names.h"
#include "utils/device_utils.h"
#include "utils/log.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

#include <QRandomGenerator>

namespace {

// The store's tab in the main shell.
constexpr int kStoreTab = 1;

// The returned callable finds ServiceInit at each call, so a ServiceInit registered after this is
// made is still used. It yields false when there is no registry or no ServiceInit.
PendingPaymentRecovery::RefreshUser userRefresh(DependencyRegistry *registry)
{
    return [registry]() -> QCoro::Task<bool> {
        ServiceInit *init = registry != nullptr ? registry->find<ServiceInit>() : nullptr;
        if (init == nullptr)
            co_return false;
        co_return co_await init->updateUserInfo();
    };
}

// Fills the purchase flow's parts. The users callable looks up UserManager at each call, so a user
// manager registered later is still found.
PurchaseFlow::Parts purchaseParts(OrderServer &orders, AppPurChaseService &payments, PurchaseDialogs &dialogs,
                                  const MembershipServices::Collaborators &with)
{
    DependencyRegistry *registry = with.registry;
    PurchaseFlow::Parts parts;
    parts.orders = &orders;
    parts.payments = &payments;
    parts.dialogs = &dialogs;
    parts.events = with.events;
    parts.users = [registry]() -> UserManager * {
        return registry != nullptr ? registry->find<UserManager>() : nullptr;
    };
    parts.buildChannel = [] { return DeviceUtils::getChannel(); };
    parts.login = [](LoginStartOptions options) {
        // The login runs detached; a failure is only logged, and the purchase flow is not told of
        // it.
        vrel::async::startDetached(LoginManager::startLogin(std::move(options)), [](std::exception_ptr e) {
            Log::e(QStringLiteral("[MembershipController] 登录入口失败: ") + vrel::async::describeError(e));
        });
    };
    parts.refreshUser = userRefresh(registry);
    // Without a registry or a SupportPages, the help request logs an error and finishes without
    // opening anything.
    parts.openHelp = [registry]() -> QCoro::Task<> {
        SupportPages *pages = registry != nullptr ? registry->find<SupportPages>() : nullptr;
        if (pages == nullptr) {
            Log::e(QStringLiteral("[MembershipController] 帮助页面不可用"));
            co_return;
        }
        co_await pages->openHelp();
    };
    return parts;
}

} // namespace

// The members are built in declaration order, which this list follows. `_payments` needs `_orders`
// and `_paymentScreen`, `_recovery` needs `_payments`, and `_purchase` needs `_purchaseDialogs`,
// so reordering the member declarations would hand out references to objects not yet built.
MembershipServices::MembershipServices(Collaborators collaborators)
    : _with(std::move(collaborators)), _catalogue(_with.api, _with.events), _orders(_with.api),
      _payments(_orders, *_with.store, *_with.clock, &_paymentScreen),
      _recovery(_orders, *_with.store, _payments, userRefresh(_with.registry)),
      _purchase(purchaseParts(_orders, _payments, _purchaseDialogs, _with)),
      _bodies(std::make_shared<MembershipDialogBodies>(*_with.clock,
                                                       [] { return QRandomGenerator::global()->generateDouble(); }))
{
}

// NetworkStatus and UserManager are looked up once, here, so a controller made before they are
// registered keeps null for them. This differs from the purchase flow, which looks up the user at
// each call.
MembershipController::Parts MembershipServices::controllerParts()
{
    MembershipController::Parts parts;
    parts.catalogue = &_catalogue;
    parts.store = _with.store;
    parts.clock = _with.clock;
    parts.popups = _with.popups;
    parts.dialogs = &_dialogs;
    parts.events = _with.events;
    parts.lifecycle = _with.lifecycle;
    DependencyRegistry *registry = _with.registry;
    parts.network = registry != nullptr ? registry->find<NetworkStatus>() : nullptr;
    parts.users = registry != nullptr ? registry->find<UserManager>() : nullptr;
    parts.login = [](LoginStartOptions options) {
        vrel::async::startDetached(LoginManager::startLogin(std::move(options)), [](std::exception_ptr e) {
            Log::e(QStringLiteral("[MembershipController] 登录入口失败: ") + vrel::async::describeError(e));
        });
    };
    // Captures `this`, so these parts must not be used after this MembershipServices is destroyed.
    parts.purchase = [this](MembershipController &store) { return _purchase.showPayDialog(store); };
    // True only when the registry has a ShownTab and that tab is the store's (tab 1); no registry
    // or no ShownTab gives false.
    parts.storeTabSelected = [registry] {
        const ShownTab *tabs = registry != nullptr ? registry->find<ShownTab>() : nullptr;
        return tabs != nullptr && tabs->shownTab() == kStoreTab;
    };
    return parts;
}

// Checks isCreated before find, so a controller that has not been made yet yields null rather than
// being looked up. A controller that exists but is not alive also yields null.
MembershipController *MembershipServices::_liveController() const
{
    if (_with.registry == nullptr || !_with.registry->isCreated<MembershipController>())
        return nullptr;
    MembershipController *controller = _with.registry->find<MembershipController>();
    return controller != nullptr && controller->isAlive() ? controller : nullptr;
}

// A live controller takes the source first; with none, the page is still pushed, and the
// controller the route then makes finds {"isJump": true} in its arguments.
void MembershipServices::openSecondaryPage(const QString &from)
{
    if (MembershipController *controller = _liveController())
        controller->enterSecondaryPage(from);
    CommonDialog::setMembershipPageActive(true);
    jump2Page(RouteNames::membership, QVariantMap{{QStringLiteral("isJump"), true}});
}

void MembershipServices::refreshSkuList()
{
    MembershipController *controller = _liveController();
    if (controller == nullptr)
        return;
    // Nothing waits on the refresh; a failure is only logged.
    vrel::async::startDetached(controller->refreshSkuList(), [](std::exception_ptr e) {
        Log::e(QStringLiteral("[MembershipController] 刷新VIP套餐信息失败: ") + vrel::async::describeError(e));
    });
}

QCoro::Task<> MembershipServices::initPurchaseService()
{
    return _payments.initService();
}

// The recovery check is called synchronously, and the task finishes at once without waiting on
// anything that check starts.
QCoro::Task<> MembershipServices::checkPaymentStatus()
{
    _recovery.checkPaymentStatus();
    co_return;
}
