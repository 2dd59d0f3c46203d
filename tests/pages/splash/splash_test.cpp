/*
 * These tests drive the splash flow from jump2Page to the main route. ShellParts hooks stand in
 * for the network check, the start-up configuration fetch and the review flag, and the tests
 * answer the consent and retention cards. A ManualClock stands in for time, so the 3 s
 * configuration timeout and the 500 ms delay after a refusal are stepped exactly. Each case checks
 * the reported events, the configuration request count, whether the post-consent sequence started
 * and whether the guide dialog appeared. HeldFrames tests show the flow waits for the splash's
 * first drawn frame, and does nothing if the splash is gone first.
 */
#include "loopback_service.h"
#include "pages/splash/splash_controller.h"
#include "pages_support.h"
#include "routes/route_names.h"
#include "support/seam_fakes.h"
#include "utils/device_utils.h"
#include "vrel_async/cancel_token.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using vrel::async::CancelToken;
using vrel::async::Completion;
using vrel::async::ManualClock;
using vrel::async::ScopedClock;

namespace {

const QString kSplashAgreementKey = QStringLiteral("is_agree_agreement");
const QString kGuideKey = QStringLiteral("isFinishedNewGuide");

// Fixed device answers for the DeviceIdentity built in the fixture.
class FixedPlatform : public DevicePlatform {
public:
    QString osProductName() override { return QStringLiteral("Test OS 1"); }
    QString uniqueDeviceId() override { return QStringLiteral("machine-1"); }
    QCoro::Task<PackageInfo> packageInfo() override { co_return PackageInfo{}; }
    std::set<NetworkTransport> currentTransports() override { return {}; }
};

// How the fake start-up configuration source answers.
enum class Config {
    ok,       // at once
    late,     // after 5 s, or false as soon as the token is cancelled
    lateDeaf, // after 5 s, whatever the token says
    throws,   // fails
};

// Counts requests and records the cancel reason it saw. A new instance is assigned per case to
// zero both.
struct ConfigSource {
    Config mode = Config::ok;
    int requests = 0;
    QString cancelReason;

    QCoro::Task<bool> get(CancelToken token)
    {
        ++requests;
        // The throw fails the returned task, not the caller of get.
        if (mode == Config::throws)
            throw std::runtime_error("startup boom");
        if (mode == Config::ok)
            co_return true;
        auto done = Completion<bool>::create();
        // The 5 s timer runs on the installed clock, the fixture's ManualClock, so it fires only
        // when a test advances time.
        auto timer = vrel::async::Clock::instance().schedule(5s, [done] { done->complete(true); });
        CancelToken::Registration registration;
        // Only late listens for the cancel and answers false at once. lateDeaf waits the full 5 s
        // regardless.
        if (mode == Config::late)
            registration = token.onCancel([done] { done->complete(false); });
        const bool loaded = co_await done->wait();
        // Cancelling the timer after an early cancel keeps it from completing the same Completion
        // later.
        timer->cancel();
        // The reason is read only if cancelled. The late cases expect the splash's timeout reason.
        if (token.isCancelled())
            cancelReason = token.reason();
        co_return loaded;
    }
};

class SplashTest : public ::testing::Test {
protected:
    SplashTest()
    {
        // Events and the loopback service attach to the same hooks the splash flow calls.
        events.attach(*hooks);
        service.attach(*hooks);
        // The lambdas read network, config and notReviewing when called, so per-case assignments
        // take effect without rewiring.
        hooks->isNoNetwork = [this]() -> QCoro::Task<bool> { co_return !network; };
        hooks->getStartupConfig = [this](CancelToken token) { return config.get(std::move(token)); };
        hooks->isNotReviewing = [this] { return notReviewing; };
    }

    QStringList stack() const { return Navigator::instance().routeNames(); }

    // Starts the app on the splash screen and lets its flow begin.
    void start()
    {
        jump2Page(RouteNames::splash);
        pump();
    }

