// Connection creation and the boost's service calls against the fake service
// and fake nodes on loopback: the result-code table (which nodes are tried,
// retries, the user-network check, the time-out diagnosis, empty sections,
// node answers without a configuration, untrusted or malformed nodes), the
// routing merged into the node's configuration, a creation shared by a second
// caller and its cancellation; the boost end's retries per call; the boost
// start and heartbeat answers, their domain failover and the process-wide
// start retry count.

#include "core/dependency_registry.h"
#include "fakes/fake_boost.h"
#include "fakes/fake_node.h"
#include "fakes/tls_identity.h"
#include "network/api_test_support.h"
#include "support/switchable_network.h"
#include "support/test_settings.h"
#include "utils/app_settings.h"
#include "vpn/connection_factory.h"
#include "vpn/connection_models.h"
#include "vpn/xray_auth_client.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

using namespace std::chrono_literals;
using vrel::async::ManualClock;
using vrel::async::ScopedClock;
using Source = CreateConnectFailureSource;

namespace {

// The uid the user reports by default; ResultCodes restores it before each case, and the node's
// userid parameter must start with it.
const QString kUid = QStringLiteral("u42");

// A logged-in user whose uid and selected mode the tests change directly; the token is empty, and
// the data calls finish at once without doing anything.
struct BoostUser final : UserSession {
    std::optional<QString> uid = kUid;
    // Returned by selectModel and sent to the service as boostMode;
    // NodeConfigurationGetsTheBusinessRouting sets it to 1 and finds 1 in the request body.
    qint64 mode = 2;
    QString token() const override { return QString(); }
    bool isLogin() const override { return true; }
    std::optional<QString> currentUid() const override { return uid; }
    qint64 selectModel() const override { return mode; }
    QCoro::Task<> applyInitData(std::optional<Json>) override { co_return; }
    QCoro::Task<> clearAllUserData() override { co_return; }
};

// A loopback port nobody listens on.
quint16 closedPort()
{
    // Listening on port 0 lets the system pick a free port; the server is closed again at once, so
    // a connection to the returned port is refused.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// The public reachability hosts on loopback, refusing; the file's settings
// are put back at the end of the scope.
class ScopedPublicHosts {
public:
    ScopedPublicHosts()
    {
        // The settings file lives in the temporary folder, which is removed together with this
        // object.
        const QString path = _folder.filePath(QStringLiteral("settings.json"));
        // Both public hosts point at a loopback port nobody listens on, so the reachability probes
        // in TimeoutMessageRunsTheDiagnosis fail.
        writeTestSettings(path, {{"reachability.hostA", "127.0.0.1"},
                                 {"reachability.hostB", "127.0.0.1"},
                                 {"reachability.port", closedPort()}});
        AppSettings::instance().load(path);
    }
    // Reloads the application's own settings file, so later code sees the normal hosts again.
    ~ScopedPublicHosts() { AppSettings::instance().load(AppSettings::settingsFilePath()); }

private:
    QTemporaryDir _folder;
};

// Runs the event loop until `pending` ends, moving the manual clock on in
// small steps whenever nothing happens for a while (the pauses between
// retries); the HTTP time limits stay far away in real time.
template<typename T>
T drive(ManualClock &clock, const Pending<T> &pending)
{
    // At most 400 rounds of up to 50 ms real time each. Each round that ends with the task not
    // done moves the manual clock by 50 ms, so at most 20 s of clock time passes. A 200 ms retry
    // pause, for example, is crossed after four idle rounds.
    for (int i = 0; i < 400 && !pending.done(); ++i) {
        if (!waitUntil([&] { return pending.done(); }, 50))
            clock.advance(50ms);
    }
    // A last wait of up to 1000 ms real time collects the result.
    return waitFor(pending, 1000);
}

QString sourceText(const std::optional<Source> &source)
{
    // Sources are compared as text, so a failed expectation prints the source's name; no source
    // prints as none.
    return source ? toString(*source) : QStringLiteral("none");
}

class ConnectTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // The service and all three nodes must be listening before the origin and the node
        // candidates, which carry their addresses, are read.
        ASSERT_TRUE(service.start());
        for (FakeNode &node : nodes)
            ASSERT_TRUE(node.start());
        domains.active = service.origin();
        // Every init request is answered with a token, so a call that needs one gets it without a
        // test arranging it.
        service.on(QStringLiteral("/s/v1/init"), [](const ServiceRequest &) {
            return ServiceReply::ok(Json{{"token", "fresh-token"}});
        });
        // The standing configuration offers all three nodes in order; cases that need fewer call
        // configure again.
        configure(Json::array({nodes[0].candidate(), nodes[1].candidate(), nodes[2].candidate()}));
    }

    // Only the node list changes; the rest of the business configuration comes from
    // businessConfig.
    void configure(const Json &candidates) { boost.setConfig(FakeBoost::businessConfig(candidates)); }

    CreateConnectResult create(const RouteInfo &route = RouteInfo{.id = 7})
    {
        // drive moves the manual clock, so retry pauses inside the creation elapse without real
        // waiting.
        return drive(clock, Pending<CreateConnectResult>(vpn.createConnectNew(route)));
    }

    // Counts every configuration request since the fixture started, so callers take differences.
    int businessRequests() const { return boost.requests(FakeBoost::kConfigPath); }
    std::array<int, 3> authCalls() const
    {
        // Per-node counts in node order, to compare with each case's expected calls.
        return {static_cast<int>(nodes[0].authCalls().size()), static_cast<int>(nodes[1].authCalls().size()),
                static_cast<int>(nodes[2].authCalls().size())};
    }

