/*
 * Runs the client's start-up in stages: storage and event restore before the agreement, desktop
 * window setup, work chained onto the first frames, a once-per-process SDK run after the
 * agreement, and background geo, purchase and web runtime checks. Timed steps go through
 * _runGuardedStartupTask, which bounds and retries each attempt and reports a bool instead of
 * throwing. Deferred frame callbacks hold a weak reference to _alive and do nothing once the
 * sequence is gone. The geo and background runs start once and are shared through SharedFuture,
 * and the after-agreement run is shared through a Completion.
 */
#include "wiring/startup_sequence.h"

#include "core/dependency_registry.h"
#include "core/seams/boost.h"
#include "core/seams/login_entry.h"
#include "core/seams/membership.h"
#include "core/seams/platform.h"
#include "core/seams/service_domains.h"
#include "core/seams/usage_events.h"
#include "core/seams/user_session.h"
#include "utils/app_settings.h"
#include "utils/asset_utils.h"
#include "utils/device_utils.h"
#include "utils/log.h"
#include "utils/sp_utils.h"
#include "utils/ui_adapter.h"
#include "vrel_async/clock.h"
#include "vrel_async/errors.h"
#include "vrel_async/timeout.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSize>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

using namespace std::chrono_literals;
using vrel::async::Completion;
using vrel::async::describeError;
using vrel::async::SharedFuture;

namespace {

const QString kStoreTaskName = QStringLiteral("SPUtils 初始化");

void logDetachedFailure(const QString &what, std::exception_ptr error)
{
    Log::e(QStringLiteral("[InitUtils] ") + what + QStringLiteral(" 异常: ") + describeError(error));
}

// Settles when an Image created by preloadImage has left the loading state.
class ImageStatusWatcher : public QObject {
    Q_OBJECT
public:
    // The signal is found by its signature through the meta-object because the image is known here
    // only as a QObject. If the signal is missing, only the initial check below can settle the
    // watcher.
    explicit ImageStatusWatcher(QObject *image) : _image(image), _settled(Completion<void>::create())
    {
        int index = image->metaObject()->indexOfSignal("statusChanged(QQuickImageBase::Status)");
        // Queued: the waiter deletes the image once it settles, which must not
        // happen while the image is still emitting.
        if (index >= 0)
            connect(image, image->metaObject()->method(index), this,
                    metaObject()->method(metaObject()->indexOfSlot("check()")), Qt::QueuedConnection);
        // An image that already left Loading during creation emits no further status change.
        // Without this check, the wait would always run to its timeout.
        check();
    }
    std::shared_ptr<Completion<void>> settled() const { return _settled; }

public slots:
    void check()
    {
        // QQuickImageBase::Loading is 2.
        if (_image->property("status").toInt() != 2)
            _settled->complete();
    }

private:
    QObject *_image;
    std::shared_ptr<Completion<void>> _settled;
};

// Wraps the completion's wait in a Task so withTimeout can bound it. The shared_ptr keeps the
// completion alive while it is awaited.
QCoro::Task<> waitFor(std::shared_ptr<Completion<void>> completion)
{
    co_await completion->wait();
}

// Creates a hidden Image for `url` and waits up to five seconds for it to leave Loading. It logs
// when the image does not end Ready. Failures are logged and never thrown.
QCoro::Task<> preloadOne(QPointer<QQmlEngine> engine, QUrl url)
{
    // Compiled ahead of time with the library's other QML files.
    QQmlComponent component(engine.data(), QUrl(QStringLiteral("qrc:/Vrel/utils/PreloadImage.qml")));
    // The unique_ptr deletes the image when this coroutine returns. The watcher is declared after
    // it, so it is destroyed first, together with its queued connection.
    std::unique_ptr<QObject> image(component.createWithInitialProperties({{QStringLiteral("source"), url}}));
    if (!image) {
        Log::e(QStringLiteral("[InitUtils] 图片预加载失败: ") + url.toString() + QStringLiteral(" ") +
               component.errorString());
        co_return;
    }
    ImageStatusWatcher watcher(image.get());
    try {
        co_await vrel::async::withTimeout(waitFor(watcher.settled()), 5s);
    } catch (const std::exception &e) {
        Log::e(QStringLiteral("[InitUtils] 图片预加载失败: ") + url.toString() + QStringLiteral(" ") +
               describeError(e));
        co_return;
    }
    // QQuickImageBase::Ready is 1.
    if (image->property("status").toInt() != 1)
        Log::e(QStringLiteral("[InitUtils] 图片预加载失败: ") + url.toString());
}

} // namespace

StartupSequence::StartupSequence(Parts parts)
    : _parts(parts), _webRuntimeVersion([] { return QString::fromLatin1(qWebEngineChromiumVersion()); })
{
}

