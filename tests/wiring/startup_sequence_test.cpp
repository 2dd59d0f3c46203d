/*
 * Drives the start-up sequence's stages on a manual clock and checks their effects and log lines:
 * guarded tasks with time limits and retries, the preference store falling back to memory, the
 * shared post-consent run, post-first-frame tasks run once each, the web runtime check, the start
 * image preload and the first-frame wrapper. StartupSteps stands in for every part the sequence
 * calls, as one object whose steps are slots a test fills. StartupFixture builds the sequence
 * lazily from the slots set by then, so a test must fill its slots before its first sequence()
 * call. Time moves only through _clock.advance, so steps that sleep on Clock resume inside those
 * calls.
 */
#include "core/dependency_registry.h"
#include "core/seams/boost.h"
#include "core/seams/login_entry.h"
#include "core/seams/membership.h"
#include "core/seams/platform.h"
#include "core/seams/service_domains.h"
#include "core/seams/usage_events.h"
#include "core/seams/user_session.h"
#include "utils/app_settings.h"
#include "utils/ui_adapter.h"
#include "utils/utils_support.h"
#include "vrel_async/clock.h"
#include "vrel_async/completion.h"
#include "wiring/startup_sequence.h"

#include "utils/asset_utils.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLoggingCategory>
#include <QMutex>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <set>

using namespace std::chrono_literals;
using vrel::async::Clock;
using vrel::async::Completion;
using vrel::async::ManualClock;
using vrel::async::ScopedClock;

// Forwards to the sequence's _runGuardedStartupTask so the table test can pass its own task name,
// time limit and retry count.
class StartupSequenceTestAccess {
public:
    static QCoro::Task<bool> runGuardedStartupTask(StartupSequence &sequence, QString name,
                                                   StartupSequence::Operation task, std::chrono::milliseconds limit,
                                                   int retryCount)
    {
        return sequence._runGuardedStartupTask(std::move(name), std::move(task), limit, retryCount);
    }
};

namespace {

// A device platform with fixed facts.
class FixedPlatform : public DevicePlatform {
public:
    // Counts uniqueDeviceId calls; the post-consent test expects exactly one read.
    int idReads = 0;
    QString osProductName() override { return QStringLiteral("Test OS 1"); }
    QString uniqueDeviceId() override
    {
        ++idReads;
        return QStringLiteral("machine-1");
    }
    QCoro::Task<PackageInfo> packageInfo() override { co_return PackageInfo{}; }
    std::set<NetworkTransport> currentTransports() override { return {}; }
};

// A task that never ends: nothing ever sets the local completion, so the wait never resumes. It
// stands in for a hung step, which only a guarded run's time limit ends.
QCoro::Task<> never()
{
    auto pending = Completion<void>::create();
    co_await pending->wait();
}

// The steps of other parts that the start-up stages run, as slots a test
// fills (`steps->initEventSdk = ...`). A part is handed to the sequence (and
// Purchases registered for the scope) while one of its slots is set; an
// empty slot of a part that is there does nothing.
struct StartupSlots {
    using Step = std::function<QCoro::Task<>()>;
    Step restorePendingEvents;
    // Called from openUserStore, and only when set.
    std::function<void()> registerUserManager;
    Step setUpDesktopWindow;
    std::function<QCoro::Task<>(QSize)> resizeDesktopWindow;
    Step checkGeoFiles;
    Step initPurchaseService;
    std::function<void()> initOneKeyLoginSdk;
    Step initServiceDomains;
    Step initEventSdk;
    Step preloadTrackDevice;
    Step flushEvents;
    Step initPlatformSdk;
};

// Owns a single Seams object that implements every part interface. parts() hands out pointers to
// it only for parts with a set slot, and Purchases is registered through a getter for the scope.
class StartupSteps {
public:
    StartupSteps()
    {
        // The predicate is checked at each lookup, not here, so a slot filled after construction
        // still makes Purchases present.
        registerWhile<Purchases>([](const StartupSlots &s) { return bool(s.initPurchaseService); });
    }