    ScopedMemoryStore store;
    ScopedFixedIdentity identity;
    ManualClock clock;
    // scopedClock takes clock, so it is declared after it; members are destroyed in reverse order,
    // so the clock outlives it.
    ScopedClock scopedClock{clock};
    ScopedPublicHosts publicHosts;
    FakeService service;
    FakeBoost boost{service};
    std::array<FakeNode, 3> nodes;
    TestDomains domains;
    ScopedRegistration<ServiceDomains> domainsScope{static_cast<ServiceDomains *>(&domains)};
    BoostUser user;
    ScopedRegistration<UserSession> userScope{static_cast<UserSession *>(&user)};
    SwitchableNetwork network;
    ScopedRegistration<NetworkStatus> networkScope{static_cast<NetworkStatus *>(&network)};
    LogCapture log;
    XrayAuthClient auth;
    // Declared last because it takes auth, the user and the network, which must already exist.
    ConnectionFactory vpn{auth, {Lookup<UserSession>::fixed(&user), &network}};
};

FakeReply nodeAnswer(const Json &answer)
{
    return FakeReply::json(QByteArray::fromStdString(answer.dump()));
}

// ---- The result codes ------------------------------------------------------------------

TEST_F(ConnectTest, ResultCodes)
{
    // The counts in each case are what that creation adds, not totals, and message is matched as a
    // prefix because some messages go on with detail.
    struct Case {
        const char *name;
        std::function<void(ConnectTest &)> arrange;
        qint64 code;
        QString message; // the start of the message
        std::optional<Source> source;
        int businessRequests;
        std::array<int, 3> authCalls;
    };
    const std::vector<Case> cases = {
        {"every node refuses: only the first two are tried",
         [](ConnectTest &t) {
             // All three nodes refuse, yet only nodes 0 and 1 are asked, and the node's refusal
             // code and message come back as the result.
             for (FakeNode &node : t.nodes)
                 node.setAuthReply(nodeAnswer(Json{{"code", 4100}, {"msg", "签名校验失败"}}));
         },
         4100,
         QStringLiteral("签名校验失败"),
         Source::node,
         1,
         {1, 1, 0}},
        {"the first node fails, the second answers",
         [](ConnectTest &t) { t.nodes[0].setAuthReply(FakeReply::json("{}", 500)); },
         0,
         QStringLiteral("success"),
         std::nullopt,
         1,
         {1, 1, 0}},
        {"a node failure without a network ends the loop",
         [](ConnectTest &t) {
             // With node 0 failing and no network, node 1 is never asked and the user's network is
             // blamed.
             t.nodes[0].setAuthReply(FakeReply::json("{}", 500));
             t.network.offline = true;
         },
         -2,
         QStringLiteral("请求节点配置异常: "),
         Source::userNetwork,
         1,
         {1, 0, 0}},
        {"a node answer that is not an object",
         [](ConnectTest &t) {
             // A JSON list is not an answer object; both nodes tried give -2, blamed on the node.
             t.nodes[0].setAuthReply(FakeReply::json("[1]"));
             t.nodes[1].setAuthReply(FakeReply::json("[1]"));
         },
         -2,
         QStringLiteral("请求节点配置异常: "),
         Source::node,
         1,
         {1, 1, 0}},
        {"a node answer with code and msg but no config",
         [](ConnectTest &t) {
             // With a single candidate, its refusal code comes back as is and no second node is
             // tried.
             t.configure(Json::array({t.nodes[0].candidate()}));
             t.nodes[0].setAuthReply(nodeAnswer(Json{{"code", 4100}, {"msg", "节点拒绝"}}));
         },
         4100,
         QStringLiteral("节点拒绝"),
         Source::node,
         1,
         {1, 0, 0}},
        {"an empty node answer",
         [](ConnectTest &t) {
             // An object with no config member gives -4.
             t.configure(Json::array({t.nodes[0].candidate()}));
             t.nodes[0].setAuthReply(nodeAnswer(Json::object()));
         },
         -4,
         QStringLiteral("config 字段为空"),
         Source::node,
         1,
         {1, 0, 0}},
        {"a config that is not an object",
         [](ConnectTest &t) {
             // A config that is text rather than an object gives -5.
             t.configure(Json::array({t.nodes[0].candidate()}));
             t.nodes[0].setAuthReply(nodeAnswer(Json{{"code", 0}, {"config", "text"}}));
         },
         -5,
         QStringLiteral("节点配置 JSON 解析或修改失败: "),
         Source::node,
         1,
         {1, 0, 0}},
        {"4601 is not asked again",
         [](ConnectTest &t) { t.boost.setAnswer(FakeBoost::kConfigPath, ServiceReply::withCode(4601, "时长不足")); },
         4601,
         QStringLiteral("时长不足"),
         Source::business,
         1,
         {0, 0, 0}},
        {"4701 is not asked again",
         [](ConnectTest &t) { t.boost.setAnswer(FakeBoost::kConfigPath, ServiceReply::withCode(4701, "线路已下线")); },
         4701,
         QStringLiteral("线路已下线"),
         Source::business,
         1,
         {0, 0, 0}},
        {"another code is asked once more, then given",
         [](ConnectTest &t) { t.boost.setAnswer(FakeBoost::kConfigPath, ServiceReply::withCode(5000, "忙")); },
         5000,
         QStringLiteral("忙"),
         Source::business,
         2,
         {0, 0, 0}},
        {"a refusal, then the configuration",
         [](ConnectTest &t) { t.boost.queue(FakeBoost::kConfigPath, {ServiceReply::withCode(5000, "忙")}); },
         0,
         QStringLiteral("success"),
         std::nullopt,
         2,
         {1, 0, 0}},
        {"no uid",
         [](ConnectTest &t) { t.user.uid = std::nullopt; },
         -1,
         QStringLiteral("用户ID为空"),
         Source::business,
         0,
         {0, 0, 0}},
        {"an empty router",
         [](ConnectTest &t) {
             // An empty router string ends the creation with -3 before any node is asked.
             Json config = FakeBoost::businessConfig(Json::array({t.nodes[0].candidate()}));
             config["router"] = "";
             t.boost.setConfig(config);
         },
         -3,
         QStringLiteral("router 字段为空"),
         Source::business,
         1,
         {0, 0, 0}},
        {"empty nodes",
         [](ConnectTest &t) { t.configure(Json::array()); },
         -6,
         QStringLiteral("业务线路配置 v2 的 nodes 字段为空"),
         Source::business,
         1,
         {0, 0, 0}},
        {"no data",
         [](ConnectTest &t) { t.boost.setAnswer(FakeBoost::kConfigPath, ServiceReply::ok()); },
         -6,
         QStringLiteral("response.data 为空："),
         Source::business,
         1,
         {0, 0, 0}},
        {"a node member of the wrong kind",
         [](ConnectTest &t) {
             // A number where the port text belongs makes the whole configuration unreadable: -9
             // from the service, and no node is asked.
             Json node = t.nodes[0].candidate();
             node["requestPort"] = 443;
             t.configure(Json::array({node}));
         },
         -9,
         QStringLiteral("请求业务 configInfo 异常: "),
         Source::business,
         1,
         {0, 0, 0}},
    };

    // All cases share one fixture, so each resets the shared state first. The 4601 and 4701 cases
    // expect one service request and the 5000 case two, which shows which refusals are asked
    // again.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ConnectTest &t = *this;
        // Each case starts from the standing answers.
        boost.setConfig(
            FakeBoost::businessConfig(Json::array({nodes[0].candidate(), nodes[1].candidate(), nodes[2].candidate()})));
        // nullopt gives each node back its standing answer.
        for (FakeNode &node : nodes)
            node.setAuthReply(std::nullopt);
        network.offline = false;
        user.uid = kUid;
        // Baselines are taken after the reset, so only the arrange step and the creation make the
        // difference.
        const int businessBefore = businessRequests();
        const std::array<int, 3> authBefore = authCalls();

        c.arrange(t);
        const CreateConnectResult result = create();
        EXPECT_EQ(result.response.code, c.code);
        EXPECT_TRUE(result.response.message.startsWith(c.message)) << result.response.message.toStdString();
        // A success carries no source.
        EXPECT_EQ(sourceText(result.source), sourceText(c.source));
        EXPECT_EQ(businessRequests() - businessBefore, c.businessRequests);
        const std::array<int, 3> after = authCalls();
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(after[i] - authBefore[i], c.authCalls[i]) << "node " << i;
        // Only code 0 comes with data.
        EXPECT_EQ(result.response.data.has_value(), c.code == 0);
    }
}

