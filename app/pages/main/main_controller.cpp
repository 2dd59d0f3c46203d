/*
 * Drives the main tab shell: switchToTab is the single path for changing tabs, whether from a bar
 * tap, the back handler or the TabSwitcher seam, and it updates the selection and the built-tabs
 * mask and runs the tab's own entry work before asking the popup scheduler for that page's popups.
 * As the route's back handler it refuses every pop and turns it into handleBack. The app-lifecycle
 * observer added in onInit tracks the foreground state and starts background checks on resume.
 * Fire-and-forget coroutines go through runDetached so their exceptions are logged rather than
 * lost.
 */
#include "pages/main/main_controller.h"

#include "common/dialog/common_dialog.h"
#include "common/dialog/common_dialog_catalogue.h"
#include "common/toast_utils.h"
#include "core/event_const.h"
#include "core/seams/boost.h"
#include "core/seams/main_tabs.h"
#include "core/seams/membership.h"
#include "core/seams/network_status.h"
#include "core/seams/popup_scheduler.h"
#include "core/seams/service_domains.h"
#include "core/seams/service_init.h"
#include "core/seams/usage_events.h"
#include "routes/route_host.h"
#include "routes/route_names.h"
#include "utils/agreement_key.h"
#include "utils/init_utils.h"
#include "utils/log.h"
#include "utils/sp_utils.h"
#include "utils/ui_adapter.h"
#include "vrel_async/clock.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

using vrel::async::describeError;

