// The connect road through the home on loopback: the home's power button
// (HomeController::handleConnect) with a member whose consent is stored, the
// real boost engine and connection creation against the fake service (line
// list, business configuration, boost start, heartbeat and end), a node
// endpoint whose client configuration sends the proxy outbound to a real
// v2ray "node", the program's real proxy plug-in with the real core library,
// and the desktop's proxy settings in memory. Times of the library run on the
// manual clock; only the real processes take bounded real waits.

#include "road_support.h"

#include "common/dialog/common_dialog_error_retry.h"

#include <gtest/gtest.h>

#include <future>

using namespace std::chrono_literals;
using namespace core_road;
using vrel::async::ManualClock;
using vrel::async::ScopedClock;

namespace {

class RoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (v2rayBinary().isEmpty())
            GTEST_SKIP() << "v2ray is not installed";
        road = std::make_unique<road::HomeRoad>();
        ASSERT_TRUE(road->start(QStringLiteral(CORE_LIBRARY_DIR))) << road->failure.toStdString();
    }
    void TearDown() override { road.reset(); }

    VpnConnectHandle &engine() const { return road->engine(); }

    // A connect from the power button, up to the program's answer.
    void tapConnect()
    {
        Pending<void> connect(road->home->handleConnect());
        ASSERT_TRUE(waitUntil([&] { return connect.done(); }, 30000));
        waitFor(connect);
    }

    // The core of the boost is gone and the desktop's proxy settings are the
    // user's own again.
    void expectTornDown(int64_t corePid, int socksPort)
    {
        EXPECT_TRUE(waitUntil([&] { return !proxy_test::IsRunning(static_cast<pid_t>(corePid)); }, 5000));
        EXPECT_FALSE(proxy_test::Accepts(socksPort));
        EXPECT_TRUE(waitUntil([&] { return road->program->systemProxyRestored(); }, 5000));
    }

    QStringList eventsNamed(const QString &name) const
    {
        QStringList out;
        for (const QString &line : *road->events.lines) {
            if (line == name || line.startsWith(name + QLatin1Char(' ')))
                out << line;
        }
        return out;
    }

    ManualClock clock;
    ScopedClock useClock{clock};
    std::unique_ptr<road::HomeRoad> road;
    LogCapture log;
    StorePages storePages;
};

// ---- One boost there and back ----

TEST_F(RoadTest, PowerButtonBoostsThroughTheRealCoreAndTheConfirmedStopUndoesIt)
{
    tapConnect();
    ASSERT_TRUE(waitUntil([&] { return road->home->status() == StatusCode::connected; }, 15000))
        << QStringList(log.lines).join('\n').toStdString();
    EXPECT_EQ(road->statuses, QList<int>({StatusCode::idle, StatusCode::starting, StatusCode::connected}));
    EXPECT_TRUE(road->home->isConnected());
    EXPECT_EQ(road->boost.requests(FakeBoost::kConfigPath), 1);
    EXPECT_EQ(road->boost.requests(FakeBoost::kStartPath), 1);
    EXPECT_EQ(road->node->endpoint.authCalls().size(), 1u);
    EXPECT_FALSE(road->session->connectWatchdogRunning());

    // One port: the configuration's, the core's and the system proxy's.
    const std::optional<QString> localPort = engine().connectionInfo()->port();
    ASSERT_TRUE(localPort.has_value());
    const int socksPort = localPort->toInt();
    EXPECT_EQ(road->program->corePort(), socksPort);
    EXPECT_EQ(road->program->systemProxy(), (vrel::platform::SystemProxyTarget{"manual", "127.0.0.1", socksPort}));
    const int64_t corePid = road->program->corePid();
    ASSERT_GT(corePid, 0);

    // A request through the local SOCKS inbound reaches the target through the node.
    auto fetch = std::async(std::launch::async,
                            [&] { return proxy_test::FetchThroughSocks(socksPort, road->web.port(), "/hello"); });
    ASSERT_TRUE(waitUntil([&] { return fetch.wait_for(0s) == std::future_status::ready; }, 15000));
    const std::string response = fetch.get();
    EXPECT_NE(response.find("through the node"), std::string::npos) << response;
    EXPECT_TRUE(
        waitUntil([&] { return road->node->core.accessLog().contains(QByteArray::number(road->web.port())); }, 5000));

    // Heartbeats on the manual clock, the connected time counting.
    clock.advance(60s);
    ASSERT_TRUE(waitUntil([&] { return road->boost.requests(FakeBoost::kPingPath) == 1; }));
    clock.advance(60s);
    ASSERT_TRUE(waitUntil([&] { return road->boost.requests(FakeBoost::kPingPath) == 2; }));
    EXPECT_EQ(road->boost.bodies(FakeBoost::kPingPath).back().value("serial", ""), "serial-1");
    EXPECT_EQ(road->home->connectedMinutes(), 2);

    // The power button while connected asks; "确认" stops.
    Pending<void> tap(road->home->handleConnect());
    ASSERT_TRUE(waitUntil([&] { return cardTitled(HomeController::kStopTitle) != nullptr; }));
    cardTitled(HomeController::kStopTitle)->confirm();
    ASSERT_TRUE(waitUntil([&] { return road->home->status() == StatusCode::idle; }, 15000));
    EXPECT_EQ(road->statuses, QList<int>({StatusCode::idle, StatusCode::starting, StatusCode::connected,
                                          StatusCode::stopping, StatusCode::idle}));
    EXPECT_FALSE(road->home->isConnected());
    EXPECT_EQ(eventsNamed(QStringLiteral("accelerate_stop")).size(), 1);
    EXPECT_TRUE(waitUntil([&] { return road->boost.requests(FakeBoost::kEndPath) == 1; }));
    EXPECT_EQ(road->boost.bodies(FakeBoost::kEndPath).back().value("serial", ""), "serial-1");
    EXPECT_TRUE(waitUntil([&] { return road->node->endpoint.closeCalls().size() == 1u; }));
    expectTornDown(corePid, socksPort);
    EXPECT_FALSE(engine().heartbeatRunning());
    EXPECT_FALSE(road->session->stopWatchdogRunning());
    clock.advance(120s);
    spin(100);
    EXPECT_EQ(road->boost.requests(FakeBoost::kPingPath), 2);
}