TEST_F(ConnectTest, RefusedBusinessRequestWaitsForTheRetryPause)
{
    boost.setAnswer(FakeBoost::kConfigPath, ServiceReply::withCode(5000, "忙"));
    Pending<CreateConnectResult> pending(vpn.createConnectNew(RouteInfo{.id = 7}));
    // Waits in real time for the first request without moving the clock.
    ASSERT_TRUE(waitUntil([&] { return businessRequests() == 1; }));
    spin(50);
    // 199 ms of clock time is short of the pause, so no second request is made yet.
    clock.advance(199ms);
    spin(50);
    EXPECT_EQ(businessRequests(), 1);
    // The last millisecond completes the 200 ms pause; the retry gets the same refusal, and 5000
    // is returned after two requests.
    clock.advance(1ms);
    EXPECT_EQ(drive(clock, pending).response.code, 5000);
    EXPECT_EQ(businessRequests(), 2);
    EXPECT_TRUE(log.has(QStringLiteral("[VpnService] 创建用户链接接口失败，200ms 后进行第 1 次重试")));
    EXPECT_TRUE(log.has(QStringLiteral("[VpnService] 创建用户链接接口失败，重试次数: 1")));
}

// A service that cannot be reached (-1008 twice): the network check decides
// between the user's network and the service.
TEST_F(ConnectTest, UnreachableServiceAsksForTheNetwork)
{
    // Nothing listens on the origin's port, so the business requests fail with -1008.
    domains.active = QStringLiteral("https://127.0.0.1:%1").arg(closedPort());
    for (const bool none : {false, true}) {
        SCOPED_TRACE(none ? "no network" : "a network");
        network.offline = none;
        network.asked = 0;
        const CreateConnectResult result = create();
        EXPECT_EQ(result.response.code, -1008);
        EXPECT_EQ(sourceText(result.source), sourceText(none ? Source::userNetwork : Source::business));
        // The network is checked exactly once per creation, and its answer alone picks the source.
        EXPECT_EQ(network.asked, 1);
    }
}

