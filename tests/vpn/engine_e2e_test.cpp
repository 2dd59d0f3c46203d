// One boost end to end on loopback: the fake service (business configuration,
// boost start, heartbeat and end), a fake node endpoint whose core
// configuration sends the proxy outbound to a real v2ray "node" started here,
// and the program's real proxy plug-in with the real core library and a
// system proxy in memory. The engine connects, the statuses go 2 then 3, a
// request through the local SOCKS inbound reaches a local HTTP target through
// the node, heartbeats go out on the manual clock, and the stop brings the
// home back to idle with the node and the service told, the core process gone
// and the proxy settings restored.

#include "whole_boost.h"

#include <future>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace engine_test;
using namespace core_road;

namespace {

TEST(EngineEndToEnd, BoostThroughTheRealCoreAndBack)
{
    if (v2rayBinary().isEmpty())
        GTEST_SKIP() << "v2ray is not installed";
    WholeBoost world;
    ASSERT_TRUE(world.start());
    FakeBoost &boost = world.boost;
    FakeNode &node = world.node;
    NodeCore &nodeCore = world.loopbackNode.core;
    HelloTarget &web = world.web;
    proxy_plugin::ProxyRuntime *runtime = world.program.runtime.get();
    proxy_test::FakeSystemProxy *settings = world.program.settings;
    CountedLogReport &logReport = world.logReport;

    // The library's engine of its own, beside a home that records.
    Journal journal;
    FakeHome home{journal};
    EngineParts parts{*world.program.client, {&world.user, &world.init, &world.logReport, nullptr}};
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
    EXPECT_EQ(home.created, 1);
    EXPECT_EQ(home.connectedReports, 1);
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
    auto fetch =
        std::async(std::launch::async, [&] { return proxy_test::FetchThroughSocks(socksPort, web.port(), "/hello"); });
    ASSERT_TRUE(waitUntil([&] { return fetch.wait_for(0s) == std::future_status::ready; }, 15000));
    const std::string response = fetch.get();
    EXPECT_NE(response.find("through the node"), std::string::npos) << response;
    EXPECT_TRUE(waitUntil([&] { return nodeCore.accessLog().contains(QByteArray::number(web.port())); }, 5000))
        << nodeCore.accessLog().toStdString();

    // Heartbeats on the manual clock.
    world.clock.advance(60s);
    ASSERT_TRUE(waitUntil([&] { return boost.requests(FakeBoost::kPingPath) == 1; }));
    world.clock.advance(60s);
    ASSERT_TRUE(waitUntil([&] { return boost.requests(FakeBoost::kPingPath) == 2; }));
    EXPECT_EQ(boost.bodies(FakeBoost::kPingPath).back().value("serial", ""), "serial-1");

    // Stop: stopping, then idle once the program reported the core stopped.
    home.setBoostState(BoostState::stopping);
    Pending<void> stopping(handle.disConnectVpn());
    ASSERT_TRUE(waitUntil([&] { return stopping.done(); }, 30000));
    waitFor(stopping);
    ASSERT_TRUE(waitUntil([&] { return home.status() == BoostState::idle; }));
    EXPECT_FALSE(handle.heartbeatRunning());
    EXPECT_EQ(node.closeCalls().size(), 1u);
    EXPECT_EQ(boost.requests(FakeBoost::kEndPath), 1);
    EXPECT_EQ(boost.bodies(FakeBoost::kEndPath).back().value("serial", ""), "serial-1");
    EXPECT_TRUE(waitUntil([&] { return !proxy_test::IsRunning(static_cast<pid_t>(corePid)); }, 5000));
    EXPECT_FALSE(proxy_test::Accepts(socksPort));
    EXPECT_EQ(settings->settings(), proxy_test::FakeSystemProxy::userSettings());
    EXPECT_EQ(logReport.runs, 1);
    EXPECT_EQ(home.coreDowns, 1);
    world.clock.advance(120s);
    spin(100);
    EXPECT_EQ(boost.requests(FakeBoost::kPingPath), 2);
}

} // namespace