    // The parts whose slots are set now.
    StartupSequence::Parts parts(const AppSettings *settings, UIAdapter *adapter)
    {
        // A part is handed over when any of its slots is set; events covers three slots, window
        // two.
        const StartupSlots &s = _seams.steps;
        StartupSequence::Parts parts;
        parts.settings = settings;
        parts.adapter = adapter;
        if (s.restorePendingEvents || s.initEventSdk || s.flushEvents)
            parts.events = &_seams;
        if (s.registerUserManager)
            parts.users = &_seams;
        if (s.setUpDesktopWindow || s.resizeDesktopWindow)
            parts.window = &_seams;
        if (s.checkGeoFiles)
            parts.geo = &_seams;
        if (s.initOneKeyLoginSdk)
            parts.login = &_seams;
        if (s.initServiceDomains)
            parts.domains = &_seams;
        if (s.preloadTrackDevice)
            parts.tracking = &_seams;
        if (s.initPlatformSdk)
            parts.platform = &_seams;
        return parts;
    }
    // Copying is deleted because the registrations hold a pointer to this object's _seams.
    StartupSteps(const StartupSteps &) = delete;
    StartupSteps &operator=(const StartupSteps &) = delete;

    // Give the slots to tests, as in `_steps->initEventSdk = ...` or `StartupSlots &hooks =
    // *_steps`.
    StartupSlots &operator*() { return _seams.steps; }
    StartupSlots *operator->() { return &_seams.steps; }

private:
    // Completes at once; what an empty slot runs.
    static QCoro::Task<> nothing() { co_return; }
    // Runs the slot's step when it is set, otherwise a task that completes at once.
    static QCoro::Task<> run(const StartupSlots::Step &step) { return step ? step() : nothing(); }

    // Each override forwards to its slot. Methods with no slot do nothing, complete at once, or
    // (diagnoseAndSwitch) answer false.
    struct Seams final : EventQueue,
                         UserStoreOpener,
                         WindowSetup,
                         GeoFiles,
                         Purchases,
                         LoginEntry,
                         ServiceDomains,
                         DeviceTracking,
                         PlatformSdk {
        StartupSlots steps;

        QCoro::Task<> restorePendingEvents() override { return run(steps.restorePendingEvents); }
        QCoro::Task<> initEventSdk() override { return run(steps.initEventSdk); }
        QCoro::Task<> flushEvents() override { return run(steps.flushEvents); }
        void openUserStore() override
        {
            if (steps.registerUserManager)
                steps.registerUserManager();
        }
        QCoro::Task<> setUpDesktopWindowSetting() override { return run(steps.setUpDesktopWindow); }
        QCoro::Task<> resizeDesktopWindow(QSize preferred) override
        {
            return steps.resizeDesktopWindow ? steps.resizeDesktopWindow(preferred) : nothing();
        }
        QCoro::Task<> checkAndUpdateGeoFilesWithCache() override { return run(steps.checkGeoFiles); }
        void updateGeoFiles(const nlohmann::ordered_json &) override {}
        QCoro::Task<> initPurchaseService() override { return run(steps.initPurchaseService); }
        QCoro::Task<> checkPaymentStatus() override { return nothing(); }
        void startLogin(const QString &) override {}
        void initOneKeyLoginSdk() override
        {
            if (steps.initOneKeyLoginSdk)
                steps.initOneKeyLoginSdk();
        }
        // Reads the "api.origin" entry of the app settings instead of a fixed value.
        QString apiBaseUrl() const override { return AppSettings::instance().text("api.origin"); }
        QCoro::Task<bool> diagnoseAndSwitch(QString, QString, std::optional<qint64>, bool) override { co_return false; }
        QCoro::Task<> initialize() override { return run(steps.initServiceDomains); }
        QCoro::Task<> checkPrimaryRecovery() override { return nothing(); }
        QCoro::Task<> preload(bool) override { return run(steps.preloadTrackDevice); }
        QCoro::Task<> initPlatformSdk() override { return run(steps.initPlatformSdk); }
    };

