#pragma once

// TrayService: the tray as the close flow uses it. initTrayService() finds the
// client's boost (the boost session, the registry's BoostControl), makes the
// tray icon through TrayManager, and keeps the icon's tooltip following the
// connected flag from then on. Without a boost in the library the tooltip
// stays the idle one; with one registered but not there yet, no tray is made.
// The tray menu's "退出" ends the client: a connected boost is stopped first
// (without the rating prompt), then the icon is removed and the window
// destroyed.
//
// The composition root holds the process's one over the process's manager
// and window; tests make their own over their own manager.

#include "core/seams/boost.h"
#include "desktop/exit_type.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class TrayManager;
class WindowFacility;

class TrayService {
public:
    TrayService(TrayManager &manager, std::function<WindowFacility &()> window);
    ~TrayService();

    // Once per process while it succeeds; a failure (the boost not there
    // yet, no tray icon made) is logged and leaves the
    // service uninitialised, so the next hide tries again.
    QCoro::Task<> initTrayService();
    QCoro::Task<> hideToTray();
    QCoro::Task<> destroy();

    bool isInitialized() const { return _initialized; }
    TrayManager &trayManager() { return _trayManager; }

private:
    friend class TrayServiceTestAccess;

    QCoro::Task<> _handleExit(ExitType type);
    void _updateVpnStatus(bool connected);
    void _listenToVpnStatus();

    TrayManager &_trayManager;
    std::function<WindowFacility &()> _window;
    QPointer<BoostControl> _boost;
    bool _initialized = false;
    QObject _context;
    QMetaObject::Connection _watch;
};
