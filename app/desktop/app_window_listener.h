#pragma once

// AppWindowListener: what a close request of the main window does. It asks
// the close dialog (or takes the remembered answer) whether to hide the client
// to the system tray or to exit it.
//  - Hide: the tray is made at the first hide and the window hidden. Where no
//    tray icon can be made (no system tray on this desktop, no icon file, the
//    boost not there yet), the window is minimised instead, so that it
//    never disappears without a way back.
//  - Exit: a connected boost (the boost session, the registry's BoostControl)
//    is stopped first (without the rating prompt), then the tray is removed
//    and the window destroyed.
//  - No answer (the dialog was closed): the window stays as it is.
// One close flow at a time: a close request while one runs (the title bar's
// ✕ under the open close dialog, say) is let go.

#include "desktop/exit_type.h"
#include "desktop/window_facility.h"

#include <QCoroTask>

#include <functional>
#include <optional>

class TrayService;

class AppWindowListener : public WindowListener {
public:
    using ChoiceSource = std::function<QCoro::Task<std::optional<ExitType>>()>;

    AppWindowListener(TrayService &trayService, std::function<WindowFacility &()> window, ChoiceSource choice);

    // Starts the close flow; nobody waits for it.
    void onWindowClose() override;
    // The close flow.
    QCoro::Task<> handleClose();
    // The close flow's exit, without the dialog: the way the client ends for
    // a quit request too.
    QCoro::Task<> exitApp() { return _handleExit(); }

private:
    friend class AppWindowListenerTestAccess;

    QCoro::Task<> _hideToTray();
    QCoro::Task<> _handleExit();

    TrayService &_trayService;
    std::function<WindowFacility &()> _window;
    ChoiceSource _choice;
    bool _closing = false;
};
