// The boost engine against the fake service and a fake node on loopback, with
// the program's side of the proxy channel scripted: the completion of the core
// configuration (port choice, log section, review rule, loopback listen), the
// connection map and its masking in the log, the failure handling of a
// connect, the connect and stop watchdogs, the proxy's statuses with the
// boost start's answers, the heartbeat, stop countdowns of earlier boosts and
// the order of a stop.

#include "engine_support.h"

#include "core/dependency_registry.h"
#include "core/seams/network_status.h"
#include "fakes/fake_boost.h"
#include "fakes/fake_node.h"
#include "network/api_test_support.h"
#include "utils/app_settings.h"
#include "utils/json_reader.h"
#include "utils/mask.h"
#include "vpn/port_checker.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace std::chrono_literals;
using namespace engine_test;
using vrel::async::ManualClock;
using vrel::async::ScopedClock;

namespace {

// A loopback port nobody listens on.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// A port nobody holds on loopback over TCP and UDP a moment ago.
int freeLoopbackPort()
{
    for (;;) {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        const quint16 port = server.serverPort();
        QUdpSocket udp;
        if (port >= PortChecker::kSearchStart && port < PortChecker::kSearchStart + 200)
            continue;
        if (udp.bind(QHostAddress::LocalHost, port, QAbstractSocket::DontShareAddress))
            return port;
    }
}

bool loopbackFree(int port)
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, static_cast<quint16>(port)))
        return false;
    QUdpSocket udp;
    return udp.bind(QHostAddress::LocalHost, static_cast<quint16>(port), QAbstractSocket::DontShareAddress);
}

// The first port from 11024 up that the test finds free on loopback.
int firstFreeFromSearchStart(int skip = 0)
{
    for (int port = PortChecker::kSearchStart; port <= PortChecker::kSearchEnd; ++port) {
        if (port != skip && loopbackFree(port))
            return port;
    }
    return -1;
}

template<typename T>
T drive(ManualClock &clock, const Pending<T> &pending)
{
    for (int i = 0; i < 400 && !pending.done(); ++i) {
        if (!waitUntil([&] { return pending.done(); }, 50))
            clock.advance(50ms);
    }
    return waitFor(pending, 1000);
}

void driveVoid(ManualClock &clock, const Pending<void> &pending)
{
    for (int i = 0; i < 400 && !pending.done(); ++i) {
        if (!waitUntil([&] { return pending.done(); }, 50))
            clock.advance(50ms);
    }
    waitFor(pending, 1000);
}

Json socksConfig(Json port, Json listen = "127.0.0.1")
{
    Json inbound{{"tag", "socksIn"}, {"port", std::move(port)}, {"protocol", "socks"}};
    if (!listen.is_null())
        inbound["listen"] = std::move(listen);
    return Json{
        {"inbounds", Json::array({std::move(inbound)})},
        {"outbounds", Json::array({{{"tag", "direct"}, {"protocol", "freedom"}}})},
        {"routing", {{"rules", Json::array({{{"type", "field"}, {"outboundTag", "direct"}, {"ip", {"127.0.0.1"}}}})}}}};
}

ConnectionInfoModel connectionWith(const Json &config)
{
    ConnectionInfoModel connection;
    connection.config = config;
    connection.router = QStringLiteral("{}");
    connection.currentNode = ConnectionNodeInfo{
        .address = QStringLiteral("127.0.0.1"), .port = QStringLiteral("20443"), .requestPort = QStringLiteral("8443")};
    return connection;
}

QString eventParams(const RecordingEvents &events, const QString &name)
{
    for (const auto &event : events.events) {
        if (event.event.first == name)
            return QString::fromStdString(event.params.value_or(Json()).dump());
    }
    return QStringLiteral("<none>");
}

int eventCount(const RecordingEvents &events, const QString &name)
{
    return static_cast<int>(events.names().count(name));
}

