#pragma once

// AppLifecycle: the app-lifecycle states of the library, told to its
// observers (MainController), taken from the main window.
//
// On the desktop only the window's own visibility counts:
//  - hidden (to the tray)          -> hidden
//  - minimised                     -> paused
//  - shown again (normal, maximised, full screen) -> resumed
// Focus changes (switching windows) change nothing, so moving to another
// window and back is not a return to the foreground. The state starts as
// resumed; observers hear only changes, so "resumed" always means a return
// from one of the other states.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWindow>

#include <optional>
#include <vector>

enum class AppLifecycleState { detached, resumed, inactive, hidden, paused };

// "AppLifecycleState.resumed", ...
QString toString(AppLifecycleState state);

class AppLifecycleObserver {
public:
    virtual ~AppLifecycleObserver() = default;
    virtual void didChangeAppLifecycleState(AppLifecycleState state) = 0;
};

// The composition root holds the process's one (instance() forwards to it
// while callers move).
class AppLifecycle : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    static AppLifecycle &instance();

    // Follows `window` from now on (a later call replaces it).
    void attach(QWindow *window);

    // The state a window visibility stands for; nullopt for none.
    static std::optional<AppLifecycleState> stateFor(QWindow::Visibility visibility);
    // Takes a new window visibility (what the window reports).
    void windowVisibilityChanged(QWindow::Visibility visibility);
    // Sets the state; observers are told when it changed.
    void setState(AppLifecycleState state);
    AppLifecycleState state() const { return _state; }

    // `observer` must also be an AppLifecycleObserver; it is dropped when
    // destroyed. Never removed otherwise.
    void addObserver(QObject *observer);
    int observerCount() const;

private:
    QPointer<QWindow> _window;
    QMetaObject::Connection _connection;
    AppLifecycleState _state = AppLifecycleState::resumed;
    std::vector<QPointer<QObject>> _observers;
};