// Runs `task` up to retryCount + 1 times, each attempt bounded by `limit` on the shared clock. For
// example, the store's open with 1500ms and one retry gets two tries of 1.5 s each. Every failure
// is logged, with a different outcome text on the last one. Returns true on the first success and
// false when all attempts fail.
QCoro::Task<bool> StartupSequence::_runGuardedStartupTask(QString name, Operation task, std::chrono::milliseconds limit,
                                                          int retryCount)
{
    auto &clock = vrel::async::Clock::instance();
    for (int attempt = 0; attempt <= retryCount; ++attempt) {
        const qint64 started = clock.monotonicMs();
        QString error;
        try {
            co_await vrel::async::withTimeout(task(), limit, clock);
            Log::network(QStringLiteral("[InitUtils] %1 完成，耗时=%2ms").arg(name).arg(clock.monotonicMs() - started));
            co_return true;
        } catch (const std::exception &e) {
            error = describeError(e);
        } catch (...) {
            error = QStringLiteral("unknown error");
        }
        const QString outcome =
            attempt < retryCount ? QStringLiteral("失败，准备重试") : QStringLiteral("失败，已降级");
        Log::_log(QStringLiteral("[InitUtils] %1 %2，耗时=%3ms，error=%4")
                      .arg(name, outcome)
                      .arg(clock.monotonicMs() - started)
                      .arg(error));
    }
    co_return false;
}

QCoro::Task<> StartupSequence::initBeforeAgreement()
{
    const Operation openStore = [] { return SPUtils::init(); };
    bool opened = co_await _runGuardedStartupTask(kStoreTaskName, openStore, 1500ms, 1);
    // If both tries fail, the store is switched to memory-only and start-up goes on instead of
    // stopping.
    if (!opened) {
        SPUtils::setMemoryOnly();
        Log::_log(QStringLiteral("[InitUtils] 本地存储不可用，已降级为内存存储，数据仅在本次进程内有效"));
    }
    if (_parts.events != nullptr)
        co_await _parts.events->restorePendingEvents();
    if (_parts.users != nullptr)
        _parts.users->openUserStore();
}

QCoro::Task<> StartupSequence::setUpDesktopWindowSetting()
{
    if (_parts.window != nullptr)
        co_await _parts.window->setUpDesktopWindowSetting();
}

void StartupSequence::startAfterFirstFrames(PostFrame postFrame)
{
    // Only the first call counts. Later calls do nothing, even when they pass another postFrame.
    if (_firstFramesStarted)
        return;
    _firstFramesStarted = true;
    // postFrame is captured so the next stage can post again. The adapter and window work runs
    // after one frame, and the rest of the initialization after a further one.
    postFrame([this, alive = std::weak_ptr<bool>(_alive), postFrame] {
        if (alive.expired())
            return;
        vrel::async::startDetached(_afterFirstFrame(postFrame), [](std::exception_ptr e) {
            Log::e(QStringLiteral("[UIAdapterInitWrapper] 首帧初始化失败: ") + describeError(e));
        });
    });
}

QCoro::Task<> StartupSequence::_afterFirstFrame(PostFrame postFrame)
{
    if (_parts.adapter != nullptr)
        _parts.adapter->init();
    // The resize is awaited before the next frame is posted, so post-first-frame initialization
    // starts only after it.
    if (_parts.window != nullptr)
        co_await _parts.window->resizeDesktopWindow(QSize(374, 811));
    postFrame([this, alive = std::weak_ptr<bool>(_alive)] {
        if (!alive.expired())
            startPostFirstFrameInitialization();
    });
}

QCoro::Task<> StartupSequence::initAfterAgreement()
{
    // Started once per process. Whoever comes while it runs waits for that run
    // and shares its outcome; once it has ended, later calls complete at once.
    if (!_afterAgreement) {
        // settleWith runs the task and settles _afterAgreement when it ends. The first caller and
        // all later callers wait on that same completion.
        _afterAgreement = Completion<void>::create();
        vrel::async::detail::settleWith<void>(_runAfterAgreement(), _afterAgreement);
    } else if (_afterAgreement->isDone()) {
        co_return;
    }
    auto run = _afterAgreement;
    co_await run->wait();
}

