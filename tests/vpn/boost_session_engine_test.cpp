// The boost session over the real engine, against the fake service and a fake
// node on loopback, with the program's side of the proxy channel scripted (a
// connect reports connecting and connected, a stop reports the core stopped):
// a stop or a logout at each stage of a starting attempt, and which notices a
// stop sends to the node and the service.

#include "engine_support.h"

#include "fakes/fake_boost.h"
#include "fakes/fake_node.h"
#include "fakes/fake_service.h"
#include "network/api_test_support.h"
#include "vpn/boost_session.h"
#include "vrel_async/completion.h"

#include <QHostAddress>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace engine_test;
using vrel::async::ManualClock;
using vrel::async::ScopedClock;

namespace {

// The geo check before a connect, held until the test lets it go.
struct HeldGeoCheck final : GeoFiles {
    std::shared_ptr<vrel::async::Completion<void>> gate;
    int checks = 0;
    QCoro::Task<> checkAndUpdateGeoFilesWithCache() override
    {
        ++checks;
        if (gate) {
            auto held = gate;
            co_await held->wait();
        }
    }
    void updateGeoFiles(const nlohmann::ordered_json &) override {}
};

class SessionEngineTest : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(service.start());
        ASSERT_TRUE(node.start());
        domains.active = service.origin();
        boost.setConfig(FakeBoost::businessConfig(Json::array({node.candidate()})));
        lineList.setLines(
            Json::array({Json{{"id", 7}, {"name", "东京 01"}, {"ip", "127.0.0.1"}, {"port", "10443"}, {"sortId", 1}}}));
        program.onConnect = FakeProgram::reporting({2, 3});
        QObject::connect(&session, &BoostSession::stateChanged, &session,
                         [this] { states << boostStatusCode(session.state()); });
        QObject::connect(&session, &BoostSession::failed, &session,
                         [this](ConnectFailure failure) { failures << failure; });
    }

    // Runs `pending` to its end, letting the manual clock go where it waits.
    void drive(const Pending<void> &pending)
    {
        for (int i = 0; i < 400 && !pending.done(); ++i) {
            if (!waitUntil([&] { return pending.done(); }, 50))
                clock.advance(50ms);
        }
        waitFor(pending, 1000);
    }

    // A whole connect: connected, the boost started on the service.
    void connected()
    {
        Pending<void> connecting(session.connect());
        drive(connecting);
        ASSERT_TRUE(waitUntil([&] { return session.isConnected(); }))
            << QStringList(log.lines).join('\n').toStdString();
    }

    ScopedMemoryStore store;
    ScopedFixedIdentity identity;
    ManualClock clock;
    ScopedClock scopedClock{clock};
    DialogReset dialogs;
    FakeService service;
    FakeBoost boost{service};
    FakeLineList lineList{service};
    FakeNode node;
    TestDomains domains;
    ScopedRegistration<ServiceDomains> domainsScope{static_cast<ServiceDomains *>(&domains)};
    EngineUser user;
    ScopedRegistration<UserSession> userScope{static_cast<UserSession *>(&user)};
    EngineInit init;
    ScopedRegistration<ServiceInit> initScope{static_cast<ServiceInit *>(&init)};
    CountedLogReport logReport;
    ScopedRegistration<AccessLogReport> logReportScope{static_cast<AccessLogReport *>(&logReport)};
    RecordingEvents events;
    ScopedRegistration<EventReporter> eventsScope{static_cast<EventReporter *>(&events)};
    HeldGeoCheck geo;
    ScopedRegistration<GeoFiles> geoScope{static_cast<GeoFiles *>(&geo)};
    Journal journal;
    FakeProgram program{journal};
    EngineParts parts{program.client, {&user, &init, &logReport, nullptr}};
    VpnConnectHandle *engine = parts.make(nullptr).release();
    // No home: no entry with the connect gates.
    BoostSession session{parts.lines, std::unique_ptr<BoostConnector>(engine),
                         BoostSession::Parts{Lookup<UserSession>::fixed(&user), {}, &geo}};
    QList<int> states{1};
    QList<ConnectFailure> failures;
    LogCapture log;
};

// ---- A stop while the attempt starts ----