class EngineTest : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(service.start());
        ASSERT_TRUE(node.start());
        domains.active = service.origin();
        // A refused login token is refreshed and the request sent again.
        service.on(QStringLiteral("/s/v1/init"), [](const ServiceRequest &) {
            return ServiceReply::ok(Json{{"token", "fresh-token"}});
        });
        boost.setConfig(FakeBoost::businessConfig(Json::array({node.candidate()})));
        // A line whose address refuses connections at once.
        parts.lines.updateSelectedRoute(RouteInfo{.id = 7,
                                                  .name = QStringLiteral("东京 01"),
                                                  .ip = QStringLiteral("127.0.0.1"),
                                                  .port = QString::number(closedPort())});
        engine().setupVpnChannelListener();
    }

    VpnConnectHandle &engine() { return *handle; }

    // The proxy reports `status`; returns once the engine saw it.
    void report(int status)
    {
        const int before = log.count(QStringLiteral("[VpnConnectHandle] VPN状态变化 status="));
        program.report(status);
        ASSERT_TRUE(
            waitUntil([&] { return log.count(QStringLiteral("[VpnConnectHandle] VPN状态变化 status=")) > before; }));
    }

    // A connect on a standing clock: the watchdogs' times start where it
    // armed them.
    void connect()
    {
        Pending<void> pending(engine().connectVpn(parts.lines.selectedRoute()));
        waitFor(pending);
    }

    // The boost started on the service and answered; the engine acted on it.
    void startBoost(std::vector<ServiceReply> answers)
    {
        boost.queue(FakeBoost::kStartPath, std::move(answers));
        report(3);
        ASSERT_TRUE(waitUntil([&] {
            return log.hasStartingWith(QStringLiteral("[VpnConnectHandle] 继续加速")) ||
                   log.hasStartingWith(QStringLiteral("[VpnConnectHandle] 立即结束加速")) ||
                   log.hasStartingWith(QStringLiteral("[VpnConnectHandle] 开始加速失败")) ||
                   log.hasStartingWith(QStringLiteral("[VpnConnectHandle] 一分钟内结束加速")) ||
                   log.hasStartingWith(QStringLiteral("[VpnConnectHandle] VPN连接成功"));
        }));
        spin(100);
    }

    ScopedMemoryStore store;
    ScopedFixedIdentity identity;
    ManualClock clock;
    ScopedClock scopedClock{clock};
    DialogReset dialogs;
    FakeService service;
    FakeBoost boost{service};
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
    Journal journal;
    FakeHome home{journal};
    FakeProgram program{journal};
    EngineParts parts{program.client, {&user, &init, &logReport, nullptr}};
    std::unique_ptr<VpnConnectHandle> handle = parts.make(&home);
    LogCapture log;
};

// ---- The completed configuration ----------------------------------------------------------

TEST_F(EngineTest, CompletionChoosesTheLocalPortAndKeepsTheProxyOnLoopback)
{
    const int preferred = freeLoopbackPort();
    struct Case {
        const char *name;
        Json config;
        // Ports the test holds on loopback meanwhile: TCP, UDP.
        std::vector<int> tcpHeld, udpHeld;
        bool reviewing;
        // The expected port; 0: the first free from 11024 (skipping the
        // preferred one); -1: no port chosen, the configuration unchanged.
        int expected;
    };
    const int searchStart = PortChecker::kSearchStart;
    const std::vector<Case> cases = {
        {"a free configured port text is kept",
         socksConfig(std::to_string(preferred), "0.0.0.0"),
         {},
         {},
         false,
         preferred},
        {"a free configured number is kept", socksConfig(preferred, nullptr), {}, {}, false, preferred},
        {"a port taken over UDP only: the first free from 11024",
         socksConfig(std::to_string(preferred)),
         {},
         {preferred},
         false,
         0},
        {"a port taken over TCP, and 11024 taken: searched on",
         socksConfig(preferred),
         {preferred, searchStart},
         {},
         false,
         0},
        {"a text that is no number starts at 11024", socksConfig("abc"), {}, {}, false, 0},
        {"a number with a fraction starts at 11024", socksConfig(1080.0), {}, {}, false, 0},
        {"no socksIn inbound: unchanged",
         Json{{"inbounds", Json::array({{{"tag", "httpIn"}, {"port", 8080}}})}},
         {},
         {},
         true,
         -1},
        {"a socksIn inbound without a port: unchanged", socksConfig(nullptr), {}, {}, true, -1},
        {"under review the block rule comes last", socksConfig(preferred), {}, {}, true, preferred},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        init.reviewing = c.reviewing;
        std::vector<std::unique_ptr<QTcpServer>> tcp;
        std::vector<std::unique_ptr<QUdpSocket>> udp;
        for (int port : c.tcpHeld) {
            tcp.push_back(std::make_unique<QTcpServer>());
            if (!tcp.back()->listen(QHostAddress::LocalHost, static_cast<quint16>(port)) && port == searchStart)
                continue; // someone else holds it: taken all the same
        }
        for (int port : c.udpHeld) {
            udp.push_back(std::make_unique<QUdpSocket>());
            ASSERT_TRUE(udp.back()->bind(QHostAddress::LocalHost, static_cast<quint16>(port),
                                         QAbstractSocket::DontShareAddress));
        }
        const int expected = c.expected == 0 ? firstFreeFromSearchStart(preferred) : c.expected;

        const ConnectionInfoModel given = connectionWith(c.config);
        const auto completed = runSync(VpnConnectHandleTestAccess::checkInboundsPort(engine(), given));
        const Json config = *completed.connection.config;
        if (expected == -1) {
            EXPECT_EQ(completed.connection.config, given.config);
            EXPECT_FALSE(completed.localPort.has_value());
            EXPECT_EQ(completed.connection.port(), QStringLiteral("20443"));
            continue;
        }
        ASSERT_TRUE(completed.localPort.has_value());
        EXPECT_EQ(*completed.localPort, expected);
        EXPECT_EQ(completed.connection.port(), QString::number(expected));
        const Json &inbound = config["inbounds"][0];
        EXPECT_EQ(inbound["port"], Json(expected));
        EXPECT_EQ(inbound["listen"], Json("127.0.0.1"));
        ASSERT_TRUE(config.contains("log"));
        EXPECT_EQ(config["log"]["loglevel"], Json("info"));
        EXPECT_TRUE(
            QString::fromStdString(config["log"]["access"].get<std::string>()).endsWith("vrelLogs/h-access.log"));
        EXPECT_EQ(config["log"]["error"], Json(""));
        EXPECT_EQ(config["log"]["dnsLog"], Json(true));
        const Json &rules = config["routing"]["rules"];
        if (c.reviewing) {
            ASSERT_EQ(rules.size(), 2u);
            Json domains = Json::array();
            for (const QString &domain : AppSettings::instance().reviewBlockDomains())
                domains.push_back("domain:" + domain.toStdString());
            EXPECT_EQ(domains.size(), 5u);
            EXPECT_EQ(rules.back(), (Json{{"type", "field"}, {"outboundTag", "block"}, {"domain", domains}}));
        } else {
            EXPECT_EQ(rules, socksConfig(0)["routing"]["rules"]);
        }
    }
}