QCoro::Task<> StartupSequence::_runAfterAgreement()
{
    Log::network(QStringLiteral("InitUtils: 开始初始化三方SDK"));
    if (LoginEntry *login = _parts.login)
        login->initOneKeyLoginSdk();
    // The domain health check is detached and not awaited, so its ten-second limit does not hold
    // up the SDK steps. It gets no retry.
    if (ServiceDomains *domains = _parts.domains) {
        const Operation initialize = [domains] { return domains->initialize(); };
        vrel::async::startDetached(
            _runGuardedStartupTask(QStringLiteral("服务域名健康检查"), initialize, 10s, 0),
            [](std::exception_ptr e) { logDetachedFailure(QStringLiteral("服务域名健康检查"), e); });
    }
    // The steps run in order: the event SDK starts, device info is preloaded (at most 4 s, with
    // failure only logged), queued events are flushed, then the device id and the platform SDK.
    if (EventQueue *events = _parts.events)
        co_await events->initEventSdk();
    if (DeviceTracking *tracking = _parts.tracking) {
        const Operation preload = [tracking] { return tracking->preload(false); };
        co_await _runGuardedStartupTask(QStringLiteral("埋点设备信息预加载"), preload, 4s, 0);
    }
    if (EventQueue *events = _parts.events)
        co_await events->flushEvents();
    co_await DeviceUtils::getDeviceId();
    if (PlatformSdk *platform = _parts.platform)
        co_await platform->initPlatformSdk();
    Log::network(QStringLiteral("InitUtils: 初始化三方SDK结束"));
}

// Starts the three background steps without waiting for them. Geo and background start only on
// their first call.
void StartupSequence::startPostFirstFrameInitialization()
{
    startGeoInitialization();
    startBackgroundInitialization();
    vrel::async::startDetached(setUpWebView());
}

// Without a geo part, the shared future still resolves, to false, so callers can await it either
// way.
SharedFuture<bool> StartupSequence::startGeoInitialization()
{
    if (!_geoCheck.isValid()) {
        if (GeoFiles *geo = _parts.geo) {
            const Operation check = [geo] { return geo->checkAndUpdateGeoFilesWithCache(); };
            _geoCheck =
                SharedFuture<bool>::start(_runGuardedStartupTask(QStringLiteral("Geo 本地文件检查"), check, 4s, 0));
        } else {
            _geoCheck = SharedFuture<bool>::start([]() -> QCoro::Task<bool> { co_return false; }());
        }
    }
    return _geoCheck;
}

QCoro::Task<> StartupSequence::_runBackground()
{
    Log::network(QStringLiteral("[InitUtils] 开始后台预初始化"));
    // Found in the registry at run time rather than taken from the parts. If it is absent, the
    // step is skipped.
    if (Purchases *purchases = DependencyRegistry::instance().find<Purchases>()) {
        const Operation init = [purchases] { return purchases->initPurchaseService(); };
        vrel::async::startDetached(
            _runGuardedStartupTask(QStringLiteral("内购监听初始化"), init, 4s, 0),
            [](std::exception_ptr e) { logDetachedFailure(QStringLiteral("内购监听初始化"), e); });
    }
    // Returns without waiting for the purchase setup, so the shared background future resolves as
    // soon as that setup has started.
    co_return;
}

SharedFuture<void> StartupSequence::startBackgroundInitialization()
{
    if (!_background.isValid())
        _background = SharedFuture<void>::start(_runBackground());
    return _background;
}

QCoro::Task<> StartupSequence::setUpWebView()
{
    try {
        Log::network(QStringLiteral("============ 开始检查 WebView2 Runtime ============"));
        Log::network(QStringLiteral("应用路径: ") + QCoreApplication::applicationFilePath());
        // An empty version, or no version callable at all, is reported as a missing runtime. The
        // handler below keeps any exception from leaving the coroutine.
        QString version = _webRuntimeVersion ? _webRuntimeVersion() : QString();
        if (version.isEmpty()) {
            Log::e(QStringLiteral("❌ WebView2 Runtime 未安装或无法检测到"));
            Log::e(QStringLiteral("请安装 Microsoft Edge WebView2 Runtime"));
            if (_parts.settings != nullptr)
                Log::e(QStringLiteral("下载地址: ") + _parts.settings->webRuntimeDownloadUrl());
        } else {
            Log::network(QStringLiteral("✓ WebView2 Runtime 已安装"));
            Log::network(QStringLiteral("  版本: ") + version);
        }
        Log::network(QStringLiteral("============ WebView2 Runtime 检查完成 ============"));
    } catch (const std::exception &e) {
        Log::e(QStringLiteral("setUpWebView 初始化失败: ") + describeError(e));
    }
    co_return;
}

QCoro::Task<> StartupSequence::preloadImage(QQmlEngine *engine)
{
    QPointer<QQmlEngine> guard(engine);
    // Images load one after another, each for up to five seconds. The loop stops if the engine is
    // destroyed between them.
    for (const char *name : {"icon_home_2", "icon_home_3", "bg_login_page"}) {
        if (guard.isNull())
            co_return;
        co_await preloadOne(guard, AssetUtils::assetUrl(getAssetImage(QString::fromLatin1(name))));
    }
}

#include "startup_sequence.moc"