// A stop, or a logout (the user cleared, then the stop), at each stage before
// the program: the attempt goes no further. The session runs starting,
// stopping, idle; nothing reaches the program or the service's boost, no
// failure is shown, and nothing of it comes back once the held stage lets go.
TEST_F(SessionEngineTest, AStopWhileStartingEndsTheAttemptAtEveryStage)
{
    enum class Stage { geoCheck, creation };
    struct Case {
        const char *name;
        Stage stage;
        bool logout;
    };
    const Case cases[] = {
        {"a stop during the geo check", Stage::geoCheck, false},
        {"a logout during the geo check", Stage::geoCheck, true},
        {"a stop during the creation", Stage::creation, false},
        {"a logout during the creation", Stage::creation, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        user.uid = QStringLiteral("u42");
        states = {boostStatusCode(session.state())};
        failures.clear();
        const int configs = boost.requests(FakeBoost::kConfigPath);
        const std::size_t connects = program.connects.size();
        const int geoChecks = geo.checks;
        ServiceReply held = ServiceReply::ok();
        held.hold = true;
        if (c.stage == Stage::geoCheck)
            geo.gate = vrel::async::Completion<void>::create();
        else
            boost.queue(FakeBoost::kConfigPath, {held});

        Pending<void> connecting(session.connect());
        if (c.stage == Stage::geoCheck) {
            ASSERT_TRUE(waitUntil([&] { return geo.checks == geoChecks + 1; }));
        } else {
            ASSERT_TRUE(waitUntil([&] { return boost.requests(FakeBoost::kConfigPath) == configs + 1; }));
        }
        ASSERT_EQ(session.state(), BoostState::starting);

        if (c.logout)
            user.uid.reset();
        Pending<void> stopping(session.stop(false));
        drive(stopping);
        if (c.stage == Stage::geoCheck) {
            auto gate = std::exchange(geo.gate, nullptr);
            gate->complete();
        }
        drive(connecting);
        clock.advance(30s);
        spin(100);

        EXPECT_EQ(states, (QList<int>{1, 2, 5, 1}));
        EXPECT_EQ(program.connects.size(), connects);
        EXPECT_EQ(boost.requests(FakeBoost::kConfigPath), configs + (c.stage == Stage::creation ? 1 : 0));
        EXPECT_EQ(boost.requests(FakeBoost::kStartPath), 0);
        EXPECT_TRUE(failures.isEmpty()) << int(failures.front().stage) << " " << failures.front().message.toStdString();
        EXPECT_EQ(events.names().count(QStringLiteral("accelerate_fail_connection")), 0);
        EXPECT_FALSE(session.connectWatchdogRunning());
    }
}

// ---- The notices of a stop ----

// A stop tells the node and the service only of an attempt whose creation
// succeeded, with that attempt's own node id, serial and user: a boost that
// came up and its stop after a logout (the user cleared first) send one close
// and one end each; a later attempt stopped before its creation ended sends
// neither, not the earlier boost's again.
TEST_F(SessionEngineTest, AStopNotifiesOnlyForAnAttemptThatReachedTheNodeAndTheService)
{
    connected();
    ASSERT_EQ(node.authCalls().size(), 1u);
    user.uid.reset();
    Pending<void> stopping(session.stop(false));
    drive(stopping);
    ASSERT_TRUE(waitUntil([&] { return session.state() == BoostState::idle; }));
    ASSERT_TRUE(waitUntil([&] { return boost.requests(FakeBoost::kEndPath) == 1; }));
    EXPECT_EQ(boost.bodies(FakeBoost::kEndPath).back().value("serial", ""), "serial-1");
    ASSERT_EQ(node.closeCalls().size(), 1u);
    EXPECT_EQ(node.closeCalls()[0].value(QStringLiteral("id")), QStringLiteral("conn-1"));
    EXPECT_TRUE(node.closeCalls()[0].value(QStringLiteral("userid")).startsWith(QStringLiteral("u42_")));

    // The next attempt is stopped while its configuration is asked for.
    user.uid = QStringLiteral("u42");
    ServiceReply held = ServiceReply::ok();
    held.hold = true;
    boost.queue(FakeBoost::kConfigPath, {held});
    Pending<void> connecting(session.connect());
    ASSERT_TRUE(waitUntil([&] { return boost.requests(FakeBoost::kConfigPath) == 2; }));
    Pending<void> stoppingAgain(session.stop(false));
    drive(stoppingAgain);
    drive(connecting);
    ASSERT_TRUE(waitUntil([&] { return session.state() == BoostState::idle; }));
    clock.advance(30s);
    spin(200);
    EXPECT_EQ(boost.requests(FakeBoost::kEndPath), 1);
    EXPECT_EQ(node.closeCalls().size(), 1u);
    EXPECT_EQ(program.disconnects, 2);
}

// ---- The connect watchdog ----

// The core comes up late and the service answers the boost start only after
// the watchdog gave up: the watchdog tears the proxy down and tells the node
// and the service of the attempt; a start the service accepts afterwards is
// ended there again, a refused one is not.
TEST_F(SessionEngineTest, TheConnectWatchdogEndsWhatTheAttemptBegan)
{
    struct Case {
        const char *name;
        int lateStatus;
        int ends;
    };
    const Case cases[] = {
        {"the late start accepted", 0, 2},
        {"the late start refused", 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int endsBefore = boost.requests(FakeBoost::kEndPath);
        const std::size_t closesBefore = node.closeCalls().size();
        const int disconnectsBefore = program.disconnects;
        std::function<void()> sendStart;
        ServiceReply late = ServiceReply::ok(Json{{"left", 0}, {"status", c.lateStatus}});
        late.defer = [&sendStart](std::function<void()> send) { sendStart = std::move(send); };
        boost.queue(FakeBoost::kStartPath, {late});
        program.onConnect = FakeProgram::reporting({2});

        Pending<void> connecting(session.connect());
        ASSERT_TRUE(waitUntil([&] { return program.connects.size() > 0 && connecting.done(); }));
        ASSERT_EQ(session.state(), BoostState::starting);
        clock.advance(15s);
        program.report(3);
        ASSERT_TRUE(waitUntil([&] { return static_cast<bool>(sendStart); }));
        clock.advance(5s);
        ASSERT_TRUE(waitUntil([&] { return session.state() == BoostState::idle; }));
        ASSERT_TRUE(waitUntil([&] { return boost.requests(FakeBoost::kEndPath) == endsBefore + 1; }))
            << QStringList(log.lines).join('\n').toStdString();
        EXPECT_TRUE(waitUntil([&] { return node.closeCalls().size() == closesBefore + 1; }));
        EXPECT_EQ(program.disconnects, disconnectsBefore + 1);
        ASSERT_EQ(failures.size(), 1);
        EXPECT_EQ(failures.back().stage, ConnectFailure::Stage::startTimeout);
        failures.clear();

        sendStart();
        spin(200);
        EXPECT_TRUE(waitUntil([&] { return boost.requests(FakeBoost::kEndPath) == endsBefore + c.ends; }));
        spin(200);
        EXPECT_EQ(boost.requests(FakeBoost::kEndPath), endsBefore + c.ends);
        EXPECT_EQ(boost.bodies(FakeBoost::kEndPath).back().value("serial", ""), "serial-1");
        EXPECT_EQ(session.state(), BoostState::idle);
        EXPECT_FALSE(engine->heartbeatRunning());
        EXPECT_TRUE(failures.isEmpty());
    }
}

// The program reports the core starting and never up: 20 s after the
// connection was created the session shows idle, the attempt is taken down
// and reported (-902), and the failure is a retryable start time-out; no
// dialog opens.
TEST_F(SessionEngineTest, TheConnectWatchdogResetsASessionThatNeverConnected)
{
    program.onConnect = FakeProgram::reporting({2});
    Pending<void> connecting(session.connect());
    ASSERT_TRUE(waitUntil([&] { return program.connects.size() == 1u && connecting.done(); }));
    ASSERT_EQ(session.state(), BoostState::starting);
    ASSERT_TRUE(session.connectWatchdogRunning());
    clock.advance(BoostWatchdogs::kConnectTimeout - 1ms);
    spin(50);
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_EQ(session.state(), BoostState::starting);
    clock.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return session.state() == BoostState::idle; }));
    EXPECT_FALSE(session.connectWatchdogRunning());
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0].stage, ConnectFailure::Stage::startTimeout);
    EXPECT_EQ(failures[0].code, -902);
    EXPECT_TRUE(failures[0].retryable);
    EXPECT_TRUE(waitUntil([&] { return program.disconnects == 1; }));
    EXPECT_TRUE(waitUntil([&] { return events.names().count(QStringLiteral("accelerate_fail_connection")) == 1; }));
    EXPECT_EQ(openCards(), 0);
}

