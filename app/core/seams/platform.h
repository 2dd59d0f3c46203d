#pragma once

// The desktop platform as the library's services use it.
//  - WindowSetup: the window set-up before the first screen and the resize
//    to a preferred size (resolved against the work area) after the first
//    frame. None: the window is left as the program made it.
//  - PlatformSdk: the program's platform services, started after consent.
//    None: not started.
//  - UrlOpener: hands an address to the system; false when nothing took it.
//    None: QDesktopServices::openUrl.
//  - FrameSchedule: runs work once the window has drawn its next frame, so
//    that work the first frame does not show stays off its path. None: the
//    work runs on the next turn of the event loop (`runAfterNextFrame`).

#include "core/dependency_registry.h"

#include <QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QUrl>

#include <functional>

class WindowSetup {
public:
    virtual ~WindowSetup() = default;
    virtual QCoro::Task<> setUpDesktopWindowSetting() = 0;
    virtual QCoro::Task<> resizeDesktopWindow(QSize preferred) = 0;
};

class PlatformSdk {
public:
    virtual ~PlatformSdk() = default;
    virtual QCoro::Task<> initPlatformSdk() = 0;
};

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual bool openUrl(const QUrl &url) = 0;
};

class FrameSchedule {
public:
    virtual ~FrameSchedule() = default;
    virtual void afterNextFrame(std::function<void()> work) = 0;
};

// `work` after the next frame through the registered FrameSchedule, else on
// the next turn of the event loop; dropped when `context` is gone by then.
inline void runAfterNextFrame(QObject *context, std::function<void()> work)
{
    auto guarded = [guard = QPointer<QObject>(context), work = std::move(work)] {
        if (!guard.isNull())
            work();
    };
    if (FrameSchedule *frames = DependencyRegistry::instance().find<FrameSchedule>())
        frames->afterNextFrame(std::move(guarded));
    else
        QMetaObject::invokeMethod(context, std::move(guarded), Qt::QueuedConnection);
}
