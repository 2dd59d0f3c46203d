// One whole boost through the boost session with no home screen built, as the
// tray or a test would ask for it: the fake service (line list, business
// configuration, boost start, heartbeat and end), a fake node endpoint whose
// core configuration sends the proxy outbound to a real v2ray "node", and the
// program's real proxy plug-in with the real core library and a system proxy
// in memory. The session connects from a plain call (the lines fetched on the
// way), shows starting then connected, a request through the local SOCKS
// inbound reaches a local HTTP target through the node, heartbeats go out on
// the manual clock with the connected time counting, and the session's stop
// goes through stopping back to idle with the node and the service told, the
// core process gone and the proxy settings restored.

#include "whole_boost.h"

#include "vpn/boost_session.h"

#include <future>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace engine_test;
using namespace core_road;

namespace {

TEST(BoostSessionEndToEnd, AWholeBoostWithoutAHomeScreen)
{
    if (v2rayBinary().isEmpty())
        GTEST_SKIP() << "v2ray is not installed";
    WholeBoost world;
    ASSERT_TRUE(world.start());
    FakeBoost &boost = world.boost;
    FakeNode &node = world.node;
    RecordingEvents &events = world.events;
    RealProgram &program = world.program;
    HelloTarget &web = world.web;
    proxy_plugin::ProxyRuntime *runtime = program.runtime.get();
    world.user.member = true;

    // The service's one line.
    FakeLineList lineList{world.service};
    lineList.setLines(Json::array({Json{{"id", 7},
                                        {"name", "本机"},
                                        {"ip", "127.0.0.1"},
                                        {"port", "10443"},
                                        {"vpnRegionEnd", "本机"},
                                        {"inLine", 0},
                                        {"sortId", 1}}}));
    // The session as the composition root makes it; no home screen: nobody's
    // power button, no gates.
    EngineParts parts{*program.client, {&world.user, &world.init, &world.logReport, nullptr}};
    VpnConnectHandle *engine = parts.make(nullptr).release();
    BoostSession session(parts.lines, std::unique_ptr<BoostConnector>(engine),
                         BoostSession::Parts{Lookup<UserSession>::fixed(&world.user), {}, nullptr});
    QList<BoostState> states{session.state()};
    QObject::connect(&session, &BoostSession::stateChanged, &session, [&] { states << session.state(); });
    QList<ConnectFailure> failures;
    QObject::connect(&session, &BoostSession::failed, &session, [&](ConnectFailure f) { failures << f; });

    // Connect from a plain call: the lines are fetched on the way.
    Pending<void> connecting(session.connect());
    ASSERT_TRUE(waitUntil([&] { return connecting.done(); }, 30000));
    waitFor(connecting);
    ASSERT_TRUE(waitUntil([&] { return session.state() == BoostState::connected; }, 15000))
        << boostStatusCode(session.state());
    EXPECT_EQ(states, (QList<BoostState>{BoostState::idle, BoostState::starting, BoostState::connected}));
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_EQ(lineList.requests(), 1);
    EXPECT_EQ(session.lines().count(), 1);
    EXPECT_EQ(parts.lines.selectedRoute().id, 7);
    EXPECT_EQ(boost.requests(FakeBoost::kStartPath), 1);
    EXPECT_TRUE(engine->heartbeatRunning());
    ASSERT_TRUE(waitUntil([&] { return !events.paramsOf(QStringLiteral("accelerate_success")).isEmpty(); }));

    // A request through the local SOCKS inbound reaches the target through the node.
    const int socksPort = engine->connectionInfo()->port()->toInt();
    EXPECT_EQ(runtime->controller().currentPort(), socksPort);
    const int64_t corePid = runtime->controller().corePid();
    ASSERT_GT(corePid, 0);
    auto fetch =
        std::async(std::launch::async, [&] { return proxy_test::FetchThroughSocks(socksPort, web.port(), "/hello"); });
    ASSERT_TRUE(waitUntil([&] { return fetch.wait_for(0s) == std::future_status::ready; }, 15000));
    EXPECT_NE(fetch.get().find("through the node"), std::string::npos);

    // Heartbeats on the manual clock, the connected time counting.
    world.clock.advance(60s);
    ASSERT_TRUE(waitUntil([&] { return boost.requests(FakeBoost::kPingPath) == 1; }));
    world.clock.advance(60s);
    ASSERT_TRUE(waitUntil([&] { return boost.requests(FakeBoost::kPingPath) == 2; }));
    EXPECT_EQ(session.connectedStopWatch().minutes(), 2);

    // The session's stop: stopping, then idle once the program reported the core stopped.
    Pending<void> stopping(session.stop());
    ASSERT_TRUE(waitUntil([&] { return stopping.done(); }, 30000));
    waitFor(stopping);
    ASSERT_TRUE(waitUntil([&] { return session.state() == BoostState::idle; }, 15000));
    EXPECT_EQ(states, (QList<BoostState>{BoostState::idle, BoostState::starting, BoostState::connected,
                                         BoostState::stopping, BoostState::idle}));
    EXPECT_EQ(session.lastBoostMinutes(), 2);
    EXPECT_FALSE(engine->heartbeatRunning());
    EXPECT_FALSE(session.stopWatchdogRunning());
    EXPECT_TRUE(waitUntil([&] { return node.closeCalls().size() == 1u; }));
    EXPECT_EQ(boost.requests(FakeBoost::kEndPath), 1);
    EXPECT_EQ(boost.bodies(FakeBoost::kEndPath).back().value("serial", ""), "serial-1");
    EXPECT_TRUE(waitUntil([&] { return !proxy_test::IsRunning(static_cast<pid_t>(corePid)); }, 5000));
    EXPECT_FALSE(proxy_test::Accepts(socksPort));
    EXPECT_TRUE(waitUntil([&] { return program.systemProxyRestored(); }, 5000));
    world.clock.advance(120s);
    spin(100);
    EXPECT_EQ(boost.requests(FakeBoost::kPingPath), 2);
    EXPECT_TRUE(failures.isEmpty());
}

} // namespace