// The watchdog runs out while the session shows connected (the boost came up
// as it ran out): a log line and nothing else.
TEST_F(SessionEngineTest, TheConnectWatchdogLeavesAConnectedSessionAlone)
{
    program.onConnect = FakeProgram::reporting({2});
    Pending<void> connecting(session.connect());
    ASSERT_TRUE(waitUntil([&] { return program.connects.size() == 1u && connecting.done(); }));
    session.setBoostState(BoostState::connected);
    clock.advance(BoostWatchdogs::kConnectTimeout);
    spin(50);
    EXPECT_TRUE(
        log.has(QStringLiteral("[VpnConnectHandle] VPN连接到达超时时间。检测到当前处于连接状态，直接停止定时器")));
    EXPECT_EQ(session.state(), BoostState::connected);
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_EQ(program.disconnects, 0);
    EXPECT_EQ(events.names().count(QStringLiteral("accelerate_fail_connection")), 0);
    EXPECT_EQ(openCards(), 0);
}

// The core stops while it starts: the connect watchdog ends with it, and
// the only failure is the core's.
TEST_F(SessionEngineTest, TheCoreDownEndsTheConnectWatchdog)
{
    program.onConnect = FakeProgram::reporting({2, 1});
    Pending<void> connecting(session.connect());
    ASSERT_TRUE(waitUntil([&] { return connecting.done() && session.state() == BoostState::idle; }));
    ASSERT_TRUE(waitUntil([&] { return failures.size() == 1; }));
    EXPECT_EQ(failures[0].stage, ConnectFailure::Stage::coreFailed);
    EXPECT_FALSE(session.connectWatchdogRunning());
    clock.advance(BoostWatchdogs::kConnectTimeout);
    spin(50);
    EXPECT_EQ(failures.size(), 1);
}

