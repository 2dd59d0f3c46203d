/*
 * Drives a TrayBackend for the hidden client. initTray picks the first existing icon file, creates
 * the icon, installs the menu and routes backend events to window actions. It marks the manager
 * initialised only when all of these steps pass. Each step logs a std::exception instead of
 * letting it out. The window is fetched through the getter at each action, and exits are queued on
 * _context.
 */
#include "desktop/tray_manager.h"

#include "desktop/window_facility.h"
#include "utils/asset_utils.h"
#include "utils/log.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

#include <QFile>
#include <QUuid>

using vrel::async::describeError;

TrayManager::TrayManager(std::shared_ptr<TrayBackend> backend, std::function<WindowFacility &()> window,
                         std::function<QStringList()> iconCandidates)
    : _backend(std::move(backend)), _window(std::move(window)), _iconCandidates(std::move(iconCandidates))
{
}

QStringList TrayManager::installedIconCandidates()
{
    return {AssetUtils::assetFilePath(QStringLiteral("assets/images/app_icon.ico"))};
}

void TrayManager::initTray(ExitCallback onExit)
{
    try {
        // Stored before any check, so it is set even when the init stops early; each call replaces
        // it.
        _onExit = std::move(onExit);
        if (!_backend->isAvailable()) {
            Log::e(QStringLiteral("TrayManager: 当前桌面没有系统托盘，跳过托盘初始化"));
            return;
        }
        // An empty path means no candidate existed, or listing them threw; the tray is then
        // skipped without an exception.
        const QString iconPath = _getIconPath();
        if (iconPath.isEmpty()) {
            Log::e(QStringLiteral("TrayManager: 无法找到合适的图标文件，跳过托盘初始化"));
            return;
        }
        _toolTip = QString::fromUtf8(kTitle);
        // A fresh UUID each call gives the icon a new id; the Qt backend's create() destroys any
        // earlier icon first.
        _backend->create(QUuid::createUuid().toString(QUuid::WithoutBraces), QString::fromUtf8(kTitle), iconPath,
                         _toolTip, false);
        _createContextMenu();
        _registerTrayEvents();
        // Set only after create, menu and handler all succeeded; a throw from create() leaves it
        // false and is logged.
        _initialized = true;
        Log::i(QStringLiteral("TrayManager: 系统托盘初始化成功"));
    } catch (const std::exception &e) {
        Log::e(QStringLiteral("TrayManager: 初始化失败 - ") + describeError(e));
    }
}

QString TrayManager::_getIconPath()
{
    try {
        const QStringList candidates = _iconCandidates ? _iconCandidates() : QStringList();
        for (const QString &path : candidates) {
            // The first existing path wins: with [a, b] where only b exists, a is logged as
            // missing and b is returned.
            if (QFile::exists(path)) {
                Log::i(QStringLiteral("TrayManager: 找到图标文件 - ") + path);
                return path;
            }
            Log::i(QStringLiteral("TrayManager: 检查图标路径不存在 - ") + path);
        }
        Log::e(QStringLiteral("TrayManager: 无法找到任何合适的图标文件"));
    } catch (const std::exception &e) {
        Log::e(QStringLiteral("TrayManager: 获取图标路径时出错 - ") + describeError(e));
    }
    return QString();
}

void TrayManager::_createContextMenu()
{
    std::vector<TrayBackend::MenuItem> items;
    items.push_back({false, QStringLiteral("打开主窗口"), true, [this] { _showWindow(); }});
    // A separator item: the Qt backend ignores its label, enabled flag and handler.
    items.push_back({true, QString(), true, nullptr});
    items.push_back({false, QStringLiteral("退出"), true, [this] { _handleExit(); }});
    _backend->setContextMenu(std::move(items));
}

void TrayManager::_registerTrayEvents()
{
    _backend->setEventHandler([this](const QString &event) { _onTrayEvent(event); });
}

void TrayManager::_onTrayEvent(const QString &event)
{
    Log::i(QStringLiteral("TrayManager: 托盘事件 - ") + event);
    // Any other event, such as middle-click, is only logged.
    if (event == QLatin1String("click"))
        _toggleWindow();
    else if (event == QLatin1String("right-click"))
        _backend->popUpContextMenu();
    else if (event == QLatin1String("double-click"))
        _showWindow();
}

void TrayManager::hideToTray()
{
    try {
        _window().hide();
        Log::i(QStringLiteral("TrayManager: 应用已隐藏到托盘"));
    } catch (const std::exception &e) {
        Log::e(QStringLiteral("TrayManager: 隐藏到托盘失败 - ") + describeError(e));
    }
}

void TrayManager::updateVpnStatus(bool connected)
{
    try {
        // Rebuilt from the title each time, so repeated calls never stack suffixes; disconnected
        // gives the bare title and logs an empty suffix.
        const QString suffix = connected ? QString::fromUtf8(kConnectedSuffix) : QString();
        _toolTip = QString::fromUtf8(kTitle) + suffix;
        _backend->setToolTip(_toolTip);
        Log::i(QStringLiteral("TrayManager: VPN状态更新为 - ") + suffix);
    } catch (const std::exception &e) {
        Log::e(QStringLiteral("TrayManager: 更新VPN状态失败 - ") + describeError(e));
    }
}

void TrayManager::_showWindow()
{
    try {
        WindowFacility &window = _window();
        window.show();
        window.focus();
    } catch (const std::exception &e) {
        Log::e(QStringLiteral("TrayManager: 显示窗口失败 - ") + describeError(e));
    }
}

void TrayManager::_toggleWindow()
{
    try {
        WindowFacility &window = _window();
        // A minimised window is not in view: the click brings it back.
        if (window.isVisible() && !window.isMinimized()) {
            window.hide();
        } else {
            window.show();
            window.focus();
        }
    } catch (const std::exception &e) {
        Log::e(QStringLiteral("TrayManager: 切换窗口失败 - ") + describeError(e));
    }
}

void TrayManager::_handleExit()
{
    Log::i(QStringLiteral("TrayManager: 用户选择退出应用"));
    // The menu is still delivering this click: the exit, which removes the
    // menu, runs on the next turn of the event loop.
    QMetaObject::invokeMethod(
        &_context,
        [this] {
            // Checked when the queued call fires; a null callback makes the exit do nothing.
            if (_onExit)
                vrel::async::startDetached(_onExit(ExitType::exit), [](std::exception_ptr e) {
                    Log::e(QStringLiteral("TrayManager: 退出失败 - ") + describeError(e));
                });
        },
        Qt::QueuedConnection);
}

void TrayManager::destroy()
{
    // A manager that was never initialised, or was already destroyed, does nothing here.
    if (!_initialized)
        return;
    try {
        _backend->destroy();
        // Reset only when the backend did not throw, so the next call tries a failed destroy
        // again.
        _initialized = false;
        Log::i(QStringLiteral("TrayManager: 托盘已销毁"));
    } catch (const std::exception &e) {
        Log::e(QStringLiteral("TrayManager: 销毁托盘失败 - ") + describeError(e));
    }
}
