#pragma once

// StartupSequence: the library's start-up stages.
//  1. Before the first screen (awaited by the entry point): the key-value store
//     as a guarded task (1.5 s, one retry; memory-only when it fails), the
//     usage events queued before consent, the user state store, the desktop
//     window.
//  2. After the first frame (startAfterFirstFrames): size adaptation and the
//     window resize to 374×811.
//  3. After the following frame: geo rule file check, payment listener and
//     the embedded-browser runtime check, none of them awaited.
//  4. After consent: the post-consent initialisation, once per process; a
//     second caller while it runs awaits the same run.
//
// The composition root builds it over the parts it starts (Parts); a part that
// is not given is not run (and not logged). The payment listener is the
// registry's Purchases (the membership services) when one is there.
// The key-value store and the device identity are the registry's, through
// SPUtils and DeviceUtils. The screens start stage 4 as the registry's
// PostConsentStartup (InitUtils::initAfterAgreement). Main thread only.

#include "core/seams/startup.h"
#include "vrel_async/shared_task.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class AppSettings;
class DeviceTracking;
class EventQueue;
class GeoFiles;
class LoginEntry;
class PlatformSdk;
class QQmlEngine;
class ServiceDomains;
class UIAdapter;
class UserStoreOpener;
class WindowSetup;

class StartupSequence final : public PostConsentStartup {
public:
    using Operation = std::function<QCoro::Task<>()>;
    // Runs a callback after the next frame the window draws.
    using PostFrame = std::function<void(std::function<void()>)>;

    struct Parts {
        const AppSettings *settings = nullptr;
        EventQueue *events = nullptr;
        UserStoreOpener *users = nullptr;
        WindowSetup *window = nullptr;
        UIAdapter *adapter = nullptr;
        GeoFiles *geo = nullptr;
        LoginEntry *login = nullptr;
        ServiceDomains *domains = nullptr;
        DeviceTracking *tracking = nullptr;
        PlatformSdk *platform = nullptr;
    };

    explicit StartupSequence(Parts parts);

    QCoro::Task<> initBeforeAgreement();
    QCoro::Task<> setUpDesktopWindowSetting();
    // Stage 2 after the next frame, stage 3 after the one following it. Once;
    // later calls do nothing.
    void startAfterFirstFrames(PostFrame postFrame);
    QCoro::Task<> initAfterAgreement() override;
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
    requires(!std::is_same_v<std::remove_cvref_t<F>, Operation>) QCoro::Task<bool> _runGuardedStartupTask(
        QString, F &&, std::chrono::milliseconds, int = 0)
    = delete;

    QCoro::Task<> _afterFirstFrame(PostFrame postFrame);
    QCoro::Task<> _runAfterAgreement();
    QCoro::Task<> _runBackground();

    Parts _parts;
    bool _firstFramesStarted = false;
    std::shared_ptr<vrel::async::Completion<void>> _afterAgreement;
    vrel::async::SharedFuture<bool> _geoCheck;
    vrel::async::SharedFuture<void> _background;
    std::function<QString()> _webRuntimeVersion;
    // Frame callbacks that come after the sequence has ended find this gone.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
