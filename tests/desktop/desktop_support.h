/*
 * Gives the desktop tests their fakes and access points. The two access classes forward to the
 * private `_handleExit` methods of `AppWindowListener` and `TrayService`, so a test can run an
 * exit path directly. `loggingStore` builds an in-memory store with logging on. `RecordingWindow`
 * stands in for the real window: it keeps plain visibility and size flags and appends one text
 * entry per action to `calls`, so a test can check which steps ran and in what order.
 * `ScopedWindow` installs such a window for a scope.
 */
#pragma once

// Helpers of the desktop tests: a store that logs, and a recording window.
// (Tasks and the event loop: support/async_support.h.)

#include "utils/utils_support.h"

#include "desktop/app_window_listener.h"
#include "desktop/tray_service.h"
#include "desktop/window_facility.h"

#include <QCoroTask>
#include <QStringList>

#include <memory>

class AppWindowListenerTestAccess {
public:
    static QCoro::Task<> handleExit(AppWindowListener &listener) { return listener._handleExit(); }
};

class TrayServiceTestAccess {
public:
    static QCoro::Task<> handleExit(TrayService &service, ExitType type) { return service._handleExit(type); }
};

// A store in memory with the log switch on, so that information lines are
// written too.
inline std::shared_ptr<SPStore> loggingStore()
{
    auto store = memoryStore();
    // `runSync` waits for the write to finish, so the switch is already set when the caller gets
    // the store.
    runSync(store->setBool(QStringLiteral("record_log"), true));
    return store;
}

// A window that records what is done to it.
class RecordingWindow : public WindowFacility {
public:
    // Holds one entry per action, in call order; for example, `setSize(QSize(800, 600))` appends
    // "size 800x600".
    QStringList calls;
    bool visible = false;
    bool minimized = false;
    bool maximized = false;
    bool fullScreen = false;
    // `size()` reports this value, which only `setSize` changes.
    QSize currentSize{1280, 720};

    // Returns at once, so code that awaits readiness goes on without waiting.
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
        // A minimized window also counts as shown; a later `show()` clears `minimized` and keeps
        // `visible`.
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
        // Without prevent-close, a close is only recorded. With it, the request goes to the close
        // listeners. No flag changes in either case.
        if (isPreventClose())
            notifyCloseRequested();
    }
    void destroy() override
    {
        // Prevent-close is cleared first, so a later `close()` on this window is no longer
        // intercepted.
        setPreventClose(false);
        visible = false;
        calls << QStringLiteral("destroy");
    }
};

// Installs a window for the scope.
using ScopedWindow = ScopedRegistration<WindowFacility>;