// A time-out message after the retry runs the short probes against the API
// origin: the origin answers, so the failure stays the service's; with no
// network at all the probes are skipped and the user's network is blamed.
TEST_F(ConnectTest, TimeoutMessageRunsTheDiagnosis)
{
    // This reply's message makes the creation treat the failure as a time-out, so the short probes
    // run after the retry.
    boost.setAnswer(FakeBoost::kConfigPath, ServiceReply::withCode(5040, "Gateway Timeout"));
    CreateConnectResult result = create();
    EXPECT_EQ(result.response.code, 5040);
    EXPECT_EQ(sourceText(result.source), sourceText(Source::business));
    // The target in the log is the service's host and port joined by a colon.
    const QString origin =
        QUrl(service.origin()).host() + QLatin1Char(':') + QString::number(QUrl(service.origin()).port());
    // Both public probes fail against the closed port set up by ScopedPublicHosts while the origin
    // answers, so the failure stays the service's.
    EXPECT_TRUE(
        log.has(QStringLiteral("[VpnService] 创建加速配置超时短探测: stage=CreateConnectTimeoutStage.controlService, "
                               "public1=false, public2=false, target=") +
                origin + QStringLiteral("=true")))
        << log.lines.join(QLatin1Char('\n')).toStdString();

    // When offline, the probes are skipped and the source becomes the user's network.
    network.offline = true;
    result = create();
    EXPECT_EQ(sourceText(result.source), sourceText(Source::userNetwork));
    EXPECT_TRUE(log.has(QStringLiteral("[VpnService] 创建加速配置超时短探测跳过：系统未检测到网络连接")));
}

// A node that never answers: -10 after the node client's receive limit; the
// node's endpoint accepts connections, so it is the node's time-out.
TEST_F(ConnectTest, NodeTimeout)
{
    // A single held node, so no other node can answer in its place.
    configure(Json::array({nodes[0].candidate()}));
    FakeReply held;
    held.hold = true;
    nodes[0].setAuthReply(held);
    Pending<CreateConnectResult> pending(vpn.createConnectNew(RouteInfo{.id = 7}));
    ASSERT_TRUE(waitUntil([&] { return nodes[0].authCalls().size() == 1; }));
    // Lets the events of the request that just arrived run before the clock moves.
    spin(50);
    // Advancing by exactly the receive limit is enough for the node client to give up.
    clock.advance(XrayAuthClient::kLimits.receive);
    const CreateConnectResult result = drive(clock, pending);
    EXPECT_EQ(result.response.code, -10);
    EXPECT_TRUE(result.response.message.startsWith(QStringLiteral("请求节点配置超时: ")));
    EXPECT_EQ(sourceText(result.source), sourceText(Source::nodeTimeout));
    EXPECT_TRUE(log.anyContains(QStringLiteral("stage=CreateConnectTimeoutStage.nodeConfig")));
}

// ---- Node endpoints ---------------------------------------------------------------------

TEST(NodeBaseUrl, OnlyHostsAndPortNumbers)
{
    struct Case {
        const char *address;
        const char *requestPort;
        std::optional<QString> url;
    };
    // Accepted: a dotted IPv4 address, a host name, and an IPv6 address, which is put in brackets,
    // each with a port from 1 to 65535 in plain digits. Refused: a port of 0 or above 65535,
    // anything after the digits, a sign, a space or an empty port; a host with a user part, a
    // path, a port, a space, a leading hyphen, or an empty host.
    const std::vector<Case> cases = {
        {"127.0.0.1", "8443", QStringLiteral("https://127.0.0.1:8443/v2")},
        {"node-1.example.net", "1", QStringLiteral("https://node-1.example.net:1/v2")},
        {"::1", "65535", QStringLiteral("https://[::1]:65535/v2")},
        {"127.0.0.1", "0", std::nullopt},
        {"127.0.0.1", "65536", std::nullopt},
        {"127.0.0.1", "443/evil", std::nullopt},
        {"127.0.0.1", "-1", std::nullopt},
        {"127.0.0.1", " 443", std::nullopt},
        {"127.0.0.1", "", std::nullopt},
        {"evil.example@127.0.0.1", "443", std::nullopt},
        {"127.0.0.1/x?", "443", std::nullopt},
        {"127.0.0.1:80", "443", std::nullopt},
        {"node .example", "443", std::nullopt},
        {"", "443", std::nullopt},
        {"-node.example", "443", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.address) + " " + c.requestPort);
        ConnectionNodeInfo node;
        node.address = QString::fromUtf8(c.address);
        node.requestPort = QString::fromUtf8(c.requestPort);
        // An empty result means the node is refused; an accepted base ends in /v2, and the node is
        // later asked on /v2/auth/ plus its port.
        EXPECT_EQ(ConnectionFactory::nodeBaseUrl(node), c.url);
    }
}

// A node whose request port would lead elsewhere once pasted into a URL is
// refused without a request; one whose certificate no trusted authority
// signed fails like any other server's; the next node is tried.
TEST_F(ConnectTest, UnsafeNodesAreNotAsked)
{
    Json smuggled = nodes[0].candidate();
    // Appending a path and a query to the port text would change the request's path once pasted
    // into a URL; nodeBaseUrl refuses such a port.
    smuggled["requestPort"] = smuggled["requestPort"].get<std::string>() + "/v2/auth/20443?x=";
    // A node whose certificate comes from an authority the client does not trust.
    FakeNode untrusted(TlsIdentity::make(QStringLiteral("Untrusted Authority"), 30));
    ASSERT_TRUE(untrusted.start());

    // The refused node is skipped without a request, and the next one answers.
    configure(Json::array({smuggled, nodes[1].candidate()}));
    CreateConnectResult result = create();
    EXPECT_EQ(result.response.code, 0);
    EXPECT_EQ(nodes[0].authCalls().size(), 0u);
    EXPECT_EQ(nodes[1].authCalls().size(), 1u);

    // With only the refused node, the creation fails with -2 blamed on the node, and the network
    // is not checked.
    configure(Json::array({smuggled}));
    result = create();
    EXPECT_EQ(result.response.code, -2);
    EXPECT_EQ(sourceText(result.source), sourceText(Source::node));
    EXPECT_EQ(network.asked, 0);
    EXPECT_EQ(nodes[0].authCalls().size(), 0u);

    // The connection to the untrusted node fails before its handler sees an auth call, and the
    // failure is the node's.
    configure(Json::array({untrusted.candidate()}));
    result = create();
    EXPECT_EQ(result.response.code, -2);
    EXPECT_EQ(sourceText(result.source), sourceText(Source::node));
    EXPECT_TRUE(untrusted.authCalls().empty());
}

