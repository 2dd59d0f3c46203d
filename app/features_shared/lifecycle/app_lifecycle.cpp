/*
 * Turns the main window's visibility into app-lifecycle states and tells registered observers each
 * time the state changes. attach connects the window's visibilityChanged to
 * windowVisibilityChanged, which maps it through stateFor and hands the result to setState.
 * setState ignores repeats, prunes destroyed observers and notifies a copy of the list.
 */
#include "features_shared/lifecycle/app_lifecycle.h"

#include "core/dependency_registry.h"

#include <algorithm>

QString toString(AppLifecycleState state)
{
    switch (state) {
    case AppLifecycleState::detached:
        return QStringLiteral("AppLifecycleState.detached");
    case AppLifecycleState::resumed:
        return QStringLiteral("AppLifecycleState.resumed");
    case AppLifecycleState::inactive:
        return QStringLiteral("AppLifecycleState.inactive");
    case AppLifecycleState::hidden:
        return QStringLiteral("AppLifecycleState.hidden");
    case AppLifecycleState::paused:
        return QStringLiteral("AppLifecycleState.paused");
    }
    // Reached only for a value outside the enum, and gives an empty string.
    return {};
}

AppLifecycle &AppLifecycle::instance()
{
    return DependencyRegistry::instance().required<AppLifecycle>();
}

void AppLifecycle::attach(QWindow *window)
{
    // The old window's connection is dropped first, so only one window drives the state; passing
    // null just detaches.
    if (_connection)
        disconnect(_connection);
    _window = window;
    if (window != nullptr)
        _connection = connect(window, &QWindow::visibilityChanged, this, &AppLifecycle::windowVisibilityChanged);
}

std::optional<AppLifecycleState> AppLifecycle::stateFor(QWindow::Visibility visibility)
{
    switch (visibility) {
    case QWindow::Hidden:
        return AppLifecycleState::hidden;
    case QWindow::Minimized:
        return AppLifecycleState::paused;
    case QWindow::Windowed:
    case QWindow::Maximized:
    case QWindow::FullScreen:
        return AppLifecycleState::resumed;
    // AutomaticVisibility is a request rather than a reported state, so it leaves the state
    // unchanged.
    case QWindow::AutomaticVisibility:
        return std::nullopt;
    }
    return std::nullopt;
}

void AppLifecycle::windowVisibilityChanged(QWindow::Visibility visibility)
{
    if (const auto state = stateFor(visibility))
        setState(*state);
}

void AppLifecycle::setState(AppLifecycleState state)
{
    if (state == _state)
        return;
    _state = state;
    // Destroyed observers are removed only here, on a change; observerCount skips them in the
    // meantime by counting live pointers.
    _observers.erase(
        std::remove_if(_observers.begin(), _observers.end(), [](const QPointer<QObject> &o) { return o.isNull(); }),
        _observers.end());
    // An observer added while telling hears from the next change on.
    const auto observers = _observers;
    for (const QPointer<QObject> &object : observers) {
        if (auto *observer = dynamic_cast<AppLifecycleObserver *>(object.data()))
            observer->didChangeAppLifecycleState(state);
    }
}

void AppLifecycle::addObserver(QObject *observer)
{
    if (observer == nullptr || dynamic_cast<AppLifecycleObserver *>(observer) == nullptr)
        return;
    // Adding the same object twice keeps one entry, and so one notification per change.
    if (std::find(_observers.begin(), _observers.end(), observer) == _observers.end())
        _observers.emplace_back(observer);
}

int AppLifecycle::observerCount() const
{
    return static_cast<int>(
        std::count_if(_observers.begin(), _observers.end(), [](const QPointer<QObject> &o) { return !o.isNull(); }));
}

#include "moc_app_lifecycle.cpp"
