#pragma once

// TrayManager: the tray icon of the hidden client. Made at the first hide to
// the tray: icon file assets/images/app_icon.ico of the installed assets,
// tooltip "Vrel加速器" (plus " - 正在加速" while a boost is connected), menu
// "打开主窗口" / separator / "退出". A click toggles the window (a minimised
// window counts as out of view), a double-click shows it, a right-click opens
// the menu; "退出" hands `exit` to the exit callback on the next turn of the
// event loop. Every step writes its own log line and its own error line; no
// failure leaves the manager.
//
// The composition root holds the process's one over the system's tray; tests
// make their own with a fake backend.

#include "desktop/exit_type.h"
#include "desktop/tray_backend.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class WindowFacility;

class TrayManager {
public:
    using ExitCallback = std::function<QCoro::Task<>(ExitType)>;

    static constexpr const char *kTitle = "Vrel加速器";
    static constexpr const char *kConnectedSuffix = " - 正在加速";

    // `iconCandidates` gives the icon paths to try, in order.
    TrayManager(std::shared_ptr<TrayBackend> backend, std::function<WindowFacility &()> window,
                std::function<QStringList()> iconCandidates);

    void initTray(ExitCallback onExit);
    void hideToTray();
    void updateVpnStatus(bool connected);
    void destroy();

    bool isInitialized() const { return _initialized; }
    QString toolTip() const { return _toolTip; }
    TrayBackend &backend() { return *_backend; }

    // The installed icon: <asset folder>/assets/images/app_icon.ico.
    static QStringList installedIconCandidates();

private:
    QString _getIconPath();
    void _createContextMenu();
    void _registerTrayEvents();
    void _showWindow();
    void _toggleWindow();
    void _handleExit();
    void _onTrayEvent(const QString &event);

    std::shared_ptr<TrayBackend> _backend;
    std::function<WindowFacility &()> _window;
    std::function<QStringList()> _iconCandidates;
    ExitCallback _onExit;
    bool _initialized = false;
    QString _toolTip;
    QObject _context;
};