    template<typename I>
    void registerWhile(bool (*there)(const StartupSlots &))
    {
        Seams *seams = &_seams;
        _registrations.push_back(ScopedRegistration<I>(
            std::function<I *()>([seams, there]() -> I * { return there(seams->steps) ? seams : nullptr; })));
    }

    Seams _seams;
    // Held for the life of StartupSteps, next to the object their getters point at.
    std::vector<SeamRegistration> _registrations;
};

// Runs the start-up pieces on a manual clock with a memory store whose log
// switch is on, so that information lines show in the capture. The sequence
// is made at its first use, over the parts whose slots are set by then.
class StartupFixture : public ::testing::Test {
protected:
    // The log switch is turned on in the store so the sequence's information lines reach _log.
    // _platform is declared before _identity, so it exists when the identity is built from it.
    StartupFixture() : _use(_clock), _store(memoryStore()), _identity(std::make_shared<DeviceIdentity>(_platform))
    {
        runSync(SPUtils::setBool(QStringLiteral("record_log"), true));
    }

    // Made on first use, from the parts whose slots are set at that moment; slots filled later do
    // not change which parts the sequence holds.
    StartupSequence &sequence()
    {
        if (!_sequence)
            _sequence = std::make_unique<StartupSequence>(_steps.parts(_settings.get(), _adapter.get()));
        return *_sequence;
    }