// A stop the program never confirms: 5 s later the proxy is taken down, and
// only then the session shows idle with its pending reconnect dropped. A stop
// the program answers (the core up again, or down) ends the watchdog.
TEST_F(SessionEngineTest, TheStopWatchdogTearsDownBeforeIdle)
{
    QObject::connect(&session, &BoostSession::stateChanged, &session,
                     [this] { journal.add(QStringLiteral("session %1").arg(boostStatusCode(session.state()))); });
    connected();
    program.reportIdle = false;
    session.markPendingReconnect(BoostSession::PendingReconnect::selectLine);
    journal.lines.clear();
    Pending<void> stopping(session.stop(false));
    ASSERT_TRUE(waitUntil([&] { return stopping.done(); }));
    ASSERT_EQ(session.state(), BoostState::stopping);
    ASSERT_TRUE(session.stopWatchdogRunning());
    clock.advance(BoostWatchdogs::kStopTimeout - 1ms);
    spin(50);
    EXPECT_EQ(session.state(), BoostState::stopping);
    clock.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return session.state() == BoostState::idle; }));
    EXPECT_EQ(journal.lines, QStringList({"session 5", "proxy down", "proxy down", "session 1"}));
    EXPECT_EQ(session.pendingReconnect(), BoostSession::PendingReconnect::none);
    EXPECT_FALSE(session.isSwitching());

    // The program answers the next stop: the watchdog ends, nothing follows.
    program.reportIdle = true;
    connected();
    const int disconnects = program.disconnects;
    Pending<void> again(session.stop(false));
    drive(again);
    ASSERT_TRUE(waitUntil([&] { return session.state() == BoostState::idle; }));
    EXPECT_FALSE(session.stopWatchdogRunning());
    clock.advance(BoostWatchdogs::kStopTimeout);
    spin(50);
    EXPECT_EQ(program.disconnects, disconnects + 1);
}

