#pragma once

// InitUtils: the library's start-up stages.
//  1. Before the first screen (awaited by the entry point): the key-value store
//     as a guarded task (1.5 s, one retry; memory-only when it fails), the
//     usage events queued before consent, the user state store, the desktop
//     window.
//  2. After the first frame (UIAdapterInitWrapper): size adaptation and the
//     window resize.
//  3. After the following frame: geo rule file check, payment listener and
//     the embedded-browser runtime check, none of them awaited.
//  4. After consent: the post-consent initialisation, once per process; a
//     second caller while it runs awaits the same run.
//
// The steps of other parts are the seams the registry finds (core/seams/):
// stage 1 EventQueue, UserStoreOpener and WindowSetup; stage 2
// WindowSetup; stage 3 GeoFiles and Purchases; stage 4 LoginEntry,
// ServiceDomains, EventQueue, DeviceTracking and PlatformSdk. A step whose
// seam is not registered is not run (and not logged).
//
// InitUtils is a static facade over one StartupSequence.

#include "vrel_async/shared_task.h"

#include <QCoroTask>
#include <QSize>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QQmlEngine;

class StartupSequence {
public:
    using Operation = std::function<QCoro::Task<>()>;

    StartupSequence();

    QCoro::Task<> initBeforeAgreement();
    QCoro::Task<> setUpDesktopWindowSetting();
    QCoro::Task<> initAfterAgreement();
    bool afterAgreementStarted() const { return _afterAgreement != nullptr; }
    void startPostFirstFrameInitialization();
    vrel::async::SharedFuture<bool> startGeoInitialization();
    vrel::async::SharedFuture<void> startBackgroundInitialization();
    QCoro::Task<> setUpWebView();
    QCoro::Task<> preloadImage(QQmlEngine *engine);

    // Where setUpWebView learns the runtime's version (empty: not installed).
    void setWebRuntimeVersionSource(std::function<QString()> source) { _webRuntimeVersion = std::move(source); }

private:
    friend class StartupSequenceTestAccess;

    // True when one attempt of `task` completed within `limit`; each failure
    // (an error or the limit) is logged, and the next attempt follows at once.
    // The guard never stops the task: an overrun attempt runs on, unheard.
    QCoro::Task<bool> _runGuardedStartupTask(QString name, Operation task, std::chrono::milliseconds limit,
                                             int retryCount = 0);
    // A bare lambda is refused: name the Operation first (see async/completion.h).
    template<typename F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, Operation>)
    QCoro::Task<bool> _runGuardedStartupTask(QString, F &&, std::chrono::milliseconds, int = 0) = delete;

    QCoro::Task<> _runAfterAgreement();
    QCoro::Task<> _runBackground();

    std::shared_ptr<vrel::async::Completion<void>> _afterAgreement;
    vrel::async::SharedFuture<bool> _geoCheck;
    vrel::async::SharedFuture<void> _background;
    std::function<QString()> _webRuntimeVersion;
};

class InitUtils {
public:
    static QCoro::Task<> initBeforeAgreement() { return current().initBeforeAgreement(); }
    static QCoro::Task<> setUpDesktopWindowSetting() { return current().setUpDesktopWindowSetting(); }
    static QCoro::Task<> initAfterAgreement() { return current().initAfterAgreement(); }
    static void startPostFirstFrameInitialization() { current().startPostFirstFrameInitialization(); }
    static vrel::async::SharedFuture<bool> startGeoInitialization() { return current().startGeoInitialization(); }
    static vrel::async::SharedFuture<void> startBackgroundInitialization()
    {
        return current().startBackgroundInitialization();
    }
    static QCoro::Task<> setUpWebView() { return current().setUpWebView(); }
    static QCoro::Task<> preloadImage(QQmlEngine *engine) { return current().preloadImage(engine); }

    static StartupSequence &current();
    // Installs `sequence` as the process-wide one; gives the previous one.
    static std::shared_ptr<StartupSequence> use(std::shared_ptr<StartupSequence> sequence);
};
