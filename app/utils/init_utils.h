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
// The steps that belong to later subsystems are StartupHooks entries filled
// in by their owners; an entry left empty is not run (and not logged).
//
// InitUtils is a static facade over one StartupSequence.

#include "utils/async/shared_task.h"

#include <QCoroTask>
#include <QSize>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QQmlEngine;

struct StartupHooks {
    // Stage 1.
    std::function<QCoro::Task<>()> restorePendingEvents; // EventSdk::restorePendingEvents
    std::function<void()> registerUserManager;           // creates and registers UserManager when missing
    std::function<QCoro::Task<>()> setUpDesktopWindow;   // the desktop window set-up
    // Stage 2: resolves the preferred size against the work area and sets it.
    std::function<QCoro::Task<>(QSize)> resizeDesktopWindow;
    // Stage 3.
    std::function<QCoro::Task<>()> checkGeoFiles;       // GeoManagerV2::checkAndUpdateGeoFilesWithCache
    std::function<QCoro::Task<>()> initPurchaseService; // AppPurChaseService::initService
    // Stage 4.
    std::function<void()> initOneKeyLoginSdk;           // LoginManager::initOneKeyLoginSdk
    std::function<QCoro::Task<>()> initServiceDomains;  // ServiceDomainManager::initialize
    std::function<QCoro::Task<>()> initEventSdk;        // EventSdk::init
    std::function<QCoro::Task<>()> preloadTrackDevice;  // TrackCommonEvent::preload
    std::function<QCoro::Task<>()> flushEvents;         // EventSdk::flushEvents
    std::function<QCoro::Task<>()> initPlatformSdk;     // NativeChannel::initPlatformSdk
};

class StartupSequence {
public:
    using Operation = std::function<QCoro::Task<>()>;

    StartupSequence();

    StartupHooks &hooks() { return _hooks; }

    QCoro::Task<> initBeforeAgreement();
    QCoro::Task<> setUpDesktopWindowSetting();
    QCoro::Task<> initAfterAgreement();
    bool afterAgreementStarted() const { return _afterAgreement != nullptr; }
    void startPostFirstFrameInitialization();
    vrel::async::SharedFuture<bool> startGeoInitialization();
    vrel::async::SharedFuture<void> startBackgroundInitialization();
    QCoro::Task<> setUpWebView();
    QCoro::Task<> preloadImage(QQmlEngine *engine);

    // True when one attempt of `task` completed within `limit`; each failure
    // (an error or the limit) is logged, and the next attempt follows at once.
    // The guard never stops the task: an overrun attempt runs on, unheard.
    QCoro::Task<bool> _runGuardedStartupTask(QString name, Operation task, std::chrono::milliseconds limit,
                                             int retryCount = 0);
    // A bare lambda is refused: name the Operation first (see async/completion.h).
    template<typename F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, Operation>)
    QCoro::Task<bool> _runGuardedStartupTask(QString, F &&, std::chrono::milliseconds, int = 0) = delete;

    // Where setUpWebView learns the runtime's version (empty: not installed).
    void setWebRuntimeVersionSource(std::function<QString()> source) { _webRuntimeVersion = std::move(source); }

private:
    QCoro::Task<> _runAfterAgreement();
    QCoro::Task<> _runBackground();

    StartupHooks _hooks;
    std::shared_ptr<vrel::async::Completion<void>> _afterAgreement;
    vrel::async::SharedFuture<bool> _geoCheck;
    vrel::async::SharedFuture<void> _background;
    std::function<QString()> _webRuntimeVersion;
};

class InitUtils {
public:
    static StartupHooks &hooks() { return current().hooks(); }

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