    // ScopedClock comes right after the clock it installs.
    ManualClock clock;
    ScopedClock useClock{clock};
    ScopedStore store{memoryStore()};
    ScopedSequence sequence;
    ScopedIdentity identity{std::make_shared<DeviceIdentity>(std::make_shared<FixedPlatform>())};
    RootReset reset;
    ShellParts hooks;
    LoopbackService service; // the home screen's bootstrap on "/main"
    EventRecorder events;
    ScopedBody guide{FeatureDialog::newGuide, QUrl(QStringLiteral("qrc:/test/Guide.qml"))};
    LogCapture log;
    ConfigSource config;
    bool network = true;
    bool notReviewing = false;
};

TEST_F(SplashTest, Flows)
{
    struct Case {
        const char *name;
        bool consentStored;
        std::vector<bool> answers; // consent dialog, then the retention dialog
        bool network;
        Config config;
        bool notReviewing;
        bool guideFinished;
        // expected
        bool guideShown;
        int requests;
        int msToMain;
        bool postConsent;
        QStringList events;
    };
    const QString cold = QStringLiteral(R"(!app_launch {"launch_type":"cold"})");
    const QString first = QStringLiteral("app_first_launch");
    const QString agree = QStringLiteral(R"(policy_action {"action":"agree"})");
    const QString disagree = QStringLiteral(R"(policy_action {"action":"disagree"})");
    // The guide shows only on agreement, with network, a successful configuration, notReviewing
    // true and the guide not yet finished. A final refusal makes no request and reaches main after
    // 500 ms without starting the post-consent work.
    const Case cases[] = {
        {"first start, agreed, guide",
         false,
         {true},
         true,
         Config::ok,
         true,
         false,
         true,
         1,
         0,
         true,
         {first, agree, cold}},
        {"first start, agreed on retention",
         false,
         {false, true},
         true,
         Config::ok,
         false,
         false,
         false,
         1,
         0,
         true,
         {first, disagree, QStringLiteral(R"(policy_retention_action {"action":"agree"})"), cold}},
        {"first start, declined",
         false,
         {false, false},
         true,
         Config::ok,
         true,
         false,
         false,
         0,
         500,
         false,
         {first, disagree, QStringLiteral(R"(policy_retention_action {"action":"disagree"})"), cold}},
        {"later start, under review", true, {}, true, Config::ok, false, false, false, 1, 0, true, {cold}},
        {"later start, guide finished before", true, {}, true, Config::ok, true, true, false, 1, 0, true, {cold}},
        {"later start, no network", true, {}, false, Config::ok, true, false, false, 0, 0, true, {cold}},
        {"later start, configuration takes 5 s",
         true,
         {},
         true,
         Config::late,
         true,
         false,
         false,
         1,
         3000,
         true,
         {cold}},
        {"later start, source ignores the cancel",
         true,
         {},
         true,
         Config::lateDeaf,
         true,
         false,
         false,
         1,
         3000,
         true,
         {cold}},
        {"later start, configuration fails", true, {}, true, Config::throws, true, false, false, 1, 0, true, {cold}},
    };
    for (const Case &c : cases) {
        // Each case starts from a clean root with its own store and sequence, so stored consent
        // and guide flags do not carry over.
        RootReset::clean();
        ScopedStore fresh(memoryStore());
        ScopedSequence freshSequence;
        events.lines->clear();
        config = ConfigSource();
        config.mode = c.config;
        network = c.network;
        notReviewing = c.notReviewing;
        if (c.consentStored)
            runSync(SPUtils::setBool(kSplashAgreementKey, true));
        if (c.guideFinished)
            runSync(SPUtils::setBool(kGuideKey, true));

        start();
        // Answers go first to the consent card, then, after a refusal, to the retention card.
        for (bool answer : c.answers) {
            DialogBaseController *card = systemCard();
            ASSERT_NE(card, nullptr) << c.name;
            if (answer)
                card->confirm();
            else
                card->cancel();
            pump();
        }
        // Any dialog still open is taken as the guide. Closing it lets the flow leave the splash.
        const auto guides = openOf(OverlayEntry::Dialog);
        EXPECT_EQ(!guides.empty(), c.guideShown) << c.name;
        if (!guides.empty()) {
            EXPECT_EQ(stack(), QStringList{RouteNames::splash}) << c.name << ": waits for the guide";
            guides.back()->close(true);
            pump();
        }
        if (c.msToMain > 0) {
            // Stepping to one millisecond short proves the exact delay. With 3000, the stack is
            // still splash at 2999 ms and main at 3000 ms.
            clock.advance(std::chrono::milliseconds(c.msToMain - 1));
            pump();
            EXPECT_EQ(stack(), QStringList{RouteNames::splash}) << c.name;
            clock.advance(1ms);
            pump();
        }
        // Only the shell is left.
        EXPECT_EQ(stack(), QStringList{RouteNames::main}) << c.name;
        EXPECT_EQ(config.requests, c.requests) << c.name;
        EXPECT_EQ(*events.lines, c.events) << c.name;
        EXPECT_EQ(freshSequence->afterAgreementStarted(), c.postConsent) << c.name;
        // isFirstLaunch reads true after every case, declined ones included.
        EXPECT_TRUE(SPUtils::getBool(QStringLiteral("isFirstLaunch"))) << c.name;
        if (c.config == Config::late) {
            EXPECT_EQ(config.cancelReason, QStringLiteral("启动页启动配置请求超时")) << c.name;
        }
        // Nothing waits on the splash any more.
        EXPECT_EQ(OverlayService::instance().openCount(), 0) << c.name;
        // Late answers of this case land before the next one.
        clock.advance(10s);
        pump();
    }
}

TEST_F(SplashTest, TimedOutConfigurationIsLoggedAndCancelled)
{
    runSync(SPUtils::setBool(kSplashAgreementKey, true));
    runSync(SPUtils::setBool(QStringLiteral("record_log"), true));
    config.mode = Config::late;
    notReviewing = true;
    start();
    // Three seconds is the configuration timeout: the flow cancels the request and moves to main.
    clock.advance(3s);
    pump();
    EXPECT_EQ(stack(), QStringList{RouteNames::main});
    EXPECT_TRUE(log.has(QStringLiteral("[SplashController] 启动配置拉取")));
    EXPECT_TRUE(log.has(QStringLiteral("[SplashController] 启动配置请求超时，主动取消")));
    // The success line is absent, so no guide is allowed after a timeout.
    EXPECT_FALSE(log.has(QStringLiteral("[SplashController] 启动配置拉取成功，且非审核状态，允许引导页弹出")));
    // The late answer changes nothing.
    clock.advance(5s);
    pump();
    EXPECT_EQ(stack(), QStringList{RouteNames::main});
}

TEST_F(SplashTest, AFailureAfterConsentStillLeavesTheSplash)
{
    runSync(SPUtils::setBool(kSplashAgreementKey, true));
    config.mode = Config::throws;
    start();
    // start() already pumps, so one failed configuration leaves the splash with a single error
    // line.
    EXPECT_EQ(stack(), QStringList{RouteNames::main});
    EXPECT_EQ(log.count(QStringLiteral("[SplashController] 页面跳转时发生错误")), 1);
}

TEST_F(SplashTest, TheFlowStartsOnceTheSplashIsOnTheStack)
{
    runSync(SPUtils::setBool(kSplashAgreementKey, true));
    // jump2Page alone neither moves the stack nor requests the configuration; the flow begins on
    // the next pump.
    jump2Page(RouteNames::splash);
    // Nothing has moved yet inside the push.
    EXPECT_EQ(stack(), QStringList{RouteNames::splash});
    EXPECT_EQ(config.requests, 0);
    pump();
    EXPECT_EQ(stack(), QStringList{RouteNames::main});
}

TEST_F(SplashTest, TheFlowWaitsUntilTheSplashHasBeenDrawn)
{
    HeldFrames frames;
    ScopedRegistration<FrameSchedule> drawing{&frames};
    for (bool consentStored : {true, false}) {
        RootReset::clean();
        ScopedStore fresh(memoryStore());
        ScopedSequence freshSequence;
        events.lines->clear();
        if (consentStored)
            runSync(SPUtils::setBool(kSplashAgreementKey, true));
        start();
        // Neither the after-consent work nor the consent dialog comes before the frame.
        EXPECT_EQ(stack(), QStringList{RouteNames::splash}) << consentStored;
        EXPECT_FALSE(freshSequence->afterAgreementStarted()) << consentStored;
        EXPECT_EQ(systemCard(), nullptr) << consentStored;
        EXPECT_TRUE(events.lines->isEmpty()) << consentStored;
        // Exactly one frame wait is registered by the splash before anything else happens.
        ASSERT_EQ(frames.waiting.size(), 1u) << consentStored;
        frames.drawn();
        pump();
        if (consentStored) {
            EXPECT_TRUE(freshSequence->afterAgreementStarted());
            EXPECT_EQ(stack(), QStringList{RouteNames::main});
        } else {
            DialogBaseController *card = systemCard();
            ASSERT_NE(card, nullptr);
            card->confirm();
            pump();
            EXPECT_EQ(stack(), QStringList{RouteNames::main});
        }
        // Releases any frame wait registered after the move to main before the next round cleans
        // the root.
        frames.drawn();
        pump();
    }
}

TEST_F(SplashTest, ASplashGoneBeforeItsFrameStartsNothing)
{
    HeldFrames frames;
    ScopedRegistration<FrameSchedule> drawing{&frames};
    runSync(SPUtils::setBool(kSplashAgreementKey, true));
    start();
    // The navigator is reset while the frame is still held, so the release later finds no splash.
    Navigator::instance().reset();
    pump();
    frames.drawn();
    pump();
    EXPECT_TRUE(stack().isEmpty());
    // The fixture's own sequence is checked, as no fresh one was scoped here.
    EXPECT_FALSE(sequence->afterAgreementStarted());
}

TEST_F(SplashTest, ASplashThatIsGoneStopsItsFlow)
{
    config.mode = Config::late;
    runSync(SPUtils::setBool(kSplashAgreementKey, true));
    start();
    ASSERT_EQ(config.requests, 1);
    // The splash leaves the stack some other way while it waits.
    Navigator::instance().reset();
    pump();
    // The late answer after 5 s leaves the stack empty rather than pushing main.
    clock.advance(5s);
    pump();
    EXPECT_TRUE(stack().isEmpty());
}

} // namespace