namespace {

const QString kTag = QStringLiteral("[MainController");

QString timeText()
{
    return vrel::async::Clock::instance().now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// Starts the task without awaiting it; an exception escaping it is logged with the given text.
void runDetached(QCoro::Task<> task, const QString &what)
{
    vrel::async::startDetached(std::move(task), [what](std::exception_ptr e) {
        Log::e(kTag + QStringLiteral("] ") + what + describeError(e));
    });
}

} // namespace

// The Lookup fields are callables queried later; the service pointers are fixed here and any of
// them may be null.
MainController::Parts MainController::Parts::fromRegistry(DependencyRegistry &registry)
{
    Parts parts;
    parts.tabPages = registry.find<MainTabPages>();
    parts.homeScreen = Lookup<HomeScreen>::in(registry);
    parts.storeTab = Lookup<StoreTab>::in(registry);
    parts.unreadMessages = Lookup<UnreadMessages>::in(registry);
    parts.init = registry.find<ServiceInit>();
    parts.popups = registry.find<PopupScheduler>();
    parts.network = registry.find<NetworkStatus>();
    parts.purchases = registry.find<Purchases>();
    parts.domains = registry.find<ServiceDomains>();
    parts.lines = registry.find<LineCatalogue>();
    return parts;
}

MainController::MainController(Parts parts, QObject *parent) : QObject(parent), _parts(std::move(parts)) {}

MainController::~MainController()
{
    if (!_navigator.isNull())
        _navigator->removeBackHandler(this);
}

// Indices other than home and membership, out-of-range ones included, fall to the profile key.
QString MainController::popPageKey(int index)
{
    switch (index) {
    case home:
        return RouteNames::main;
    case membership:
        return RouteNames::membership;
    default:
        return RouteNames::profileTab;
    }
}

QVariantMap MainController::tabContent(int index) const
{
    const MainTabPages *pages = _parts.tabPages;
    // Falls back to the empty page when the tab pages are missing, the index is out of range or
    // the tab supplies no source; the empty page gets the index as its "tabIndex" property.
    if (pages != nullptr && index >= 0 && index < kTabCount) {
        const TabContent tab = pages->tabContent(index);
        if (!tab.source.isEmpty())
            return {{QStringLiteral("source"), tab.source}, {QStringLiteral("properties"), tab.properties}};
    }
    return {{QStringLiteral("source"), QUrl(QStringLiteral("qrc:/Vrel/pages/main/EmptyTabPage.qml"))},
            {QStringLiteral("properties"), QVariantMap{{QStringLiteral("tabIndex"), index}}}};
}

void MainController::_setSelected(int index)
{
    if (_selectedIndex != index) {
        _selectedIndex = index;
        emit selectedIndexChanged();
    }
    // The lazy tabs watch this one; it takes the index on every switch.
    _lazyTabIndex = index;
    emit lazyTabIndexChanged();
    // Bits are only ever set: starting from 1 (home), selecting profile sets bit 2 and builtTabs
    // becomes 5, and the tab stays built after the user leaves it.
    if (!isTabBuilt(index)) {
        _builtTabs |= 1 << index;
        emit builtTabsChanged();
    }
}

void MainController::_setForeground(bool foreground)
{
    if (_foreground == foreground)
        return;
    _foreground = foreground;
    emit foregroundChanged();
}

QCoro::Task<> MainController::switchToTab(int index, std::optional<QString> from)
{
    // Each await below can outlive the controller; every resumption checks this guard before
    // touching members.
    QPointer<MainController> self(this);
    Log::i(QStringLiteral("MainController: 切换到tab ") + QString::number(index));
    if (index < 0 || index >= kTabCount)
        co_return;

    // The home tab is never gated. Other tabs need the stored agreement; a declined dialog leaves
    // the selection unchanged, and an acceptance first runs the app-info setup, through the home
    // screen when there is one.
    if (index != home && !SPUtils::getBool(kAgreementKey)) {
        const bool agreed = co_await CommonDialogCatalogue::showAgreement();
        if (!agreed || self.isNull())
            co_return;
        if (HomeScreen *homeScreen = _parts.homeScreen())
            co_await homeScreen->initAppInfo();
        else
            co_await InitUtils::initAfterAgreement();
        if (self.isNull())
            co_return;
    }

    // Leaving the store tells it the page is hidden and resets it before the new tab is selected.
    if (_selectedIndex == membership && index != membership) {
        if (StoreTab *store = _parts.storeTab()) {
            store->membershipPageHidden();
            store->resetAfterNavigation();
        }
    }

    // Kept so the store's source can tell a switch that came from the home tab.
    const int previous = _selectedIndex;
    _setSelected(index);
    CommonDialog::setMembershipPageActive(index == membership);

    if (index == home) {
        if (HomeScreen *homeScreen = _parts.homeScreen())
            homeScreen->homePageVisible();
    } else if (index == membership) {
        // An explicit source wins; otherwise only a switch from home is tagged "home_tab", and any
        // other switch leaves the source empty.
        std::optional<QString> source = from;
        if (!source && previous == home)
            source = QStringLiteral("home_tab");
        if (StoreTab *store = _parts.storeTab()) {
            store->setMembershipPageSource(source);
            store->membershipPageVisible();
        }
    } else {
        if (UnreadMessages *messages = _parts.unreadMessages())
            co_await messages->refreshOnProfileVisible();
        if (self.isNull())
            co_return;
        ServiceInit *init = _parts.init;
        // Without cached init info the profile path refetches the whole app info; with it only the
        // user info is refreshed.
        const bool cached = init != nullptr && init->hasCachedInitInfo();
        if (!cached) {
            Log::i(QStringLiteral("MainController: 切换到我的页面,initInfo为空重新获取"));
            if (HomeScreen *homeScreen = _parts.homeScreen())
                co_await homeScreen->initAppInfo();
        } else {
            Log::i(QStringLiteral("MainController: 切换到我的页面, initInfo不为空, 刷新用户信息"));
            co_await init->updateUserInfo();
        }
        if (self.isNull())
            co_return;
    }

    // Popups are queued only after all awaited entry work has finished, and not at all when the
    // controller went away or the index was rejected.
    _insertPop(index);
}

void MainController::tabTapped(int index)
{
    runDetached(switchToTab(index), QStringLiteral("] 切换tab失败: "));
}

void MainController::_insertPop(int index)
{
    if (PopupScheduler *popups = _parts.popups)
        popups->handlePop(popPageKey(index));
}

void MainController::handleBack()
{
    // Away from home, back returns to the home tab instead of showing the toast.
    if (_selectedIndex != home) {
        runDetached(switchToTab(home), QStringLiteral("] 切换tab失败: "));
        return;
    }
    const qint64 now = vrel::async::Clock::instance().monotonicMs();
    // A back within kBackWindow of the last shown toast is ignored, so the toast appears at most
    // once per window: presses at 0 ms and 3500 ms show it, one at 2000 ms does nothing. No press
    // exits the app.
    if (_lastBackAccepted && now - *_lastBackAccepted <= kBackWindow.count())
        return;
    _lastBackAccepted = now;
    showToast(kBackToast, 3);
}

void MainController::onTabVisibility(bool visible)
{
    const QString state = visible ? QStringLiteral("onPageVisible") : QStringLiteral("onPageHidden");
    // Only the selected tab's screen is told: home gets only the visible event, the store gets
    // both, the profile tab gets none.
    HomeScreen *homeScreen = _selectedIndex == home ? _parts.homeScreen() : nullptr;
    if (homeScreen != nullptr) {
        Log::i(QStringLiteral("main _buildPages HomePage：") + state);
        if (visible)
            homeScreen->homePageVisible();
        return;
    }
    StoreTab *store = _selectedIndex == membership ? _parts.storeTab() : nullptr;
    if (store != nullptr) {
        Log::i(QStringLiteral("main _buildPages MembershipPage：") + state);
        if (visible)
            store->membershipPageVisible();
        else
            store->membershipPageHidden();
    }
}

void MainController::attach(QQuickItem *page)
{
    const std::optional<quint64> entry = RouteHost::entryOf(page);
    // Nothing is attached when the item is not inside a navigator entry.
    if (Navigator *navigator = RouteHost::navigatorOf(page); entry && navigator != nullptr)
        attachToEntry(*entry, navigator);
}

void MainController::attachToEntry(quint64 entryId, Navigator *navigator)
{
    // The previous registration is removed first, so the controller is a back handler on at most
    // one navigator.
    if (!_navigator.isNull())
        _navigator->removeBackHandler(this);
    _navigator = navigator;
    navigator->addBackHandler(entryId, this);
}

void MainController::pageBuilt()
{
    UIAdapter::instance().init();
}

void MainController::onInit()
{
    Log::i(QStringLiteral("[MainController] MainController: onInit"));
    CommonDialog::setMembershipPageActive(_selectedIndex == membership);
    AppLifecycle::instance().addObserver(this);
    if (NetworkStatus *network = _parts.network)
        network->initNetworkObserver();
    // The payment check runs once at start here and again on each resume.
    _checkPaymentStatus();
}

void MainController::onClose()
{
    if (!_navigator.isNull())
        _navigator->removeBackHandler(this);
}

void MainController::_checkPaymentStatus()
{
    if (Purchases *purchases = _parts.purchases)
        runDetached(purchases->checkPaymentStatus(), QStringLiteral("] 检查支付状态时发生异常: "));
}

void MainController::_reportHotLaunch()
{
    reportEvent(EventConst::appLaunch, nlohmann::ordered_json{{"launch_type", "hot"}});
}

void MainController::didChangeAppLifecycleState(AppLifecycleState state)
{
    Log::i(QStringLiteral("[MainController] --------- 应用生命周期状态变化处理开始 ---------"));
    const QString stateText = toString(state);
    switch (state) {
    case AppLifecycleState::resumed: {
        Log::i(kTag + QStringLiteral("] 应用从后台恢复 state=") + stateText + QStringLiteral("，时间: ") + timeText() +
               QStringLiteral("，开始检查支付状态和线路更新"));
        // A hot launch is reported only when coming back from a state that cleared the foreground
        // flag, so repeated resumed events report it once.
        if (!_foreground) {
            _setForeground(true);
            _reportHotLaunch();
        }
        // The try only covers starting the tasks; failures inside them reach runDetached's
        // handler.
        try {
            _checkPaymentStatus();
            if (ServiceDomains *domains = _parts.domains)
                runDetached(domains->checkPrimaryRecovery(), QStringLiteral("] 检查支付状态时发生异常: "));
            runDetached(_updateLineList(), QStringLiteral("] 热启动，更新线路列表异常: "));
        } catch (...) {
            Log::e(kTag + QStringLiteral("] 检查支付状态时发生异常: ") + describeError(std::current_exception()));
        }
        break;
    }
    case AppLifecycleState::inactive:
    case AppLifecycleState::hidden:
    case AppLifecycleState::paused:
    case AppLifecycleState::detached: {
        QString what;
        if (state == AppLifecycleState::inactive)
            what = QStringLiteral("] 应用处于非活动状态 state=");
        else if (state == AppLifecycleState::hidden)
            what = QStringLiteral("] 应用被隐藏 state=");
        else if (state == AppLifecycleState::paused)
            what = QStringLiteral("] 应用进入后台 state=");
        else
            what = QStringLiteral("] 应用被终止 state=");
        Log::i(kTag + what + stateText + QStringLiteral("，时间: ") + timeText());
        // Every non-resumed state clears the flag, so the next resume counts as a hot launch.
        _setForeground(false);
        break;
    }
    }
    Log::i(QStringLiteral("[MainController] --------- 应用生命周期状态变化处理结束 ---------"));
}

QCoro::Task<> MainController::_updateLineList()
{
    try {
        LineCatalogue *lines = _parts.lines;
        // Skipped when there is no catalogue or it says no refresh is due; errors from the update
        // are caught and logged here.
        if (lines == nullptr || !lines->shouldUpdateRouteList())
            co_return;
        Log::i(QStringLiteral("[MainController] 热启动，更新线路列表"));
        co_await lines->updateLineList();
    } catch (...) {
        Log::e(kTag + QStringLiteral("] 热启动，更新线路列表异常: ") + describeError(std::current_exception()));
    }
}

#include "moc_main_controller.cpp"