// The boost up starts the connected-time stopwatch afresh and, for a
// non-member with free-trial time, the count-down; the core down stops both;
// a member's boost runs no count-down.
TEST_F(SessionEngineTest, TheBoostUpStartsTheClocksAndTheCoreDownStopsThem)
{
    user.trial = 600;
    session.presetFreeTrial(600);
    session.connectedStopWatch().setPresetMs(120'000);
    connected();
    EXPECT_TRUE(session.connectedStopWatch().isRunning());
    EXPECT_EQ(session.connectedStopWatch().elapsedMs(), 0);
    EXPECT_TRUE(session.freeTrialCountDown().isRunning());

    program.report(1);
    ASSERT_TRUE(waitUntil([&] { return session.state() == BoostState::idle; }));
    EXPECT_FALSE(session.connectedStopWatch().isRunning());
    EXPECT_FALSE(session.freeTrialCountDown().isRunning());

    user.member = true;
    connected();
    EXPECT_TRUE(session.connectedStopWatch().isRunning());
    EXPECT_FALSE(session.freeTrialCountDown().isRunning());
}

// ---- A boost that fails after the program started on it ----

// The service refuses the boost's start, or cannot be reached for it: the
// session goes through stopping back to idle and reports the start refused,
// once.
TEST_F(SessionEngineTest, ARefusedStartStopsTheBoostAndSaysWhy)
{
    struct Case {
        const char *name;
        std::vector<ServiceReply> answers;
    };
    const Case cases[] = {
        {"refused", {ServiceReply::ok(Json{{"left", 0}, {"status", 1}})}},
        {"a failure",
         {ServiceReply::withCode(5000), ServiceReply::withCode(5000), ServiceReply::withCode(5000),
          ServiceReply::withCode(5000)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        states = {1};
        failures.clear();
        boost.queue(FakeBoost::kStartPath, c.answers);
        Pending<void> connecting(session.connect());
        drive(connecting);
        ASSERT_TRUE(waitUntil([&] { return states.size() >= 4 && session.state() == BoostState::idle; }))
            << QStringList(log.lines).join('\n').toStdString();
        EXPECT_EQ(states, (QList<int>{1, 2, 5, 1}));
        clock.advance(30s);
        spin(100);
        ASSERT_EQ(failures.size(), 1);
        EXPECT_EQ(failures[0].stage, ConnectFailure::Stage::startRefused);
        EXPECT_FALSE(failures[0].retryable);
    }
}

// ---- A dead core or node ----

// The program reports the core stopped while the boost is connected (the core
// was killed): idle, the node and the service told, and the session says the
// boost stopped.
TEST_F(SessionEngineTest, ACoreThatDiesMidBoostEndsTheBoostAndSaysSo)
{
    connected();
    states = {3};
    program.report(1);
    ASSERT_TRUE(waitUntil([&] { return session.state() == BoostState::idle; }));
    EXPECT_EQ(states, (QList<int>{3, 1}));
    ASSERT_TRUE(waitUntil([&] { return boost.requests(FakeBoost::kEndPath) == 1; }));
    EXPECT_EQ(boost.bodies(FakeBoost::kEndPath).back().value("serial", ""), "serial-1");
    EXPECT_TRUE(waitUntil([&] { return node.closeCalls().size() == 1u; }));
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0].stage, ConnectFailure::Stage::coreStopped);
    EXPECT_FALSE(engine->heartbeatRunning());
    clock.advance(120s);
    spin(100);
    EXPECT_EQ(boost.requests(FakeBoost::kPingPath), 0);
    EXPECT_EQ(failures.size(), 1);
}

// The node's proxy port stops answering: the boost goes on through two failed
// checks and is stopped at the third heartbeat in a row without an answer,
// through stopping, with the notices and the reason.
TEST_F(SessionEngineTest, ANodeThatStopsAnsweringStopsTheBoostAfterThreeHeartbeats)
{
    QTcpServer nodePort;
    ASSERT_TRUE(nodePort.listen(QHostAddress::LocalHost, 0));
    node.setPort(QString::number(nodePort.serverPort()));
    boost.setConfig(FakeBoost::businessConfig(Json::array({node.candidate()})));
    connected();
    states = {3};

    // Answering: nothing happens.
    clock.advance(60s);
    ASSERT_TRUE(waitUntil([&] { return boost.requests(FakeBoost::kPingPath) == 1; }));
    spin(300);
    EXPECT_EQ(log.count(QStringLiteral("[VpnConnectHandle] 节点无响应")), 0);
    nodePort.close();
    for (int beat = 1; beat <= 2; ++beat) {
        clock.advance(60s);
        ASSERT_TRUE(waitUntil([&] {
            return log.count(QStringLiteral("[VpnConnectHandle] 节点无响应，连续次数: ") + QString::number(beat)) == 1;
        }));
        EXPECT_EQ(session.state(), BoostState::connected);
    }
    clock.advance(60s);
    ASSERT_TRUE(waitUntil([&] { return session.state() == BoostState::idle; }));
    EXPECT_EQ(states, (QList<int>{3, 5, 1}));
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0].stage, ConnectFailure::Stage::nodeUnreachable);
    EXPECT_TRUE(waitUntil([&] { return boost.requests(FakeBoost::kEndPath) == 1; }));
    EXPECT_TRUE(waitUntil([&] { return node.closeCalls().size() == 1u; }));
    EXPECT_FALSE(engine->heartbeatRunning());
}

} // namespace