    ManualClock _clock;
    ScopedClock _use;
    ScopedService<AppSettings> _settings;
    ScopedService<UIAdapter> _adapter{nullptr};
    ScopedStore _store;
    std::shared_ptr<FixedPlatform> _platform = std::make_shared<FixedPlatform>();
    ScopedIdentity _identity;
    LogCapture _log;
    StartupSteps _steps;
    std::unique_ptr<StartupSequence> _sequence;
};

// Each case runs task "T" under a 1500 ms limit. A failing task gets retryCount more attempts, so
// attempts is retryCount + 1 on failure and 1 on success. Each attempt logs a retry line or, when
// it is the last, a fallback line.
TEST_F(StartupFixture, GuardedTaskTable)
{
    enum class Kind { Ok, Throws, Hangs, FailsThenOk };
    struct Case {
        const char *name;
        Kind kind;
        int retryCount;
        bool result;
        int attempts;
        QStringList lines;
    };
    // The error text expected from a timed-out attempt.
    const QString timeout = QStringLiteral("TimeoutException after 1500 ms: Future not completed");
    const Case cases[] = {
        {"ok", Kind::Ok, 0, true, 1, {QStringLiteral("[InitUtils] T 完成，耗时=100ms")}},
        {"ok with retry", Kind::Ok, 1, true, 1, {QStringLiteral("[InitUtils] T 完成，耗时=100ms")}},
        {"throws", Kind::Throws, 0, false, 1, {QStringLiteral("[InitUtils] T 失败，已降级，耗时=0ms，error=boom")}},
        {"throws twice",
         Kind::Throws,
         1,
         false,
         2,
         {QStringLiteral("[InitUtils] T 失败，准备重试，耗时=0ms，error=boom"),
          QStringLiteral("[InitUtils] T 失败，已降级，耗时=0ms，error=boom")}},
        {"hangs",
         Kind::Hangs,
         0,
         false,
         1,
         {QStringLiteral("[InitUtils] T 失败，已降级，耗时=1500ms，error=") + timeout}},
        {"hangs twice",
         Kind::Hangs,
         1,
         false,
         2,
         {QStringLiteral("[InitUtils] T 失败，准备重试，耗时=1500ms，error=") + timeout,
          QStringLiteral("[InitUtils] T 失败，已降级，耗时=1500ms，error=") + timeout}},
        {"fails then ok",
         Kind::FailsThenOk,
         1,
         true,
         2,
         {QStringLiteral("[InitUtils] T 失败，准备重试，耗时=0ms，error=boom"),
          QStringLiteral("[InitUtils] T 完成，耗时=100ms")}},
    };
    for (const Case &c : cases) {
        _log.lines.clear();
        int attempts = 0;
        // Not a coroutine: Throws raises at the call itself, before any task exists, so the runner
        // must handle a synchronous throw. That attempt's time is 0 ms.
        auto task = [&]() -> QCoro::Task<> {
            int attempt = ++attempts;
            if (c.kind == Kind::Throws || (c.kind == Kind::FailsThenOk && attempt == 1))
                throw std::runtime_error("boom");
            if (c.kind == Kind::Hangs)
                return never();
            return Clock::instance().sleep(100ms);
        };
        std::optional<bool> result;
        // Runs at once and stores the runner's answer in result. Keeping the task object in `run`
        // keeps the coroutine alive until the iteration ends.
        auto run = [](StartupSequence *s, std::function<QCoro::Task<>()> task, int retry,
                      std::optional<bool> &result) -> QCoro::Task<> {
            result =
                co_await StartupSequenceTestAccess::runGuardedStartupTask(*s, QStringLiteral("T"), task, 1500ms, retry);
        }(&sequence(), task, c.retryCount, result);
        const qint64 started = _clock.monotonicMs();
        // 10 s covers the slowest case: "hangs twice" takes 2 × 1500 = 3000 ms.
        _clock.advance(10'000ms);
        ASSERT_TRUE(result.has_value()) << c.name;
        EXPECT_EQ(*result, c.result) << c.name;
        EXPECT_EQ(attempts, c.attempts) << c.name;
        EXPECT_EQ(_log.lines, c.lines) << c.name;
        Q_UNUSED(started);
    }
}

// The store's open never finishes, so each of the two 1500 ms attempts times out. It is not ready
// at 1499 ms or at 2999 ms, and is ready at 3000 ms, when the fallback to memory happens.
TEST_F(StartupFixture, AStoreThatNeverOpensFallsBackToMemoryAfterTwoAttempts)
{
    int opens = 0;
    ScopedStore hanging(std::make_shared<SPStore>([&opens]() -> QCoro::Task<std::shared_ptr<PreferencesStore>> {
        ++opens;
        co_await never();
        co_return std::shared_ptr<PreferencesStore>();
    }));
    bool restored = false;
    _steps->restorePendingEvents = [&restored]() -> QCoro::Task<> {
        restored = true;
        co_return;
    };
    auto stage = sequence().initBeforeAgreement();
    _clock.advance(1499ms);
    EXPECT_FALSE(stage.isReady());
    _clock.advance(1500ms);
    EXPECT_FALSE(stage.isReady());
    _clock.advance(1ms);
    EXPECT_TRUE(stage.isReady());
    EXPECT_TRUE(SPUtils::isMemoryOnly());
    // The pending-events step still runs after the store falls back.
    EXPECT_TRUE(restored);
    EXPECT_EQ(opens, 1); // the second attempt waits for the same open
    EXPECT_EQ(_log.count(QStringLiteral("[InitUtils] SPUtils 初始化 失败，准备重试，耗时=1500ms")), 1);
    EXPECT_EQ(_log.count(QStringLiteral("[InitUtils] SPUtils 初始化 失败，已降级，耗时=1500ms")), 1);
    EXPECT_TRUE(_log.has(QStringLiteral("[InitUtils] 本地存储不可用，已降级为内存存储，数据仅在本次进程内有效")));
    // The store works from memory now.
    EXPECT_TRUE(runSync(SPUtils::setBool(QStringLiteral("is_agree_agreement"), true)));
    // Reads back from memory the value just written.
    EXPECT_TRUE(SPUtils::getBool(QStringLiteral("is_agree_agreement")));
}

// A plain file stands where the store folder should be, so the open fails without waiting for the
// limit. It still makes one retry before the fallback.
TEST_F(StartupFixture, AStoreFolderThatCannotBeOpenedFallsBackToMemory)
{
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ScopedStore broken(std::make_shared<SPStore>(folderOpener(blocker.fileName())));
    runSync(sequence().initBeforeAgreement());
    EXPECT_TRUE(SPUtils::isMemoryOnly());
    EXPECT_FALSE(broken->isOpen());
    EXPECT_EQ(_log.count(QStringLiteral("[InitUtils] SPUtils 初始化 失败，准备重试")), 1);
    EXPECT_EQ(_log.count(QStringLiteral("[InitUtils] SPUtils 初始化 失败，已降级")), 1);
}

// The open takes 5000 ms, but the fallback comes at 3000 ms after two 1500 ms attempts.
TEST_F(StartupFixture, AnOpenThatArrivesAfterTheFallbackIsDropped)
{
    QTemporaryDir dir;
    bool opened = false;
    const QString folder = dir.path();
    ScopedStore slow(std::make_shared<SPStore>([&opened, folder]() -> QCoro::Task<std::shared_ptr<PreferencesStore>> {
        co_await Clock::instance().sleep(5000ms);
        auto store = co_await PreferencesStore::open(folder);
        opened = true;
        co_return store;
    }));
    auto stage = sequence().initBeforeAgreement();
    _clock.advance(3000ms);
    ASSERT_TRUE(stage.isReady());
    ASSERT_TRUE(SPUtils::isMemoryOnly());
    // Brings the clock to 5000 ms so the late open can run. The real open may finish off the
    // clock, hence the wait, and its store is left unopened.
    _clock.advance(2000ms);
    ASSERT_TRUE(waitUntil([&] { return opened; }, 10'000));
    EXPECT_FALSE(slow->isOpen());
    // A memory store answers false for removing a key it never held.
    EXPECT_TRUE(runSync(SPUtils::remove(QStringLiteral("missing"))) == false); // memory rules
}

// Consent is stored first. The run awaits eventInit (1000 ms) and the preload, which hangs until
// its 4000 ms guard, so it ends at 5000 ms. initServiceDomains is started but not awaited.
TEST_F(StartupFixture, PostConsentRunIsSharedAndRunsItsStepsInOrder)
{
    runSync(SPUtils::setBool(QStringLiteral("is_agree_agreement"), true));
    QStringList steps;
    StartupSlots &hooks = *_steps;
    hooks.initOneKeyLoginSdk = [&] { steps << QStringLiteral("oneKey"); };
    hooks.initServiceDomains = [&]() -> QCoro::Task<> {
        steps << QStringLiteral("domains");
        return never(); // not awaited: the run goes on
    };
    hooks.initEventSdk = [&]() -> QCoro::Task<> {
        steps << QStringLiteral("eventInit");
        return Clock::instance().sleep(1000ms);
    };
    hooks.preloadTrackDevice = [&]() -> QCoro::Task<> {
        steps << QStringLiteral("preload");
        return never(); // guarded: 4 s, then the run goes on
    };
    hooks.flushEvents = [&]() -> QCoro::Task<> {
        steps << QStringLiteral("flush");
        co_return;
    };
    hooks.initPlatformSdk = [&]() -> QCoro::Task<> {
        // Reads the device id the run has already stored, taken from the platform.
        steps << QStringLiteral("platformSdk:") + SPUtils::getString(QStringLiteral("local_deviceId"));
        co_return;
    };

    auto first = sequence().initAfterAgreement();
    // A second caller joins the same run instead of starting another.
    auto second = sequence().initAfterAgreement();
    _clock.advance(999ms);
    EXPECT_FALSE(first.isReady());
    EXPECT_FALSE(second.isReady()); // waits for the same run
    // 1000 ms in total for the event SDK's sleep plus 4000 ms for the preload's guard.
    _clock.advance(1ms + 4000ms);
    EXPECT_TRUE(first.isReady());
    EXPECT_TRUE(second.isReady());
    const QString id = SPUtils::getString(QStringLiteral("local_deviceId"));
    EXPECT_EQ(steps,
              (QStringList{QStringLiteral("oneKey"), QStringLiteral("domains"), QStringLiteral("eventInit"),
                           QStringLiteral("preload"), QStringLiteral("flush"), QStringLiteral("platformSdk:") + id}));
    EXPECT_EQ(id, QStringLiteral("machine-1"));
    EXPECT_EQ(_platform->idReads, 1);
    EXPECT_TRUE(_log.has(QStringLiteral("InitUtils: 开始初始化三方SDK")));
    EXPECT_TRUE(_log.has(QStringLiteral("InitUtils: 初始化三方SDK结束")));
    EXPECT_EQ(_log.count(QStringLiteral("[InitUtils] 埋点设备信息预加载 失败，已降级，耗时=4000ms")), 1);

    // Once ended, a later call completes at once and runs nothing.
    steps.clear();
    // After the run ends, a new call is ready at once and runs no step.
    auto third = sequence().initAfterAgreement();
    EXPECT_TRUE(third.isReady());
    EXPECT_TRUE(steps.isEmpty());
}

// The event SDK step throws after 10 ms. Both waiting callers see the exception, and a later call
// completes without error and without running the step again.
TEST_F(StartupFixture, AFailedPostConsentRunReachesItsCallersAndIsNotRepeated)
{
    int inits = 0;
    _steps->initEventSdk = [&]() -> QCoro::Task<> {
        ++inits;
        co_await Clock::instance().sleep(10ms);
        throw std::runtime_error("sdk down");
    };
    int failures = 0;
    // A captureless coroutine lambda: the sequence and the counter come in as parameters, which
    // the coroutine frame keeps.
    auto call = [](StartupSequence *sequence, int &failures) -> QCoro::Task<> {
        try {
            co_await sequence->initAfterAgreement();
        } catch (const std::runtime_error &) {
            ++failures;
        }
    };
    auto a = call(&sequence(), failures);
    auto b = call(&sequence(), failures);
    _clock.advance(10ms);
    EXPECT_EQ(failures, 2);
    auto c = call(&sequence(), failures);
    EXPECT_TRUE(c.isReady());
    EXPECT_EQ(failures, 2);
    EXPECT_EQ(inits, 1);
    // The end-of-run line is not logged when the run fails.
    EXPECT_FALSE(_log.has(QStringLiteral("InitUtils: 初始化三方SDK结束")));
}

// Geo and background starts return the same shared future each time. Purchases is present because
// its slot is set, so its init runs too.
TEST_F(StartupFixture, PostFirstFrameTasksRunOnceEach)
{
    int geoChecks = 0;
    int purchaseInits = 0;
    StartupSlots &hooks = *_steps;
    hooks.checkGeoFiles = [&]() -> QCoro::Task<> {
        ++geoChecks;
        return Clock::instance().sleep(100ms);
    };
    hooks.initPurchaseService = [&]() -> QCoro::Task<> {
        ++purchaseInits;
        co_return;
    };
    // Without a version source the web runtime lines checked below would not be those of an
    // installed runtime.
    sequence().setWebRuntimeVersionSource([] { return QStringLiteral("108.0.5359.220"); });

    sequence().startPostFirstFrameInitialization();
    auto geo1 = sequence().startGeoInitialization();
    auto geo2 = sequence().startGeoInitialization();
    auto background1 = sequence().startBackgroundInitialization();
    EXPECT_TRUE(geo1.sameAs(geo2));
    EXPECT_TRUE(background1.sameAs(sequence().startBackgroundInitialization()));
    // Lets the geo check's 100 ms sleep finish, so geo1 resolves.
    _clock.advance(100ms);
    // Awaits the shared future in a coroutine so runSync can hand back its value.
    EXPECT_TRUE(runSync([](vrel::async::SharedFuture<bool> f) -> QCoro::Task<bool> { co_return co_await f; }(geo1)));
    EXPECT_EQ(geoChecks, 1);
    EXPECT_EQ(purchaseInits, 1);
    EXPECT_EQ(_log.count(QStringLiteral("[InitUtils] 开始后台预初始化")), 1);
    EXPECT_TRUE(_log.has(QStringLiteral("[InitUtils] Geo 本地文件检查 完成，耗时=100ms")));
    EXPECT_TRUE(_log.has(QStringLiteral("[InitUtils] 内购监听初始化 完成，耗时=0ms")));
    EXPECT_TRUE(_log.has(QStringLiteral("✓ WebView2 Runtime 已安装")));
    EXPECT_TRUE(_log.has(QStringLiteral("  版本: 108.0.5359.220")));
}

// Three sources: a version means installed, an empty string means missing, and a throw ends the
// check with a single failure line. Every outcome starts with the header line and the application
// path line.
TEST_F(StartupFixture, WebRuntimeCheckLinesForBothOutcomes)
{
    struct Case {
        const char *name;
        std::function<QString()> version;
        QStringList expectedTail;
    };
    const Case cases[] = {
        {"installed",
         [] { return QStringLiteral("1.2"); },
         {QStringLiteral("✓ WebView2 Runtime 已安装"), QStringLiteral("  版本: 1.2"),
          QStringLiteral("============ WebView2 Runtime 检查完成 ============")}},
        {"missing",
         [] { return QString(); },
         {QStringLiteral("❌ WebView2 Runtime 未安装或无法检测到"),
          QStringLiteral("请安装 Microsoft Edge WebView2 Runtime"),
          QStringLiteral("下载地址: https://developer.microsoft.com/microsoft-edge/webview2/"),
          QStringLiteral("============ WebView2 Runtime 检查完成 ============")}},
        {"failing",
         []() -> QString { throw std::runtime_error("probe crashed"); },
         {QStringLiteral("setUpWebView 初始化失败: probe crashed")}},
    };
    for (const Case &c : cases) {
        _log.lines.clear();
        sequence().setWebRuntimeVersionSource(c.version);
        runSync(sequence().setUpWebView());
        // The first two lines are checked on their own; mid(2) is the tail compared with each
        // case.
        ASSERT_GE(_log.lines.size(), 2) << c.name;
        EXPECT_EQ(_log.lines.first(), QStringLiteral("============ 开始检查 WebView2 Runtime ============")) << c.name;
        EXPECT_TRUE(_log.lines.at(1).startsWith(QStringLiteral("应用路径: "))) << c.name;
        EXPECT_EQ(_log.lines.mid(2), c.expectedTail) << c.name;
    }
}

// Only two of the three start images exist, so the preload logs exactly one failure, naming
// icon_home_3.webp.
TEST_F(StartupFixture, PreloadsTheThreeStartImagesAndLogsAMissingOne)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("assets/images"));
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    for (const char *name : {"icon_home_2", "bg_login_page"})
        ASSERT_TRUE(image.save(dir.filePath(QStringLiteral("assets/images/%1.webp").arg(QLatin1String(name)))));
    const QString previous = AssetUtils::assetRoot();
    AssetUtils::setAssetRoot(dir.path());
    QQmlEngine engine;
    runSync(sequence().preloadImage(&engine));
    // Puts the asset root back so later tests see the previous one.
    AssetUtils::setAssetRoot(previous);
    EXPECT_EQ(_log.count(QStringLiteral("[InitUtils] 图片预加载失败: ")), 1);
    EXPECT_EQ(_log.lines.filter(QStringLiteral("icon_home_3.webp")).size(), 1);
}

// The QML engine's disk-cache lines while it lives: the engine writes one
// whenever it compiles a QML document at run time instead of taking one the
// library carries compiled.
class RunTimeQmlCompiles {
public:
    // Installs a message handler and a category filter and keeps the previous ones, reached from
    // the static callbacks through _current. Only one instance can be current at a time.
    RunTimeQmlCompiles()
    {
        _current = this;
        _previousHandler = qInstallMessageHandler(&RunTimeQmlCompiles::handle);
        _previousFilter = QLoggingCategory::installFilter(&RunTimeQmlCompiles::filter);
    }
    // Undoes the installs in reverse order before clearing _current.
    ~RunTimeQmlCompiles()
    {
        QLoggingCategory::installFilter(_previousFilter);
        qInstallMessageHandler(_previousHandler);
        _current = nullptr;
    }
    QStringList lines() const
    {
        QMutexLocker lock(&_mutex);
        return _lines;
    }

private:
    static bool isDiskCache(const char *category) { return qstrcmp(category, "qt.qml.diskcache") == 0; }
    // Runs the previous filter first, then turns on debug output for the disk-cache category only,
    // so its lines reach the handler.
    static void filter(QLoggingCategory *category)
    {
        if (_current != nullptr && _current->_previousFilter != nullptr)
            _current->_previousFilter(category);
        if (isDiskCache(category->categoryName()))
            category->setEnabled(QtDebugMsg, true);
    }
    // Keeps disk-cache messages under the mutex and passes every other message to the previous
    // handler.
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (_current != nullptr && context.category != nullptr && isDiskCache(context.category)) {
            QMutexLocker lock(&_current->_mutex);
            _current->_lines.append(message);
            return;
        }
        if (_current != nullptr && _current->_previousHandler != nullptr)
            _current->_previousHandler(type, context, message);
    }

    static inline RunTimeQmlCompiles *_current = nullptr;
    QtMessageHandler _previousHandler = nullptr;
    QLoggingCategory::CategoryFilter _previousFilter = nullptr;
    // Mutable so that the const lines() can lock it; messages may arrive from other threads.
    mutable QMutex _mutex;
    QStringList _lines;
};

// All three images exist, so any disk-cache line would come from a QML document compiled while the
// preload runs.
TEST_F(StartupFixture, ThePreloadCompilesNoQmlAtRunTime)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("assets/images"));
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    for (const char *name : {"icon_home_2", "icon_home_3", "bg_login_page"})
        ASSERT_TRUE(image.save(dir.filePath(QStringLiteral("assets/images/%1.webp").arg(QLatin1String(name)))));
    const QString previous = AssetUtils::assetRoot();
    AssetUtils::setAssetRoot(dir.path());
    QQmlEngine engine;
    {
        RunTimeQmlCompiles compiles;
        runSync(sequence().preloadImage(&engine));
        EXPECT_EQ(compiles.lines(), QStringList());
    }
    AssetUtils::setAssetRoot(previous);
    EXPECT_EQ(_log.count(QStringLiteral("[InitUtils] 图片预加载失败: ")), 0);
}