// With no bootstrap to ask, no start-up configuration is loaded: the review
// rule stays out, so the exit checks' own hosts are not blocked.
TEST_F(EngineTest, NoStartupConfigurationMeansNoReviewRule)
{
    parts.seams.init = nullptr;
    handle = parts.make(&home);
    const int port = freeLoopbackPort();
    const auto completed =
        runSync(VpnConnectHandleTestAccess::checkInboundsPort(engine(), connectionWith(socksConfig(port))));
    const Json config = *completed.connection.config;
    ASSERT_TRUE(config.contains("log"));
    EXPECT_EQ(config["routing"]["rules"], socksConfig(0)["routing"]["rules"]);
}

// The program started the core on another port than the chosen one (taken
// meanwhile) and answers it: the connection and the exit checks after the
// connect go through the port the core listens on.
TEST_F(EngineTest, TheExitChecksGoThroughThePortTheProgramAnswers)
{
    struct CountedChecks final : NetworkStatus {
        int checks = 0;
        QCoro::Task<bool> isNoNetwork() override { co_return false; }
        void initNetworkObserver() override {}
        QCoro::Task<> checkNetStatusAndUploadLog(QString) override
        {
            ++checks;
            co_return;
        }
    } network;
    // The engine as the root makes it, with the network checks.
    parts.seams.network = &network;
    handle = parts.make(&home);
    engine().setupVpnChannelListener();
    constexpr int kCorePort = 64999;
    program.answerPort = kCorePort;
    program.onConnect = FakeProgram::reporting({2});
    connect();
    ASSERT_EQ(program.connects.size(), 1u);
    ASSERT_NE(program.connects[0].value(QStringLiteral("inboundsPort")).toString(), QString::number(kCorePort));
    EXPECT_EQ(engine().connectionInfo()->port(), QString::number(kCorePort));
    startBoost({ServiceReply::ok(Json{{"left", 0}, {"status", 0}})});
    ASSERT_TRUE(home.isConnected());
    clock.advance(VpnConnectHandle::kExitCheckDelay);
    ASSERT_TRUE(waitUntil([&] { return network.checks == 1; }));
    EXPECT_EQ(parts.network.socksPort(), kCorePort);
}