// ---- The connect watchdog ----

// The service never answers the boost start (each try ends at its 10 s
// receive limit): the home gives up 20 s after the connect began, shows idle
// with "服务启动超时", and nothing of the attempt keeps running or comes back
// once the last try has failed.
TEST_F(RoadTest, ConnectWatchdogResetsAStartThatNeverAnswers)
{
    ServiceReply never = ServiceReply::ok();
    never.hold = true;
    road->boost.setAnswer(FakeBoost::kStartPath, never);
    tapConnect();
    ASSERT_TRUE(waitUntil([&] { return road->boost.requests(FakeBoost::kStartPath) == 1; }, 15000));
    const int socksPort = road->program->corePort();
    const int64_t corePid = road->program->corePid();
    ASSERT_GT(corePid, 0);
    EXPECT_EQ(road->home->status(), StatusCode::starting);

    clock.advance(19'999ms);
    spin(50);
    EXPECT_EQ(road->home->status(), StatusCode::starting);
    EXPECT_EQ(cardTitled(QStringLiteral("服务启动超时")), nullptr);
    clock.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return cardTitled(QStringLiteral("服务启动超时")) != nullptr; }));
    EXPECT_EQ(road->home->status(), StatusCode::idle);
    EXPECT_FALSE(road->home->isConnected());
    ASSERT_TRUE(waitUntil([&] { return eventsNamed(QStringLiteral("accelerate_fail_connection")).size() == 1; }));
    EXPECT_TRUE(
        eventsNamed(QStringLiteral("accelerate_fail_connection"))[0].contains(QStringLiteral("\"error_code\":-902")));
    expectTornDown(corePid, socksPort);

    // The tries of the start run out.
    for (int i = 0; i < 6; ++i) {
        clock.advance(10s);
        spin(50);
    }
    EXPECT_EQ(road->home->status(), StatusCode::idle);
    EXPECT_FALSE(road->statuses.contains(StatusCode::connected));
    EXPECT_FALSE(engine().heartbeatRunning());
    EXPECT_FALSE(proxy_test::Accepts(socksPort));
    EXPECT_TRUE(road->program->systemProxyRestored());
}

// ---- Refusals of the business configuration ----