// ---- The connection handed on -----------------------------------------------------------

TEST_F(ConnectTest, NodeConfigurationGetsTheBusinessRouting)
{
    // A node configuration with its own routing, which the business routing must replace.
    Json config = FakeNode::coreConfig(QStringLiteral("127.0.0.1"), 30000,
                                       QStringLiteral("b831381d-6324-4d53-ad4f-8cda48b30811"));
    config["routing"] = Json{{"domainStrategy", "IPIfNonMatch"}, {"rules", Json::array()}};
    nodes[0].setCoreConfig(config);
    // The port the node is asked on; it also appears in the auth path and in the connection's auth
    // port.
    nodes[0].setPort(QStringLiteral("20555"));
    configure(Json::array({nodes[0].candidate(), nodes[1].candidate()}));
    user.mode = 1;

    const CreateConnectResult result = create(RouteInfo{.id = 7});
    ASSERT_EQ(result.response.code, 0);
    ASSERT_TRUE(result.response.data);
    const ConnectionInfoModel &connection = *result.response.data;

    // The service was asked for line 7 in mode 1.
    const std::vector<Json> bodies = boost.bodies(FakeBoost::kConfigPath);
    ASSERT_EQ(bodies.size(), 1u);
    // Both the route id and the user's mode are sent in the configuration request body.
    EXPECT_EQ(bodies[0]["id"], 7);
    EXPECT_EQ(bodies[0]["boostMode"], 1);

    // The node's configuration with the business routing in place of its own.
    const std::optional<Json> core = connection.config;
    ASSERT_TRUE(core);
    // Only the routing member differs from what the node returned.
    Json expected = config;
    expected["routing"] = FakeBoost::routing();
    EXPECT_EQ(*core, expected);

    EXPECT_EQ(connection.authId, QStringLiteral("conn-1"));
    EXPECT_EQ(connection.authAddress, QStringLiteral("127.0.0.1"));
    // The port text 20555 becomes the number 20555 in authPort, while port() returns the text.
    EXPECT_EQ(connection.authPort, 20555);
    EXPECT_EQ(connection.address(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(connection.port(), QStringLiteral("20555"));
    EXPECT_EQ(connection.serial, QStringLiteral("serial-1"));
    EXPECT_EQ(connection.beatTime, 60.0);

    // The node was asked for this user, on its port, with the expiry.
    ASSERT_EQ(nodes[0].authCalls().size(), 1u);
    const FakeNode::Call &call = nodes[0].authCalls()[0];
    EXPECT_EQ(call.path, QStringLiteral("/v2/auth/20555"));
    // The expire parameter the node receives must equal this fixed value.
    EXPECT_EQ(call.value(QStringLiteral("expire")), QStringLiteral("1735689600"));
    // The userid is the uid followed by an underscore and more text.
    EXPECT_TRUE(call.value(QStringLiteral("userid")).startsWith(kUid + QLatin1Char('_')));
    // The node's check of the request signature passed.
    EXPECT_TRUE(call.signatureValid);
}

// ---- Sharing and cancelling -------------------------------------------------------------

TEST_F(ConnectTest, SecondCallerSharesTheCreation)
{
    // One slow answer is queued ahead of the standing ones, so the first creation is still waiting
    // when the second call arrives.
    ServiceReply slow = ServiceReply::ok(boost.config());
    slow.delayMs = 150;
    boost.queue(FakeBoost::kConfigPath, {slow});
    Pending<CreateConnectResult> first(vpn.createConnectNew(RouteInfo{.id = 7}));
    // A different route, yet the second call receives the first creation's result instead of
    // making its own request.
    Pending<CreateConnectResult> second(vpn.createConnectNew(RouteInfo{.id = 8}));
    const CreateConnectResult a = drive(clock, first);
    const CreateConnectResult b = drive(clock, second);
    EXPECT_EQ(a.response.code, 0);
    EXPECT_EQ(b.response.code, 0);
    EXPECT_EQ(a.response.data->config, b.response.data->config);
    // One service request and one node call serve both callers.
    EXPECT_EQ(businessRequests(), 1);
    EXPECT_EQ(nodes[0].authCalls().size(), 1u);
    EXPECT_TRUE(log.has(QStringLiteral("[VpnService] createConnectNew 正在执行，复用上一次请求")));

    // Once it has ended, the next call starts afresh.
    EXPECT_EQ(create().response.code, 0);
    EXPECT_EQ(businessRequests(), 2);
}

TEST_F(ConnectTest, CancelEndsTheCreation)
{
    // No creation is running, so there is nothing to cancel.
    EXPECT_FALSE(vpn.cancelCurrentConnect());

    // In the service stage: both callers get -99; nothing is asked again.
    ServiceReply held = ServiceReply::ok(boost.config());
    // A held answer never arrives, so both callers are still in the service stage when the cancel
    // comes.
    held.hold = true;
    boost.queue(FakeBoost::kConfigPath, {held});
    Pending<CreateConnectResult> first(vpn.createConnectNew(RouteInfo{.id = 7}));
    Pending<CreateConnectResult> second(vpn.createConnectNew(RouteInfo{.id = 7}));
    ASSERT_TRUE(waitUntil([&] { return businessRequests() == 1; }));
    // true means a running creation was cancelled.
    EXPECT_TRUE(vpn.cancelCurrentConnect());
    for (const Pending<CreateConnectResult> *pending : {&first, &second}) {
        const CreateConnectResult result = drive(clock, *pending);
        EXPECT_EQ(result.response.code, -99);
        EXPECT_TRUE(result.response.message.startsWith(QStringLiteral("请求已取消: ")));
        EXPECT_EQ(sourceText(result.source), sourceText(Source::business));
    }
    // The cancel does not lead to another request.
    EXPECT_EQ(businessRequests(), 1);
    // After the cancel the creation is gone, so a second cancel finds nothing.
    EXPECT_FALSE(vpn.cancelCurrentConnect());

    // In the node stage: -99 from the node, the second node is not tried.
    FakeReply heldNode;
    heldNode.hold = true;
    nodes[0].setAuthReply(heldNode);
    // The service answers now, so the creation reaches node 0 and waits on its held reply.
    Pending<CreateConnectResult> third(vpn.createConnectNew(RouteInfo{.id = 7}));
    ASSERT_TRUE(waitUntil([&] { return nodes[0].authCalls().size() == 1; }));
    EXPECT_TRUE(vpn.cancelCurrentConnect());
    const CreateConnectResult result = drive(clock, third);
    EXPECT_EQ(result.response.code, -99);
    EXPECT_EQ(sourceText(result.source), sourceText(Source::node));
    // A cancel in the node stage ends the node loop rather than going on to node 1.
    EXPECT_TRUE(nodes[1].authCalls().empty());

    // A new creation after a cancel runs afresh.
    nodes[0].setAuthReply(std::nullopt);
    EXPECT_EQ(create().response.code, 0);
}

// ---- Boost end --------------------------------------------------------------------------

int endRequestsFor(const FakeBoost &boost, const char *serial)
{
    // Counts end requests whose body names the given serial; a body without a serial counts as an
    // empty one.
    int n = 0;
    for (const Json &body : boost.bodies(FakeBoost::kEndPath))
        n += body.value("serial", std::string()) == serial ? 1 : 0;
    return n;
}

// Each stop asks at most four times, also when two stops overlap.
TEST_F(ConnectTest, EndRetriesArePerCall)
{
    ServiceReply refused = ServiceReply::withCode(5000, "结束失败");
    // The small delay keeps both stops in flight at the same time.
    refused.delayMs = 5;
    boost.setAnswer(FakeBoost::kEndPath, refused);
    Pending<bool> first(vpn.endConnect(QStringLiteral("a")));
    Pending<bool> second(vpn.endConnect(QStringLiteral("b")));
    EXPECT_FALSE(drive(clock, first));
    EXPECT_FALSE(drive(clock, second));
    // Four requests each, one first try and three retries, counted per call even though the stops
    // overlap.
    EXPECT_EQ(endRequestsFor(boost, "a"), 4);
    EXPECT_EQ(endRequestsFor(boost, "b"), 4);

    // The next stop again gets its retries.
    EXPECT_FALSE(drive(clock, Pending<bool>(vpn.endConnect(QStringLiteral("c")))));
    EXPECT_EQ(endRequestsFor(boost, "c"), 4);

    // A refusal, then the end.
    boost.setAnswer(FakeBoost::kEndPath, ServiceReply::ok());
    boost.queue(FakeBoost::kEndPath, {ServiceReply::withCode(5000, "结束失败")});
    EXPECT_TRUE(drive(clock, Pending<bool>(vpn.endConnect(QStringLiteral("d")))));
    EXPECT_EQ(endRequestsFor(boost, "d"), 2);
    EXPECT_TRUE(log.has(QStringLiteral("[VpnService] 加速断开连接成功")));
    EXPECT_TRUE(log.has(QStringLiteral("[VpnService] 加速断开连接失败: 结束失败")));
}

// ---- Boost start and heartbeat ----------------------------------------------------------

TEST(BoostResponseModelTest, Answers)
{
    struct Case {
        const char *name;
        Json data;
        std::optional<BoostResponseModel> model;
    };
    // left and status must both be integers, or the answer is unreadable. left is capped at
    // 2'147'483 s, which is 2'147'483'647 ms divided by 1000: 3e9 s and 2^64-1 s both come out as
    // 2'147'483, while 2'073'600 s (24 days) and a negative left pass unchanged.
    const std::vector<Case> cases = {
        {"go on", Json{{"left", 0}, {"status", 0}}, BoostResponseModel{0, 0, std::nullopt}},
        {"end after 30 s", Json{{"left", 30}, {"status", 2}}, BoostResponseModel{30, 2, std::nullopt}},
        {"end now", Json{{"left", 0}, {"status", 1}}, BoostResponseModel{0, 1, std::nullopt}},
        {"failed", Json{{"left", 0}, {"status", -1}}, BoostResponseModel{0, -1, std::nullopt}},
        {"no left", Json{{"status", 0}}, std::nullopt},
        {"no status", Json{{"left", 0}}, std::nullopt},
        {"status as text", Json{{"left", 0}, {"status", "0"}}, std::nullopt},
        {"left as a decimal", Json{{"left", 30.0}, {"status", 2}}, std::nullopt},
        {"null status", Json{{"left", 0}, {"status", nullptr}}, std::nullopt},
        {"a list", Json::array({0, 0}), std::nullopt},
        // A stop countdown waits on a timer that counts milliseconds in an
        // int: a longer one is held at the longest it can wait.
        {"end after 24 days", Json{{"left", 2'073'600}, {"status", 2}}, BoostResponseModel{2'073'600, 2, std::nullopt}},
        {"end after 3e9 s", Json{{"left", 3'000'000'000LL}, {"status", 2}},
         BoostResponseModel{2'147'483, 2, std::nullopt}},
        {"end after 2^64-1 s", Json{{"left", std::numeric_limits<std::uint64_t>::max()}, {"status", 2}},
         BoostResponseModel{2'147'483, 2, std::nullopt}},
        {"a negative left", Json{{"left", -5}, {"status", 2}}, BoostResponseModel{-5, 2, std::nullopt}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BoostResponseModel::fromJson(c.data), c.model);
    }
    // The default, left 0 and status -1, is what the start and the heartbeat return when the
    // answer cannot be used.
    EXPECT_EQ(BoostResponseModel::def(), (BoostResponseModel{0, -1, std::nullopt}));
    // tokenExpire keeps the default's left and status and adds the service's code.
    EXPECT_EQ(BoostResponseModel::tokenExpire(4003), (BoostResponseModel{0, -1, 4003}));
}

TEST_F(ConnectTest, StartAndPingAnswers)
{
    struct Case {
        const char *name;
        ServiceReply reply;
        BoostResponseModel start;
        BoostResponseModel ping;
    };
    const BoostResponseModel def = BoostResponseModel::def();
    const std::vector<Case> cases = {
        {"status 0", ServiceReply::ok(Json{{"left", 0}, {"status", 0}}), {0, 0, {}}, {0, 0, {}}},
        {"status 2 with 30 s left", ServiceReply::ok(Json{{"left", 30}, {"status", 2}}), {30, 2, {}}, {30, 2, {}}},
        {"status 1", ServiceReply::ok(Json{{"left", 0}, {"status", 1}}), {0, 1, {}}, {0, 1, {}}},
        {"code 200",
         [] {
             // A code of 200 is taken as success, like the ok reply.
             ServiceReply r = ServiceReply::ok(Json{{"left", 5}, {"status", 0}});
             r.code = 200;
             return r;
         }(),
         {5, 0, {}},
         {5, 0, {}}},
        {"a status that is no integer", ServiceReply::ok(Json{{"left", 0}, {"status", "0"}}), def, def},
        {"no data", ServiceReply::ok(), def, def},
        {"a refusal", ServiceReply::withCode(5000, "失败"), def, def},
        {"token invalid", ServiceReply::withCode(4003, "token 失效"), def, BoostResponseModel::tokenExpire(4003)},
        {"HTTP failure", ServiceReply::httpError(500), def, def},
    };
    // Both paths get the same reply, so the start and the heartbeat are compared on the same
    // input. They differ only for 4003, where the heartbeat reports the token expiry and the start
    // returns the default.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        boost.setAnswer(FakeBoost::kStartPath, c.reply);
        boost.setAnswer(FakeBoost::kPingPath, c.reply);
        EXPECT_EQ(drive(clock, Pending<BoostResponseModel>(vpn.startConnect(QStringLiteral("s1")))), c.start);
        EXPECT_EQ(drive(clock, Pending<BoostResponseModel>(vpn.pingConnect(QStringLiteral("s1")))), c.ping);
    }
    // Each request carries the serial.
    for (const QString &path : {FakeBoost::kStartPath, FakeBoost::kPingPath})
        for (const Json &body : boost.bodies(path))
            EXPECT_EQ(body.value("serial", std::string()), "s1");
}

// The boost start may ask the domain manager to switch; the heartbeat never.
TEST_F(ConnectTest, OnlyTheStartFailsOver)
{
    boost.setAnswer(FakeBoost::kPingPath, ServiceReply::httpError(503));
    // A failed heartbeat returns the default and does not ask for a diagnosis.
    EXPECT_EQ(drive(clock, Pending<BoostResponseModel>(vpn.pingConnect(QStringLiteral("s1")))),
              BoostResponseModel::def());
    EXPECT_TRUE(domains.diagnoses.empty());

    boost.setAnswer(FakeBoost::kStartPath, ServiceReply::httpError(503));
    drive(clock, Pending<BoostResponseModel>(vpn.startConnect(QStringLiteral("s1"))));
    // The start's HTTP failure led to a diagnosis request to the domain manager.
    EXPECT_FALSE(domains.diagnoses.empty());
}

// One start retry count for the process: four sends on the first failing
// start, one on each later one until a start succeeds.
TEST_F(ConnectTest, StartRetryCountIsProcessWide)
{
    auto start = [&] {
        // Counts the start requests made by one call of startConnect.
        const int before = boost.requests(FakeBoost::kStartPath);
        drive(clock, Pending<BoostResponseModel>(vpn.startConnect(QStringLiteral("s1"))));
        return boost.requests(FakeBoost::kStartPath) - before;
    };
    boost.setAnswer(FakeBoost::kStartPath, ServiceReply::withCode(5000, "失败"));
    // The first failing start sends four requests; the count is not reset afterwards, so each
    // later failing start sends one.
    EXPECT_EQ(start(), 4);
    EXPECT_EQ(start(), 1);
    EXPECT_EQ(start(), 1);

    boost.setAnswer(FakeBoost::kStartPath, ServiceReply::ok(Json{{"left", 0}, {"status", 0}}));
    // A success sends once and resets the count.
    EXPECT_EQ(start(), 1);

    boost.setAnswer(FakeBoost::kStartPath, ServiceReply::withCode(5000, "失败"));
    // After the reset, a failing start sends four again.
    EXPECT_EQ(start(), 4);
    EXPECT_TRUE(log.has(QStringLiteral("[VpnService] 加速连接失败: 失败")));
}

// ---- Models -----------------------------------------------------------------------------

TEST(ConnectionInfoModelTest, StrictReadingAndOrder)
{
    // A node whose members are text except directLine, which is an integer.
    const Json node = Json{{"address", "127.0.0.1"}, {"port", "20443"}, {"requestPort", "8443"}, {"directLine", 1}};
    struct Case {
        const char *name;
        Json json;
        bool readable;
        std::size_t nodes;
    };
    const std::vector<Case> cases = {
        {"empty", Json::object(), true, 0},
        {"nodes not a list", Json{{"nodes", "x"}}, true, 0},
        {"non-object nodes skipped", Json{{"nodes", Json::array({1, node, "x"})}}, true, 1},
        {"serial as a number", Json{{"serial", 1}}, false, 0},
        {"router as an object", Json{{"router", Json::object()}}, false, 0},
        {"directLine as text", Json{{"nodes", Json::array({Json{{"directLine", "1"}}})}}, false, 0},
        {"beatTime as a decimal", Json{{"beatTime", 30.5}}, true, 0},
        {"not an object", Json::array(), false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto model = ConnectionInfoModel::fromJson(c.json);
        // readable says whether fromJson gives a model at all; a model that is read must hold the
        // expected number of nodes.
        ASSERT_EQ(model.has_value(), c.readable);
        if (model) {
            EXPECT_EQ(model->nodes().size(), c.nodes);
        }
    }

    // The business configuration with one node; no node is current yet.
    auto model = ConnectionInfoModel::fromJson(FakeBoost::businessConfig(Json::array({node})));
    ASSERT_TRUE(model);
    // port() stays empty while no node is current, and setPort has no effect then.
    EXPECT_FALSE(model->port());
    model->setPort(QStringLiteral("1"));
    EXPECT_FALSE(model->port());
    // Once a node is current, setPort takes effect.
    model->currentNode = model->nodes().front();
    model->setPort(QStringLiteral("30000"));
    EXPECT_EQ(model->port(), QStringLiteral("30000"));
    model->config = Json::object();
    const Json written = model->toJson();
    // The configuration object is written as the JSON text "{}" rather than as a nested object.
    EXPECT_EQ(written["config"], Json("{}"));
    std::vector<std::string> keys;
    // Keys are collected in the order toJson wrote them, and that order must match the list below.
    for (const auto &[key, value] : written.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "config", "beatTime", "freeTrial", "serial", "router", "expireTime",
                                              "nodes"}));
    // Read back the same, but for the core configuration, which is not read.
    Json withoutConfig = written;
    // config is removed because fromJson does not read it back.
    withoutConfig.erase("config");
    // Reading the written JSON and writing it again gives the same members in the same order,
    // apart from config.
    EXPECT_EQ(ConnectionInfoModel::fromJson(written)->toJson(), withoutConfig);
}

// Numbers of the business configuration are read into the range their use
// allows: a heartbeat period or a free trial beyond it is absent (the boost
// beats at its default, the trial keeps what it had), and writing the model
// back never converts a number that does not fit.
TEST(ConnectionInfoModelTest, NumbersOutOfRangeReadAsAbsent)
{
    // NaN and infinity must also read as absent.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char *name;
        const char *key;
        Json value;
        // The value read, as JSON; null: absent.
        Json read;
    };
    // beatTime is kept from 0 to 86400 inclusive, fractions allowed, so 86401 is absent; freeTrial
    // is kept from 0 to 2'147'483'647, so 3'000'000'000 and -1 are absent.
    const std::vector<Case> cases = {
        {"beatTime 60", "beatTime", 60, 60},
        {"beatTime 0: no heartbeat", "beatTime", 0, 0},
        {"beatTime half a second", "beatTime", 0.5, 0.5},
        {"beatTime a day", "beatTime", 86400, 86400},
        {"beatTime a day and a second", "beatTime", 86401, nullptr},
        {"beatTime 3e9", "beatTime", 3e9, nullptr},
        {"beatTime 3000000000", "beatTime", 3'000'000'000LL, nullptr},
        {"beatTime 1e19", "beatTime", 1e19, nullptr},
        {"beatTime 2^64-1", "beatTime", std::numeric_limits<std::uint64_t>::max(), nullptr},
        {"beatTime negative", "beatTime", -1, nullptr},
        {"beatTime -1e19", "beatTime", -1e19, nullptr},
        {"beatTime NaN", "beatTime", nan, nullptr},
        {"beatTime infinite", "beatTime", inf, nullptr},
        {"freeTrial an hour", "freeTrial", 3600, 3600},
        {"freeTrial the int's maximum", "freeTrial", 2'147'483'647, 2'147'483'647},
        {"freeTrial 3000000000", "freeTrial", 3'000'000'000LL, nullptr},
        {"freeTrial 2^64-1", "freeTrial", std::numeric_limits<std::uint64_t>::max(), nullptr},
        {"freeTrial negative", "freeTrial", -1, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sets one member next to a router string.
        const Json json{{c.key, c.value}, {"router", "{}"}};
        const std::optional<ConnectionInfoModel> model = ConnectionInfoModel::fromJson(json);
        ASSERT_TRUE(model.has_value());
        const Json written = model->toJson();
        // An absent member is left out of the written JSON, so value() gives null, the expected
        // result for out-of-range input.
        EXPECT_EQ(written.value(c.key, Json()), c.read);
    }
    // Another kind than a number still makes the configuration unreadable.
    EXPECT_FALSE(ConnectionInfoModel::fromJson(Json{{"beatTime", "60"}}));
    // freeTrial must be an integer: 1.5 fails the whole read, though beatTime accepts fractions.
    EXPECT_FALSE(ConnectionInfoModel::fromJson(Json{{"freeTrial", 1.5}}));
}

} // namespace
