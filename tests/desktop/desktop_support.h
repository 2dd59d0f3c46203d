#pragma once

// Helpers of the desktop tests: a task watched while the test drives the event
// loop and the clock, a settle of queued messages, a recording window, and
// access to the close flow's own steps.

#include "app_core/app_core_support.h"

#include "desktop/app_window_listener.h"
#include "desktop/tray_service.h"
#include "desktop/window_facility.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QStringList>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

class AppWindowListenerTestAccess {
public:
    static QCoro::Task<> handleExit(AppWindowListener &listener) { return listener._handleExit(); }
};

class TrayServiceTestAccess {
public:
    static QCoro::Task<> handleExit(TrayService &service, ExitType type) { return service._handleExit(type); }
};

// Delivers queued messages and replies (several turns of the event loop).
inline void settle()
{
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

// A store in memory with the log switch on, so that information lines are
// written too.
inline std::shared_ptr<SPStore> loggingStore()
{
    auto store = memoryStore();
    runSync(store->setBool(QStringLiteral("record_log"), true));
    return store;
}

// A started task whose outcome the test looks at later.
template<typename T>
class Pending {
public:
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    explicit Pending(QCoro::Task<T> task) : _state(std::make_shared<State>()) { watch(std::move(task), _state); }

    bool done() const { return _state->done; }
    bool failed() const { return _state->error != nullptr; }
    const Stored &value() const { return *_state->value; }
    std::exception_ptr error() const { return _state->error; }

private:
    struct State {
        bool done = false;
        std::optional<Stored> value;
        std::exception_ptr error;
    };

    static QCoro::Task<> watch(QCoro::Task<T> task, std::shared_ptr<State> state)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
                state->value.emplace();
            } else {
                state->value.emplace(co_await task);
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
    }

    std::shared_ptr<State> _state;
};

// The error of a failed task, rethrown as `E` (nullopt when it is not one).
template<typename E, typename T>
std::optional<E> errorOf(const Pending<T> &pending)
{
    if (!pending.error())
        return std::nullopt;
    try {
        std::rethrow_exception(pending.error());
    } catch (const E &e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

// A window that records what is done to it.
class RecordingWindow : public WindowFacility {
public:
    QStringList calls;
    bool visible = false;
    bool minimized = false;
    bool maximized = false;
    bool fullScreen = false;
    QSize currentSize{1280, 720};

    QCoro::Task<> waitUntilReadyToShow() override { co_return; }
    void setTitleBarHidden() override { calls << QStringLiteral("titleBarHidden"); }
    bool isFullScreen() const override { return fullScreen; }
    void leaveFullScreen() override
    {
        fullScreen = false;
        calls << QStringLiteral("leaveFullScreen");
    }
    bool isMaximized() const override { return maximized; }
    void unmaximize() override
    {
        maximized = false;
        calls << QStringLiteral("unmaximize");
    }
    bool isMinimized() const override { return minimized; }
    void restore() override
    {
        minimized = false;
        calls << QStringLiteral("restore");
    }
    void minimize() override
    {
        minimized = true;
        visible = true;
        calls << QStringLiteral("minimize");
    }
    QSize size() const override { return currentSize; }
    void setSize(const QSize &size) override
    {
        currentSize = size;
        calls << QStringLiteral("size %1x%2").arg(size.width()).arg(size.height());
    }
    void setPosition(const QPoint &p) override { calls << QStringLiteral("position %1,%2").arg(p.x()).arg(p.y()); }
    void setMinimumSize(const QSize &s) override
    {
        calls << QStringLiteral("minimum %1x%2").arg(s.width()).arg(s.height());
    }
    void setMaximumSize(const QSize &s) override
    {
        calls << QStringLiteral("maximum %1x%2").arg(s.width()).arg(s.height());
    }
    void setSkipTaskbar(bool skip) override
    {
        calls << (skip ? QStringLiteral("skipTaskbar") : QStringLiteral("taskbar"));
    }
    void setTitle(const QString &title) override { calls << QStringLiteral("title ") + title; }
    void setIcon(const QIcon &icon) override
    {
        calls << (icon.isNull() ? QStringLiteral("no icon") : QStringLiteral("icon"));
    }
    void show() override
    {
        visible = true;
        minimized = false;
        calls << QStringLiteral("show");
    }
    void hide() override
    {
        visible = false;
        calls << QStringLiteral("hide");
    }
    void focus() override { calls << QStringLiteral("focus"); }
    bool isVisible() const override { return visible; }
    void startDragging() override { calls << QStringLiteral("drag"); }
    void close() override
    {
        calls << QStringLiteral("close");
        if (isPreventClose())
            notifyCloseRequested();
    }
    void destroy() override
    {
        setPreventClose(false);
        visible = false;
        calls << QStringLiteral("destroy");
    }
};

// Installs a window for the scope.
class ScopedWindow {
public:
    explicit ScopedWindow(std::shared_ptr<WindowFacility> window) : _previous(WindowFacility::use(std::move(window)))
    {
    }
    ~ScopedWindow() { WindowFacility::use(std::move(_previous)); }

private:
    std::shared_ptr<WindowFacility> _previous;
};
