/*
 * Runs the main window's close flow as a detached coroutine: handleClose asks the choice source,
 * then either hides to the tray or exits. A flag blocks a second flow while one runs. A scope
 * guard clears the flag on every way out, including early returns and exceptions. Each branch
 * catches std::exception and falls back to minimising or destroying the window.
 */
#include "desktop/app_window_listener.h"

#include "core/dependency_registry.h"
#include "core/seams/boost.h"
#include "desktop/tray_manager.h"
#include "desktop/tray_service.h"
#include "utils/log.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

using vrel::async::describeError;

AppWindowListener::AppWindowListener(TrayService &trayService, std::function<WindowFacility &()> window,
                                     ChoiceSource choice)
    : _trayService(trayService), _window(std::move(window)), _choice(std::move(choice))
{
}

void AppWindowListener::onWindowClose()
{
    // Errors that escape handleClose are only logged, because no caller awaits the flow.
    vrel::async::startDetached(handleClose(), [](std::exception_ptr e) {
        Log::e(QStringLiteral("onWindowClose：发生错误 ") + describeError(e));
    });
}

QCoro::Task<> AppWindowListener::handleClose()
{
    Log::i(QStringLiteral("onWindowClose：收到窗口关闭事件"));
    if (_closing) {
        Log::i(QStringLiteral("onWindowClose：关闭流程进行中，忽略本次关闭"));
        co_return;
    }
    _closing = true;
    // The guard's destructor runs when the coroutine frame ends. So a choice source or branch that
    // throws still lets the next close request through.
    struct Done {
        bool &flag;
        ~Done() { flag = false; }
    } done{_closing};
    const std::optional<ExitType> choice = co_await _choice();
    Log::i(QStringLiteral("onWindowClose：exitPop result=") +
           (choice ? exitTypeLabel(*choice) : QStringLiteral("null")));
    if (!choice) {
        Log::i(QStringLiteral("onWindowClose：取消隐藏或关闭"));
        co_return;
    }
    if (*choice == ExitType::tray)
        co_await _hideToTray();
    else
        co_await _handleExit();
}

QCoro::Task<> AppWindowListener::_hideToTray()
{
    try {
        // The tray service is set up lazily on the first hide. It may stay uninitialised when no
        // tray can be made, and the check below catches that case.
        if (!_trayService.isInitialized())
            co_await _trayService.initTrayService();
        if (_trayService.isInitialized() && _trayService.trayManager().isInitialized()) {
            co_await _trayService.hideToTray();
            Log::i(QStringLiteral("onWindowClose：应用已隐藏到系统托盘"));
            co_return;
        }
        // No icon to come back through: the window goes to the taskbar instead.
        _window().minimize();
        Log::e(QStringLiteral("onWindowClose：系统托盘不可用，窗口已最小化"));
    } catch (const std::exception &e) {
        Log::e(QStringLiteral("onWindowClose：隐藏到托盘失败 - ") + describeError(e));
        _window().minimize();
    }
}

QCoro::Task<> AppWindowListener::_handleExit()
{
    Log::i(QStringLiteral("onWindowClose：开始处理退出应用"));
    try {
        BoostControl *boost = DependencyRegistry::instance().find<BoostControl>();
        // With no BoostControl registered, or a boost that is not connected, the flow goes
        // straight to the tray and window teardown. The false argument matches the header's stop
        // without the rating prompt.
        if (boost != nullptr && boost->isConnected()) {
            Log::i(QStringLiteral("onWindowClose：VPN已连接，正在断开连接"));
            co_await boost->disconnectVpn(false);
        }
        if (_trayService.isInitialized()) {
            co_await _trayService.destroy();
            Log::i(QStringLiteral("onWindowClose：托盘服务已销毁"));
        }
        _window().destroy();
        Log::i(QStringLiteral("onWindowClose：窗口销毁结束"));
    } catch (const std::exception &e) {
        Log::e(QStringLiteral("onWindowClose：发生错误 ") + describeError(e));
        _window().destroy();
    }
}
