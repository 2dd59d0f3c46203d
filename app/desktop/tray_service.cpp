/*
 * Connects TrayManager to the registry's BoostControl. initTrayService looks up the boost, creates
 * the tray with this service's exit handler, and watches connectedChanged to refresh the tooltip.
 * _initialized gates tooltip updates, hide and destroy, and is set only once the icon exists; a
 * failure is logged and leaves it false, so a later call retries.
 */
#include "desktop/tray_service.h"

#include "core/dependency_registry.h"
#include "desktop/tray_manager.h"
#include "desktop/window_facility.h"
#include "utils/log.h"
#include "vrel_async/errors.h"

#include <stdexcept>

using vrel::async::describeError;

TrayService::TrayService(TrayManager &manager, std::function<WindowFacility &()> window)
    : _trayManager(manager), _window(std::move(window))
{
}

TrayService::~TrayService()
{
    // Ends the tooltip watch before the members go.
    QObject::disconnect(_watch);
}

QCoro::Task<> TrayService::initTrayService()
{
    if (_initialized)
        co_return;
    try {
        DependencyRegistry &registry = DependencyRegistry::instance();
        _boost = registry.find<BoostControl>();
        // A null lookup is accepted when no BoostControl is registered at all; one registered but
        // not yet there is a failure that blocks the tray.
        if (_boost.isNull() && registry.isRegistered<BoostControl>())
            throw std::runtime_error("BoostSession 尚未注册");
        // Captures this: the manager's exit callback calls back into this service.
        const TrayManager::ExitCallback onExit = [this](ExitType type) { return _handleExit(type); };
        _trayManager.initTray(onExit);
        // No icon (no tray on the desktop yet, no icon file): the next hide
        // tries again, so that a panel started after the client is used.
        if (!_trayManager.isInitialized())
            throw std::runtime_error("托盘图标未创建");
        // Runs before _initialized is set, so a signal arriving now is dropped by
        // _updateVpnStatus; the explicit update just after covers the current state.
        _listenToVpnStatus();
        _initialized = true;
        // Without a boost: the idle tooltip.
        _updateVpnStatus(!_boost.isNull() && _boost->isConnected());
        Log::i(QStringLiteral("TrayService: 托盘服务初始化成功"));
    } catch (const std::exception &e) {
        Log::e(QStringLiteral("TrayService: 初始化失败 - ") + describeError(e));
    }
}

void TrayService::_listenToVpnStatus()
{
    // Any earlier watch is dropped, so repeated inits never double the updates.
    QObject::disconnect(_watch);
    if (!_boost.isNull()) {
        _watch = QObject::connect(_boost.data(), &BoostControl::connectedChanged, &_context,
                                  [this](bool connected) { _updateVpnStatus(connected); });
    }
}

void TrayService::_updateVpnStatus(bool connected)
{
    if (!_initialized)
        return;
    _trayManager.updateVpnStatus(connected);
    Log::i(QStringLiteral("TrayService: VPN状态更新 - 连接状态: ") +
           (connected ? QStringLiteral("true") : QStringLiteral("false")));
}

QCoro::Task<> TrayService::hideToTray()
{
    if (_initialized)
        _trayManager.hideToTray();
    co_return;
}

QCoro::Task<> TrayService::destroy()
{
    if (!_initialized)
        co_return;
    _trayManager.destroy();
    _initialized = false;
    Log::i(QStringLiteral("TrayService: 托盘服务已销毁"));
}

QCoro::Task<> TrayService::_handleExit(ExitType)
{
    Log::i(QStringLiteral("TrayService: 处理退出应用"));
    try {
        if (!_boost.isNull() && _boost->isConnected()) {
            Log::i(QStringLiteral("TrayService: VPN已连接，正在断开连接"));
            // The disconnect is awaited before the icon and window go.
            co_await _boost->disconnectVpn(false);
        }
        if (_trayManager.isInitialized())
            _trayManager.destroy();
        _window().destroy();
    } catch (const std::exception &e) {
        Log::e(QStringLiteral("TrayService: 退出处理失败 - ") + describeError(e));
        // The window is destroyed even when the disconnect or the tray teardown threw, so a
        // failing stop still ends the client.
        _window().destroy();
    }
}
