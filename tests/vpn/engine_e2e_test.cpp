// One boost end to end on loopback: the fake service (business configuration,
// boost start, heartbeat and end), a fake node endpoint whose core
// configuration sends the proxy outbound to a real v2ray "node" started here,
// and the program's real proxy plug-in with the real core library and a
// system proxy in memory. The engine connects, the statuses go 2 then 3, a
// request through the local SOCKS inbound reaches a local HTTP target through
// the node, heartbeats go out on the manual clock, and the stop brings the
// home back to idle with the node and the service told, the core process gone
// and the proxy settings restored.

#include "core_road_support.h"
#include "engine_support.h"

#include "fakes/fake_boost.h"
#include "network/api_test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace engine_test;
using namespace core_road;
using vrel::async::ManualClock;
using vrel::async::ScopedClock;

namespace {

TEST(EngineEndToEnd, BoostThroughTheRealCoreAndBack)
{
    if (v2rayBinary().isEmpty())
        GTEST_SKIP() << "v2ray is not installed";
    ScopedMemoryStore store;
    ScopedFixedIdentity identity;
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());

    // The node: its core and its endpoint.
    LoopbackNode loopbackNode(temp.path());
    ASSERT_TRUE(loopbackNode.start([](auto accepts) { return waitUntil(accepts, 10000); }));
    FakeNode &node = loopbackNode.endpoint;
    NodeCore &nodeCore = loopbackNode.core;

    // The service: every destination goes through the node.
    FakeService service;
    ASSERT_TRUE(service.start());
    FakeBoost boost{service};
    Json config = FakeBoost::businessConfig(Json::array({node.candidate()}));
    config["router"] = Json{{"domainStrategy", "AsIs"}, {"rules", Json::array()}}.dump();
    boost.setConfig(config);
    TestDomains domains;
    domains.active = service.origin();
    ScopedRegistration<ServiceDomains> domainsScope{static_cast<ServiceDomains *>(&domains)};

    // The target behind the node.
    HelloTarget web;
    ASSERT_TRUE(web.start());

    // The program: the real plug-in and core library, the proxy settings in memory.
    RealProgram program(temp.path(), QStringLiteral(CORE_LIBRARY_DIR));
    proxy_plugin::ProxyRuntime *runtime = program.runtime.get();
    proxy_test::FakeSystemProxy *settings = program.settings;

    // The library: the user, the session's side, the events, an engine of its
    // own on the manual clock.
    ManualClock clock;
    ScopedClock scopedClock{clock};
    DialogReset dialogs;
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
    EngineParts parts{*program.client};
    std::unique_ptr<VpnConnectHandle> engine = parts.make(&home);
    VpnConnectHandle &handle = *engine;
    handle.setupVpnChannelListener();
    parts.lines.updateSelectedRoute(RouteInfo{.id = 7, .name = QStringLiteral("本机")});

    // Connect: starting, then connected once the boost started on the service.
    home.setBoostState(BoostState::starting);
    Pending<void> connecting(handle.connectVpn(parts.lines.selectedRoute()));
    ASSERT_TRUE(waitUntil([&] { return connecting.done(); }, 30000));
    waitFor(connecting);
    ASSERT_TRUE(waitUntil([&] { return home.status() == BoostState::connected; }, 15000))
        << journal.lines.join(", ").toStdString();
    EXPECT_EQ(journal.lines, QStringList({"home 2 off", "home 2 off", "home 3 on"}));
    EXPECT_EQ(boost.requests(FakeBoost::kStartPath), 1);
    EXPECT_FALSE(handle.connectTimeoutRunning());
    EXPECT_TRUE(handle.heartbeatRunning());

    // One port: the configuration's, the core's and the system proxy's.
    const std::optional<QString> localPort = handle.connectionInfo()->port();
    ASSERT_TRUE(localPort.has_value());
    const int socksPort = localPort->toInt();
    EXPECT_EQ(runtime->controller().currentPort(), socksPort);
    vrel::platform::SystemProxyTarget target;
    ASSERT_TRUE(settings->current(target).ok);
    EXPECT_EQ(target, (vrel::platform::SystemProxyTarget{"manual", "127.0.0.1", socksPort}));
    const int64_t corePid = runtime->controller().corePid();
    ASSERT_GT(corePid, 0);
    EXPECT_TRUE(proxy_test::IsRunning(static_cast<pid_t>(corePid)));

    // A request through the local SOCKS inbound reaches the target through the node.
    auto fetch = std::async(std::launch::async,
                            [&] { return proxy_test::FetchThroughSocks(socksPort, web.port(), "/hello"); });
    ASSERT_TRUE(waitUntil([&] { return fetch.wait_for(0s) == std::future_status::ready; }, 15000));
    const std::string response = fetch.get();
    EXPECT_NE(response.find("through the node"), std::string::npos) << response;
    EXPECT_TRUE(waitUntil([&] { return nodeCore.accessLog().contains(QByteArray::number(web.port())); }, 5000))
        << nodeCore.accessLog().toStdString();

    // Heartbeats on the manual clock.
    clock.advance(60s);
    ASSERT_TRUE(waitUntil([&] { return boost.requests(FakeBoost::kPingPath) == 1; }));
    clock.advance(60s);
    ASSERT_TRUE(waitUntil([&] { return boost.requests(FakeBoost::kPingPath) == 2; }));
    EXPECT_EQ(boost.bodies(FakeBoost::kPingPath).back().value("serial", ""), "serial-1");

    // Stop: stopping, then idle once the program reported the core stopped.
    home.setBoostState(BoostState::stopping);
    handle.startStopTimeoutTimer();
    Pending<void> stopping(handle.disConnectVpn());
    ASSERT_TRUE(waitUntil([&] { return stopping.done(); }, 30000));
    waitFor(stopping);
    ASSERT_TRUE(waitUntil([&] { return home.status() == BoostState::idle; }));
    EXPECT_FALSE(handle.stopTimeoutRunning());
    EXPECT_FALSE(handle.heartbeatRunning());
    EXPECT_EQ(node.closeCalls().size(), 1u);
    EXPECT_EQ(boost.requests(FakeBoost::kEndPath), 1);
    EXPECT_EQ(boost.bodies(FakeBoost::kEndPath).back().value("serial", ""), "serial-1");
    EXPECT_TRUE(waitUntil([&] { return !proxy_test::IsRunning(static_cast<pid_t>(corePid)); }, 5000));
    EXPECT_FALSE(proxy_test::Accepts(socksPort));
    EXPECT_EQ(settings->settings(), proxy_test::FakeSystemProxy::userSettings());
    EXPECT_EQ(logReport.runs, 1);
    EXPECT_EQ(home.pendingReconnectRuns, 1);
    clock.advance(120s);
    spin(100);
    EXPECT_EQ(boost.requests(FakeBoost::kPingPath), 2);
}

} // namespace