// postFrame only collects callbacks, so the test runs each frame by hand. The first frame
// initializes the adapter and resizes the window, and only the next frame starts the geo check.
TEST_F(StartupFixture, FirstFrameWrapperInitialisesSizingResizesThenStartsStageThree)
{
    std::vector<std::function<void()>> frames;
    auto postFrame = [&frames](std::function<void()> cb) { frames.push_back(std::move(cb)); };
    std::optional<QSize> resizedTo;
    int geoChecks = 0;
    _steps->resizeDesktopWindow = [&](QSize size) -> QCoro::Task<> {
        resizedTo = size;
        co_return;
    };
    _steps->checkGeoFiles = [&]() -> QCoro::Task<> {
        ++geoChecks;
        co_return;
    };
    UIAdapter::instance().setScreenSize(QSizeF(375, 812));

    sequence().startAfterFirstFrames(postFrame);
    // A second call posts nothing; the wrapper runs once per process.
    sequence().startAfterFirstFrames(postFrame); // once per process
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_FALSE(resizedTo.has_value());
    frames.front()();
    EXPECT_TRUE(UIAdapter::instance().isInitialized());
    // The test expects 374×811 from a 375×812 screen, one less on each side.
    EXPECT_EQ(resizedTo, QSize(374, 811));
    EXPECT_EQ(geoChecks, 0); // not before the next frame
    // Running the first frame posted a second callback.
    ASSERT_EQ(frames.size(), 2u);
    frames.back()();
    EXPECT_EQ(geoChecks, 1);
}

} // namespace
