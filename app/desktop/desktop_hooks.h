#pragma once

// What the window and tray flows use of parts of the library that other
// subsystems own. Each owner installs its hook when it lands; until then the
// hook is empty:
//  - findHomeController: the home screen's controller (HomeController) as
//    registered now: its connected flag, change notifications of that flag
//    and its stop entry. Giving nullopt: not registered yet (a close during
//    the splash screen), so no tray can be made. Empty: the library has no
//    home screen at all, hence no boost: the tray shows the idle tooltip and
//    an exit has nothing to stop.
//  - disconnectBoost: VpnConnectHandle::disConnectVpn, for terminateApp.
//    Empty: nothing to stop.
//
// Main thread only. install() gives back the hook it replaced.

#include <QCoroTask>
#include <QMetaObject>
#include <QObject>

#include <functional>
#include <optional>

struct HomeControllerLink {
    std::function<bool()> isConnected;
    std::function<QCoro::Task<>(bool showEvaluation)> disconnectVpn;
    // Calls `onChange` with every new value of isConnected while `context`
    // lives (or until the connection is broken).
    std::function<QMetaObject::Connection(QObject *context, std::function<void(bool)> onChange)> watchConnected;
};

struct DesktopHooks {
    std::function<std::optional<HomeControllerLink>()> findHomeController;
    std::function<QCoro::Task<>()> disconnectBoost;

    static const DesktopHooks &current();
    static DesktopHooks install(DesktopHooks hooks);

    // The link when the home controller is registered.
    static std::optional<HomeControllerLink> homeController();
    // False when the library has no home screen to look for.
    static bool hasHomeScreen();
};