// A log folder that cannot be made (a file in its place) leaves the core's
// access log unset; the rest of the log section is as always.
TEST_F(EngineTest, NoLogFolderLeavesTheAccessLogUnset)
{
    QTemporaryDir dataHome;
    ASSERT_TRUE(QDir().mkpath(dataHome.filePath(QStringLiteral("VrelPellora"))));
    QFile blocker(dataHome.filePath(QStringLiteral("VrelPellora/vrelLogs")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const bool wasSet = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());
    const auto completed = runSync(
        VpnConnectHandleTestAccess::checkInboundsPort(engine(), connectionWith(socksConfig(freeLoopbackPort()))));
    if (wasSet)
        qputenv("XDG_DATA_HOME", previous);
    else
        qunsetenv("XDG_DATA_HOME");
    const Json config = *completed.connection.config;
    EXPECT_EQ(config["log"], (Json{{"loglevel", "info"}, {"error", ""}, {"dnsLog", true}}));
    EXPECT_TRUE(completed.localPort.has_value());
}

// A node's configuration as large as outside input may be (1000 members)
// goes through the whole connect road: the node stage adds the routing and
// the completion the log section, and the program still gets the local port
// and every section, though the text it gets is larger than any answer may be.
TEST_F(EngineTest, LargestNodeConfigurationReachesTheProgramComplete)
{
    const int port = freeLoopbackPort();
    Json config = socksConfig(port);
    config.erase("routing");
    for (int filler = 0; config.size() < 1000; ++filler)
        config["x-extension-" + std::to_string(filler)] = filler;
    ASSERT_EQ(config.size(), 1000u);
    node.setCoreConfig(config);
    connect();

    ASSERT_EQ(program.connects.size(), 1u);
    const QVariantMap &map = program.connects.front();
    EXPECT_EQ(map.value("inboundsPort").toString(), QString::number(port));
    EXPECT_EQ(map.value("port").toString(), QString::number(port));
    const Json sent = Json::parse(map.value("config").toString().toStdString(), nullptr, false);
    ASSERT_TRUE(sent.is_object());
    EXPECT_EQ(sent.size(), 1002u);
    EXPECT_EQ(sent["routing"], FakeBoost::routing());
    EXPECT_EQ(sent["log"]["loglevel"], Json("info"));
    EXPECT_EQ(sent["inbounds"][0]["port"], Json(port));
    EXPECT_EQ(sent["inbounds"][0]["listen"], Json("127.0.0.1"));
    EXPECT_EQ(sent["x-extension-0"], Json(0));
    EXPECT_FALSE(log.hasStartingWith(QStringLiteral("[VpnConnectHandle] JSON解析或修改失败")));
}

// The heartbeat period of the business configuration: a sane one is used in
// whole seconds; one beyond a day, below 0 or not finite is taken as absent,
// and the boost beats at the default of 60 s.
TEST_F(EngineTest, HeartbeatPeriodBeyondItsRangeBeatsAtTheDefault)
{
    struct Case {
        const char *name;
        Json beatTime;
        int seconds;
    };
    const std::vector<Case> cases = {
        {"30 s", 30, 30},          {"absent", nullptr, 60},
        {"0: no heartbeat", 0, 0}, {"a fraction of a second", 0.5, 0},
        {"90.9 s", 90.9, 90},      {"a day", 86400, 86400},
        {"3e9 s", 3e9, 60},        {"3000000000 s", 3'000'000'000LL, 60},
        {"1e19 s", 1e19, 60},      {"2^64-1 s", std::numeric_limits<std::uint64_t>::max(), 60},
        {"negative", -30, 60},     {"-1e19 s", -1e19, 60},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Json config = FakeBoost::businessConfig(Json::array({node.candidate()}));
        if (c.beatTime.is_null())
            config.erase("beatTime");
        else
            config["beatTime"] = c.beatTime;
        boost.setConfig(config);
        const std::size_t before = program.connects.size();
        connect();
        ASSERT_EQ(program.connects.size(), before + 1);
        EXPECT_EQ(engine().beatSeconds(), c.seconds);
    }
}

// ---- The connection map ----------------------------------------------------------------------

TEST_F(EngineTest, ConnectionMapNamesOnePortAndMasksItsCredentialsInTheLog)
{
    connect();
    ASSERT_EQ(program.connects.size(), 1u);
    const QVariantMap map = program.connects.front();
    EXPECT_EQ(map.size(), 22);
    const Json config = Json::parse(map.value("config").toString().toStdString());
    const int socksPort = config["inbounds"][0]["port"].get<int>();
    EXPECT_EQ(map.value("inboundsPort").toString(), QString::number(socksPort));
    EXPECT_EQ(map.value("port").toString(), QString::number(socksPort));
    EXPECT_EQ(map.value("address").toString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(map.value("token").toString(), user.tokenText);
    EXPECT_EQ(map.value("xToken").toString(), node.token());
    EXPECT_EQ(map.value("salt").toString(), node.salt());
    EXPECT_EQ(map.value("serial").toString(), QStringLiteral("serial-1"));
    EXPECT_EQ(map.value("nodeId").toString(), engine().nodeId());
    EXPECT_FALSE(engine().nodeId().isEmpty());
    EXPECT_EQ(map.value("model").toString(), QStringLiteral("1"));
    EXPECT_EQ(map.value("beatUrl").toString(), service.origin() + "/s/v1/line/boost/ping");
    EXPECT_EQ(map.value("closeUrl").toString(), service.origin() + "/s/v1/line/boost/end");
    EXPECT_EQ(map.value("startUrl").toString(), service.origin() + "/s/v1/line/boost/start");
    EXPECT_EQ(map.value("boostLogUrl").toString(), service.origin() + "/s/v1/boost/log");
    EXPECT_EQ(map.value("isBlackList").toBool(), true);
    EXPECT_EQ(user.storedTrials, QList<qint64>({3600}));
    EXPECT_EQ(home.created, 1);

    QString line;
    for (const QString &l : log.lines)
        if (l.startsWith(QStringLiteral("[VpnConnectHandle] 连接参数: ")))
            line = l;
    ASSERT_FALSE(line.isEmpty());
    const Json logged = Json::parse(line.mid(line.indexOf('{')).toStdString());
    EXPECT_EQ(logged["config"], Json("****"));
    EXPECT_EQ(logged["token"], Json("user****efgh"));
    EXPECT_EQ(logged["xToken"], Json(vrel::maskSecret(node.token()).toStdString()));
    EXPECT_EQ(logged["salt"], Json(vrel::maskSecret(node.salt()).toStdString()));
    EXPECT_EQ(logged.size(), 22u);
    EXPECT_EQ(logged.begin().key(), "config");
    for (const QString &secret : {user.tokenText, node.token(), node.salt()})
        EXPECT_FALSE(log.anyContains(secret)) << secret.toStdString();
}

// A configuration without a local SOCKS inbound: no port is handed over as a
// local one (the node's remote port stays "port" only).
TEST_F(EngineTest, NoLocalInboundHandsNoLocalPort)
{
    node.setCoreConfig(Json{{"inbounds", Json::array({{{"tag", "httpIn"}, {"port", 8080}}})}});
    connect();
    ASSERT_EQ(program.connects.size(), 1u);
    EXPECT_EQ(program.connects.front().value("inboundsPort").toString(), QString());
    EXPECT_EQ(program.connects.front().value("port").toString(), node.port());
}

// ---- Failures ---------------------------------------------------------------------------------

// The failures come back as values; what the user sees of them is the
// presenter's (tests/pages/home/boost_presenter_test.cpp).
TEST_F(EngineTest, NoTimeLeftReportsRefreshesTheUserAndHandsTheFailureOn)
{
    boost.setAnswer(FakeBoost::kConfigPath, ServiceReply::withCode(4601, "时长不足"));
    home.setBoostState(BoostState::starting);
    connect();
    EXPECT_EQ(home.status(), BoostState::idle);
    EXPECT_EQ(eventParams(events, "accelerate_fail_not_qualified"),
              QStringLiteral(R"({"error_code":4601,"error_description":"无加速时长：时长不足"})"));
    EXPECT_EQ(eventCount(events, "accelerate_fail_connection"), 0);
    EXPECT_EQ(init.userUpdates, 1);
    ASSERT_EQ(home.failures.size(), 1u);
    EXPECT_EQ(home.failures[0].stage, ConnectFailure::Stage::noTimeLeft);
    EXPECT_EQ(home.failures[0].code, 4601);
    EXPECT_FALSE(home.failures[0].retryable);
    EXPECT_TRUE(program.connects.empty());
}

// A withdrawn line (4701) each time: the event and the failure every time.
TEST_F(EngineTest, WithdrawnLineReportsEachTime)
{
    boost.setAnswer(FakeBoost::kConfigPath, ServiceReply::withCode(4701, "线路维护"));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        Pending<void> pending(engine().connectVpn(parts.lines.selectedRoute()));
        driveVoid(clock, pending);
        EXPECT_EQ(openCards(), 0);
    }
    ASSERT_EQ(home.failures.size(), 3u);
    for (const ConnectFailure &failure : home.failures) {
        EXPECT_EQ(failure.stage, ConnectFailure::Stage::lineWithdrawn);
        EXPECT_EQ(failure.message, QStringLiteral("线路维护"));
    }
    EXPECT_EQ(eventCount(events, "accelerate_fail_connection"), 3);
    EXPECT_TRUE(eventParams(events, "accelerate_fail_connection").contains(QStringLiteral("线路被下线：线路维护")));
}

TEST_F(EngineTest, EachFailureSourceHasItsEventAndOnlyTheUsersNetworkIsRetryable)
{
    using Source = CreateConnectFailureSource;
    struct Case {
        std::optional<Source> source;
        QString description;
        bool retryable;
    };
    const std::vector<Case> cases = {
        {Source::userNetwork, "用户网络异常：断网", true},  {Source::node, "节点接口失败：断网", false},
        {Source::nodeTimeout, "节点接口超时：断网", false}, {Source::business, "业务接口失败：断网", false},
        {std::nullopt, "业务接口失败：断网", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.description.toStdString());
        events.events.clear();
        home.failures.clear();
        home.setBoostState(BoostState::starting);
        CreateConnectResult result{ApiResponse<ConnectionInfoModel>::error(-2, QStringLiteral("断网")), c.source};
        Pending<void> pending(VpnConnectHandleTestAccess::connectFailed(engine(), result));
        waitFor(pending);
        EXPECT_EQ(home.status(), BoostState::idle);
        ASSERT_EQ(home.failures.size(), 1u);
        EXPECT_EQ(home.failures[0].stage, ConnectFailure::Stage::creation);
        EXPECT_EQ(home.failures[0].source, c.source);
        EXPECT_EQ(home.failures[0].code, -2);
        EXPECT_EQ(home.failures[0].retryable, c.retryable);
        EXPECT_EQ(openCards(), 0);
        const QString params = eventParams(events, "accelerate_fail_connection");
        EXPECT_EQ(params, QStringLiteral(R"({"mode":"global","line":7,"line_name":"东京 01","ip":"127.**.**.1",)"
                                         R"("auth_ip":"","geo_ver":"null","platform":"windows","error_code":-2,)"
                                         R"("error_description":")") +
                              c.description + QStringLiteral("\"}"));
    }
}

// ---- What the session's watchdogs ask of the engine ------------------------------------------

// The connect watchdog ran out on an attempt the program is starting: the
// creation ends, the proxy is taken down, the node and the service are told
// of the attempt, and the time-out is reported (-902); the session, not the
// engine, hands on the failure.
TEST_F(EngineTest, AnAbandonedAttemptIsTakenDownToldAndReported)
{
    program.onConnect = FakeProgram::reporting({2});
    home.setBoostState(BoostState::starting);
    connect();
    ASSERT_EQ(home.status(), BoostState::starting);
    engine().abandonAttempt();
    ASSERT_TRUE(waitUntil([&] { return eventCount(events, "accelerate_fail_connection") == 1; }));
    EXPECT_EQ(eventParams(events, "accelerate_fail_connection").toStdString(),
              (QStringLiteral(
                   R"({"mode":"global","line":7,"line_name":"东京 01","ip":"127.**.**.1","auth_ip":"127.**.**.1_)") +
               QString::number(QUrl(node.baseUrl()).port()) +
               QStringLiteral(R"(","error_code":-902,"error_description":"到达超时时间：20s"})"))
                  .toStdString());
    EXPECT_TRUE(waitUntil([&] { return program.disconnects == 1; }));
    EXPECT_TRUE(waitUntil([&] { return node.closeCalls().size() == 1u; }));
    EXPECT_TRUE(waitUntil([&] { return boost.requests(FakeBoost::kEndPath) == 1; }));
    EXPECT_TRUE(home.failures.empty());
    EXPECT_EQ(openCards(), 0);
}

// The stop watchdog ran out: the proxy is taken down, and nothing else.
TEST_F(EngineTest, TakingTheProxyDownSendsNoNotices)
{
    connect();
    report(2);
    startBoost({ServiceReply::ok(Json{{"left", 0}, {"status", 0}})});
    ASSERT_EQ(home.status(), BoostState::connected);
    program.reportIdle = false;
    journal.lines.clear();
    Pending<void> down(engine().takeProxyDown());
    waitFor(down);
    EXPECT_EQ(journal.lines, QStringList({"proxy down"}));
    spin(50);
    EXPECT_EQ(node.closeCalls().size(), 0u);
    EXPECT_EQ(boost.requests(FakeBoost::kEndPath), 0);
}

// A stop whose notices are slow (the boost end answers late): the proxy is
// down and the core's stop reported before they are done.
TEST_F(EngineTest, StopTakesTheProxyDownBeforeTheNotices)
{
    connect();
    report(2);
    startBoost({ServiceReply::ok(Json{{"left", 0}, {"status", 0}})});
    ASSERT_EQ(home.status(), BoostState::connected);
    ServiceReply slow = ServiceReply::ok();
    slow.delayMs = 500;
    boost.queue(FakeBoost::kEndPath, {slow});
    journal.lines.clear();

    home.setBoostState(BoostState::stopping);
    engine().markUserRequestedDisconnect();
    Pending<void> stop(engine().disConnectVpn());
    ASSERT_TRUE(waitUntil([&] { return home.status() == BoostState::idle; }));
    EXPECT_FALSE(stop.done()); // the boost end is still on its way
    EXPECT_EQ(journal.lines, QStringList({"home 5 off", "proxy down", "home 1 off"}));
    EXPECT_TRUE(log.has(QStringLiteral("[VpnConnectHandle] 标记已知断开原因: 用户主动停止加速")));
    EXPECT_FALSE(engine().heartbeatRunning());
    EXPECT_FALSE(engine().accessLogUploadRunning());
    waitFor(stop);
    EXPECT_EQ(boost.requests(FakeBoost::kEndPath), 1);
    EXPECT_EQ(node.closeCalls().size(), 1u);
    EXPECT_EQ(program.disconnects, 1);
    EXPECT_EQ(home.coreDowns, 1);
    EXPECT_EQ(logReport.runs, 1);
}

// ---- The proxy's statuses and the boost start ------------------------------------------------

TEST_F(EngineTest, BoostStartAnswersMoveTheHome)
{
    struct Case {
        const char *name;
        std::vector<ServiceReply> answers;
        QStringList journal; // after the proxy reported connected
        bool heartbeat, logTimer, countdown;
        int disconnects;
        int startRequests;
    };
    const auto answer = [](int status, int left = 0) {
        return ServiceReply::ok(Json{{"left", left}, {"status", status}});
    };
    const std::vector<Case> cases = {
        {"go on", {answer(0)}, {"home 3 on"}, true, true, false, 0, 1},
        {"end now", {answer(1)}, {"home 5 off", "proxy down", "home 1 off"}, false, false, false, 1, 1},
        {"failed", {answer(-1)}, {"home 5 off", "proxy down", "home 1 off"}, false, false, false, 1, 1},
        {"end in 45 s", {answer(2, 45)}, {"home 3 on"}, false, false, true, 0, 1},
        {"an unknown status", {answer(3)}, {"home 3 on"}, false, false, false, 0, 1},
        {"refused four times",
         {ServiceReply::withCode(5000, "busy"), ServiceReply::withCode(5000, "busy"),
          ServiceReply::withCode(5000, "busy"), ServiceReply::withCode(5000, "busy")},
         {"home 5 off", "proxy down", "home 1 off"},
         false,
         false,
         false,
         1,
         4},
        {"an HTTP failure (the retries are spent)",
         {ServiceReply::httpError(500)},
         {"home 5 off", "proxy down", "home 1 off"},
         false,
         false,
         false,
         1,
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        report(2);
        EXPECT_EQ(home.status(), BoostState::starting);
        journal.lines.clear();
        program.disconnects = 0;
        const int before = boost.requests(FakeBoost::kStartPath);
        log.lines.clear();
        startBoost(c.answers);
        ASSERT_TRUE(waitUntil([&] { return journal.lines.size() >= c.journal.size(); }));
        spin(50);
        EXPECT_EQ(journal.lines, c.journal);
        EXPECT_EQ(engine().heartbeatRunning(), c.heartbeat);
        EXPECT_EQ(engine().accessLogUploadRunning(), c.logTimer);
        EXPECT_EQ(engine().stopCountdownRunning(), c.countdown);
        EXPECT_EQ(program.disconnects, c.disconnects);
        EXPECT_EQ(boost.requests(FakeBoost::kStartPath) - before, c.startRequests);
        if (c.countdown) {
            clock.advance(44'999ms);
            spin(20);
            EXPECT_EQ(program.disconnects, 0);
            clock.advance(1ms);
            ASSERT_TRUE(waitUntil([&] { return home.status() == BoostState::idle; }));
            EXPECT_EQ(program.disconnects, 1);
            EXPECT_EQ(journal.lines.mid(1), QStringList({"home 5 off", "proxy down", "home 1 off"}));
        }
        // Back to idle for the next case.
        if (home.status() != BoostState::idle) {
            Pending<void> stop(engine().disConnectVpn());
            driveVoid(clock, stop);
        }
        ASSERT_EQ(home.status(), BoostState::idle);
        EXPECT_FALSE(engine().heartbeatRunning());
        EXPECT_FALSE(engine().accessLogUploadRunning());
        EXPECT_FALSE(engine().stopCountdownRunning());
    }
}

TEST_F(EngineTest, ConnectedIsReportedOnceWithItsTimeAndTheSuccessEvent)
{
    engine().setConnectStartTime(clock.now());
    clock.advance(3'000ms);
    report(2);
    startBoost({ServiceReply::ok(Json{{"left", 0}, {"status", 0}})});
    EXPECT_EQ(home.status(), BoostState::connected);
    EXPECT_EQ(home.connectedReports, 1);
    EXPECT_EQ(engine().connectSuccessTime(), QString::number(clock.epochMs()));
    ASSERT_TRUE(waitUntil([&] { return eventCount(events, "accelerate_success") == 1; }));
    EXPECT_EQ(
        eventParams(events, "accelerate_success"),
        QStringLiteral(R"({"mode":"global","line":7,"line_name":"东京 01","ip":"127.**.**.1",)"
                       R"("outbound_ip":"null_null","geo_ver":"null","startup_takes_time":3,"ping_time_ms":-1})"));

    // No connect start time: connected, no event.
    report(1);
    EXPECT_EQ(home.coreDowns, 1);
    engine().setConnectStartTime(std::nullopt);
    report(2);
    startBoost({ServiceReply::ok(Json{{"left", 0}, {"status", 0}})});
    EXPECT_EQ(home.status(), BoostState::connected);
    EXPECT_EQ(home.connectedReports, 2);
    spin(100);
    EXPECT_EQ(eventCount(events, "accelerate_success"), 1);
}

// The service's answers to the heartbeat: {0} and {-1} change nothing; {2}
// arms the stop countdown and a later {2} re-arms it from its own answer; the
// countdown then stops the boost and no heartbeat follows.
TEST_F(EngineTest, HeartbeatAnswersSequence)
{
    report(2);
    startBoost({ServiceReply::ok(Json{{"left", 0}, {"status", 0}})});
    ASSERT_TRUE(engine().heartbeatRunning());
    const auto answer = [](int status, int left = 0) {
        return ServiceReply::ok(Json{{"left", left}, {"status", status}});
    };
    boost.queue(FakeBoost::kPingPath, {answer(0), ServiceReply::withCode(5000, "busy"), answer(2, 90), answer(2, 50)});
    const auto tick = [&](int pings) {
        clock.advance(60s);
        ASSERT_TRUE(waitUntil([&] { return boost.requests(FakeBoost::kPingPath) == pings; }));
        spin(100);
    };
    tick(1);
    tick(2);
    EXPECT_FALSE(engine().stopCountdownRunning());
    EXPECT_EQ(home.status(), BoostState::connected);
    tick(3); // t = 180: ends at 270
    EXPECT_TRUE(engine().stopCountdownRunning());
    tick(4);            // t = 240: ends at 290 instead
    clock.advance(40s); // t = 280
    spin(50);
    EXPECT_EQ(program.disconnects, 0);
    EXPECT_EQ(home.status(), BoostState::connected);
    clock.advance(10s); // t = 290
    ASSERT_TRUE(waitUntil([&] { return home.status() == BoostState::idle; }));
    EXPECT_EQ(program.disconnects, 1);
    clock.advance(120s);
    spin(100);
    EXPECT_EQ(boost.requests(FakeBoost::kPingPath), 4);
}

// A heartbeat refused with 4003 stops the boost and refreshes the user 500 ms
// later; a heartbeat answer that arrives after its boost stopped does nothing.
TEST_F(EngineTest, HeartbeatTokenExpiredAndLateAnswers)
{
    report(2);
    startBoost({ServiceReply::ok(Json{{"left", 0}, {"status", 0}})});
    // Refused again after the token refresh.
    boost.queue(FakeBoost::kPingPath, {ServiceReply::withCode(4003, "token"), ServiceReply::withCode(4003, "token")});
    clock.advance(60s);
    ASSERT_TRUE(waitUntil([&] { return home.status() == BoostState::idle; }));
    EXPECT_EQ(program.disconnects, 1);
    EXPECT_EQ(init.userUpdates, 0);
    clock.advance(500ms);
    ASSERT_TRUE(waitUntil([&] { return init.userUpdates == 1; }));

    // The next boost; its heartbeat's answer {1} comes after the user stopped it.
    report(2);
    startBoost({ServiceReply::ok(Json{{"left", 0}, {"status", 0}})});
    ServiceReply late = ServiceReply::ok(Json{{"left", 0}, {"status", 1}});
    late.delayMs = 300;
    boost.queue(FakeBoost::kPingPath, {late});
    clock.advance(60s);
    ASSERT_TRUE(waitUntil([&] { return boost.requests(FakeBoost::kPingPath) == 3; }));
    home.setBoostState(BoostState::stopping);
    Pending<void> stop(engine().disConnectVpn());
    ASSERT_TRUE(
        waitUntil([&] { return log.hasStartingWith(QStringLiteral("[VpnConnectHandle] 加速已停止，忽略心跳应答")); }));
    driveVoid(clock, stop);
    spin(50);
    EXPECT_EQ(program.disconnects, 2);
    EXPECT_EQ(home.status(), BoostState::idle);
}

// A stop countdown of an earlier boost never stops the next one.
TEST_F(EngineTest, CountdownOfAnEarlierBoostNeverStopsTheNext)
{
    report(2);
    startBoost({ServiceReply::ok(Json{{"left", 45}, {"status", 2}})});
    ASSERT_TRUE(engine().stopCountdownRunning());
    home.setBoostState(BoostState::stopping);
    Pending<void> stop(engine().disConnectVpn());
    driveVoid(clock, stop);
    ASSERT_EQ(home.status(), BoostState::idle);
    EXPECT_FALSE(engine().stopCountdownRunning());

    connect();
    report(2);
    startBoost({ServiceReply::ok(Json{{"left", 0}, {"status", 0}})});
    ASSERT_EQ(home.status(), BoostState::connected);
    boost.setAnswer(FakeBoost::kPingPath, ServiceReply::ok(Json{{"left", 0}, {"status", 0}}));
    clock.advance(61s);
    spin(200);
    EXPECT_EQ(program.disconnects, 1);
    EXPECT_EQ(home.status(), BoostState::connected);
}

// The program reports starting and then stopped (the core did not start):
// idle again without a dialog or a boost start, the connect watchdog
// stopped, the access-log report run.
// The program reports the core stopped while it starts (the core did not
// start, or the system proxy could not be set): idle, no boost started on the
// service, the node and the service told of the attempt, and the session
// handed why.
TEST_F(EngineTest, StartingThenStoppedByTheProgramEndsTheAttemptAndSaysWhy)
{
    program.onConnect = FakeProgram::reporting({2, 1});
    home.setBoostState(BoostState::starting);
    journal.lines.clear();
    connect();
    ASSERT_TRUE(waitUntil([&] { return logReport.runs == 1; }));
    EXPECT_EQ(journal.lines, QStringList({"proxy connect", "home 2 off", "home 1 off"}));
    EXPECT_EQ(boost.requests(FakeBoost::kStartPath), 0);
    EXPECT_EQ(home.coreDowns, 1);
    ASSERT_EQ(home.failures.size(), 1u);
    EXPECT_EQ(home.failures[0].stage, ConnectFailure::Stage::coreFailed);
    EXPECT_FALSE(home.failures[0].retryable);
    EXPECT_TRUE(waitUntil([&] { return node.closeCalls().size() == 1u; }));
    EXPECT_TRUE(waitUntil([&] { return boost.requests(FakeBoost::kEndPath) == 1; }));
    spin(50);
    EXPECT_EQ(home.failures.size(), 1u);
    EXPECT_EQ(openCards(), 0);
    EXPECT_TRUE(events.events.empty());
}

TEST_F(EngineTest, LogReportEveryFiveMinutesWhileBoosting)
{
    report(2);
    startBoost({ServiceReply::ok(Json{{"left", 0}, {"status", 0}})});
    boost.setAnswer(FakeBoost::kPingPath, ServiceReply::ok(Json{{"left", 0}, {"status", 0}}));
    clock.advance(299s);
    spin(50);
    EXPECT_EQ(logReport.runs, 0);
    clock.advance(1s);
    EXPECT_EQ(logReport.runs, 1);
    clock.advance(300s);
    EXPECT_EQ(logReport.runs, 2);
    spin(200);
}

} // namespace