TEST_F(RoadTest, BusinessConfigurationRefusalsEndTheAttemptBeforeTheProgram)
{
    struct Case {
        qint64 code;
        QString message;
        QString card; // the prompt, confirmed; empty for none
        QString event;
        bool storeOpened;
        int lineRequests;
    };
    const Case cases[] = {
        {4601,
         QStringLiteral("时长不足"),
         {},
         QStringLiteral(
             R"(accelerate_fail_not_qualified {"error_code":4601,"error_description":"无加速时长：时长不足"})"),
         true,
         0},
        {4701, QStringLiteral("线路维护"), QStringLiteral("该线路已下线"), QStringLiteral("accelerate_fail_connection"),
         false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        RootReset::clean();
        CommonDialogErrorRetry::resetRetryCount(BoostPresenter::kLineRetryFlag);
        road->events.lines->clear();
        log.lines.clear();
        storePages.clear();
        road->statuses = {StatusCode::idle};
        const int lineRequests = road->lines.requests();
        road->boost.setAnswer(FakeBoost::kConfigPath, ServiceReply::withCode(c.code, c.message));

        Pending<void> connect(road->home->handleConnect());
        if (!c.card.isEmpty()) {
            ASSERT_TRUE(waitUntil([&] { return cardTitled(c.card) != nullptr; }))
                << openCardTitles().join(',').toStdString();
            cardTitled(c.card)->confirm();
        }
        ASSERT_TRUE(waitUntil([&] { return connect.done(); }, 15000));
        ASSERT_TRUE(waitUntil([&] { return road->lines.requests() - lineRequests == c.lineRequests; }));
        EXPECT_EQ(road->statuses, QList<int>({StatusCode::idle, StatusCode::starting, StatusCode::idle}));
        QStringList failures = eventsNamed(QStringLiteral("accelerate_fail_not_qualified")) +
                               eventsNamed(QStringLiteral("accelerate_fail_connection"));
        ASSERT_EQ(failures.size(), 1) << failures.join('\n').toStdString();
        EXPECT_TRUE(failures[0].startsWith(c.event)) << failures[0].toStdString();
        EXPECT_TRUE(failures[0].contains(c.message)) << failures[0].toStdString();
        EXPECT_EQ(storePages.opened(), c.storeOpened ? 1 : 0);
        EXPECT_EQ(road->boost.requests(FakeBoost::kConfigPath), c.code == 4601 ? 1 : 2);
        EXPECT_EQ(road->program->corePid(), 0);
        EXPECT_TRUE(road->program->systemProxyRestored());
        EXPECT_FALSE(road->session->connectWatchdogRunning());
    }
    CommonDialogErrorRetry::resetRetryCount(BoostPresenter::kLineRetryFlag);
}

// ---- The service's answer to the boost start ----

TEST_F(RoadTest, BoostStartAnswersEndTheBoostThroughStopping)
{
    struct Case {
        const char *name;
        int status;
        int left;
        QList<int> statusesAfterStart;
    };
    const Case cases[] = {
        {"ends in 45 s", 2, 45, {StatusCode::idle, StatusCode::starting, StatusCode::connected}},
        {"ends now", 1, 0, {StatusCode::idle, StatusCode::starting, StatusCode::stopping, StatusCode::idle}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        road->statuses = {StatusCode::idle};
        const int ends = road->boost.requests(FakeBoost::kEndPath);
        road->boost.queue(FakeBoost::kStartPath, {ServiceReply::ok(Json{{"left", c.left}, {"status", c.status}})});
        tapConnect();
        const int socksPort = road->program->corePort();
        const int64_t corePid = road->program->corePid();
        ASSERT_TRUE(waitUntil([&] { return road->statuses == c.statusesAfterStart; }, 15000))
            << QStringList(log.lines).join('\n').toStdString();
        if (c.left > 0) {
            EXPECT_TRUE(engine().stopCountdownRunning());
            EXPECT_FALSE(engine().heartbeatRunning());
            clock.advance(44'999ms);
            spin(50);
            EXPECT_EQ(road->home->status(), StatusCode::connected);
            clock.advance(1ms);
            ASSERT_TRUE(waitUntil([&] { return road->home->status() == StatusCode::idle; }, 15000));
            EXPECT_EQ(road->statuses.mid(3), QList<int>({StatusCode::stopping, StatusCode::idle}));
        }
        EXPECT_FALSE(road->home->isConnected());
        EXPECT_TRUE(waitUntil([&] { return road->boost.requests(FakeBoost::kEndPath) == ends + 1; }));
        ASSERT_GT(corePid, 0);
        expectTornDown(corePid, socksPort);
        EXPECT_FALSE(engine().stopCountdownRunning());
        EXPECT_FALSE(engine().heartbeatRunning());
    }
}

} // namespace
