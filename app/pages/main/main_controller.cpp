#include "pages/main/main_controller.h"

#include "common/dialog/common_dialog.h"
#include "common/dialog/common_dialog_catalogue.h"
#include "common/toast_utils.h"
#include "event/event_const.h"
#include "pages/main/shell_hooks.h"
#include "routes/route_host.h"
#include "routes/route_names.h"
#include "utils/async/clock.h"
#include "utils/async/errors.h"
#include "utils/async/shared_task.h"
#include "utils/init_utils.h"
#include "utils/log.h"
#include "utils/sp_utils.h"
#include "utils/ui_adapter.h"

using vrel::async::describeError;

namespace {

const QString kTag = QStringLiteral("[MainController");

QString timeText()
{
    return vrel::async::Clock::instance().now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

void runDetached(QCoro::Task<> task, const QString &what)
{
    vrel::async::startDetached(std::move(task), [what](std::exception_ptr e) {
        Log::e(kTag + QStringLiteral("] ") + what + describeError(e));
    });
}

} // namespace

MainController::MainController(QObject *parent) : QObject(parent) {}

MainController::~MainController()
{
    if (!_navigator.isNull())
        _navigator->removeBackHandler(this);
}

QString MainController::popPageKey(int index)
{
    switch (index) {
    case home:
        return RouteNames::main;
    case membership:
        return RouteNames::membership;
    default:
        return QStringLiteral("/profile");
    }
}

QVariantMap MainController::tabContent(int index) const
{
    const auto &hooks = ShellHooks::current();
    const std::function<TabContent()> *content = nullptr;
    switch (index) {
    case home:
        content = &hooks.homeTab;
        break;
    case membership:
        content = &hooks.membershipTab;
        break;
    case profile:
        content = &hooks.profileTab;
        break;
    default:
        break;
    }
    if (content != nullptr && *content) {
        const TabContent tab = (*content)();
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
    QPointer<MainController> self(this);
    Log::i(QStringLiteral("MainController: 切换到tab ") + QString::number(index));
    if (index < 0 || index >= kTabCount)
        co_return;

    if (index != home && !SPUtils::getBool(QStringLiteral("is_agree_agreement"))) {
        const bool agreed = co_await CommonDialogCatalogue::showAgreement();
        if (!agreed || self.isNull())
            co_return;
        if (const auto initAppInfo = ShellHooks::current().initAppInfo)
            co_await initAppInfo();
        else
            co_await InitUtils::initAfterAgreement();
        if (self.isNull())
            co_return;
    }

    if (_selectedIndex == membership && index != membership) {
        const auto &hooks = ShellHooks::current();
        if (hooks.membershipPageHidden)
            hooks.membershipPageHidden();
        if (hooks.resetMembershipAfterNavigation)
            hooks.resetMembershipAfterNavigation();
    }

    const int previous = _selectedIndex;
    _setSelected(index);
    CommonDialog::setMembershipPageActive(index == membership);

    const auto &hooks = ShellHooks::current();
    if (index == home) {
        if (hooks.homePageVisible)
            hooks.homePageVisible();
    } else if (index == membership) {
        std::optional<QString> source = from;
        if (!source && previous == home)
            source = QStringLiteral("home_tab");
        if (hooks.setMembershipPageSource)
            hooks.setMembershipPageSource(source);
        if (hooks.membershipPageVisible)
            hooks.membershipPageVisible();
    } else {
        if (const auto refresh = hooks.refreshOnProfileVisible)
            co_await refresh();
        if (self.isNull())
            co_return;
        const auto &after = ShellHooks::current();
        const bool cached = after.hasCachedInitInfo && after.hasCachedInitInfo();
        if (!cached) {
            Log::i(QStringLiteral("MainController: 切换到我的页面,initInfo为空重新获取"));
            if (const auto initAppInfo = after.initAppInfo)
                co_await initAppInfo();
        } else {
            Log::i(QStringLiteral("MainController: 切换到我的页面, initInfo不为空, 刷新用户信息"));
            if (const auto updateUserInfo = after.updateUserInfo)
                co_await updateUserInfo();
        }
        if (self.isNull())
            co_return;
    }

    _insertPop(index);
}

void MainController::tabTapped(int index)
{
    runDetached(switchToTab(index), QStringLiteral("] 切换tab失败: "));
}

void MainController::_insertPop(int index)
{
    if (const auto handlePop = ShellHooks::current().handlePop)
        handlePop(popPageKey(index));
}

void MainController::handleBack()
{
    if (_selectedIndex != home) {
        runDetached(switchToTab(home), QStringLiteral("] 切换tab失败: "));
        return;
    }
    const qint64 now = vrel::async::Clock::instance().monotonicMs();
    if (_lastBackAccepted && now - *_lastBackAccepted <= kBackWindow.count())
        return;
    _lastBackAccepted = now;
    showToast(kBackToast, 3);
}

void MainController::onTabVisibility(bool visible)
{
    const auto &hooks = ShellHooks::current();
    const QString state = visible ? QStringLiteral("onPageVisible") : QStringLiteral("onPageHidden");
    if (_selectedIndex == home && hooks.homePageVisible) {
        Log::i(QStringLiteral("main _buildPages HomePage：") + state);
        if (visible)
            hooks.homePageVisible();
        return;
    }
    if (_selectedIndex == membership && hooks.membershipPageVisible) {
        Log::i(QStringLiteral("main _buildPages MembershipPage：") + state);
        if (visible)
            hooks.membershipPageVisible();
        else if (hooks.membershipPageHidden)
            hooks.membershipPageHidden();
    }
}

void MainController::attach(QQuickItem *page)
{
    if (const auto entry = RouteHost::entryOf(page))
        attachToEntry(*entry, &Navigator::instance());
}

void MainController::attachToEntry(quint64 entryId, Navigator *navigator)
{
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
    if (const auto initNetworkObserver = ShellHooks::current().initNetworkObserver)
        initNetworkObserver();
    _checkPaymentStatus();
}

void MainController::onClose()
{
    if (!_navigator.isNull())
        _navigator->removeBackHandler(this);
}

void MainController::_checkPaymentStatus()
{
    if (const auto check = ShellHooks::current().checkPaymentStatus)
        runDetached(check(), QStringLiteral("] 检查支付状态时发生异常: "));
}

void MainController::_reportHotLaunch()
{
    ShellHooks::report(EventConst::appLaunch, ShellHooks::Json{{"launch_type", "hot"}});
}

void MainController::didChangeAppLifecycleState(AppLifecycleState state)
{
    Log::i(QStringLiteral("[MainController] --------- 应用生命周期状态变化处理开始 ---------"));
    const QString stateText = toString(state);
    switch (state) {
    case AppLifecycleState::resumed: {
        Log::i(kTag + QStringLiteral("] 应用从后台恢复 state=") + stateText + QStringLiteral("，时间: ") + timeText() +
               QStringLiteral("，开始检查支付状态和线路更新"));
        if (!_foreground) {
            _setForeground(true);
            _reportHotLaunch();
        }
        try {
            _checkPaymentStatus();
            if (const auto recovery = ShellHooks::current().checkPrimaryRecovery)
                runDetached(recovery(), QStringLiteral("] 检查支付状态时发生异常: "));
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
        _setForeground(false);
        break;
    }
    }
    Log::i(QStringLiteral("[MainController] --------- 应用生命周期状态变化处理结束 ---------"));
}

QCoro::Task<> MainController::_updateLineList()
{
    try {
        const auto &hooks = ShellHooks::current();
        if (!hooks.shouldUpdateRouteList || !hooks.getCanUseRoute || !hooks.shouldUpdateRouteList())
            co_return;
        Log::i(QStringLiteral("[MainController] 热启动，更新线路列表"));
        const auto getCanUseRoute = hooks.getCanUseRoute;
        const QVariantList lines = co_await getCanUseRoute();
        if (const auto setHomeLineList = ShellHooks::current().setHomeLineList)
            setHomeLineList(lines);
    } catch (...) {
        Log::e(kTag + QStringLiteral("] 热启动，更新线路列表异常: ") + describeError(std::current_exception()));
    }
}
