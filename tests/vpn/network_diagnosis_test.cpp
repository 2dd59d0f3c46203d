// The exit checks: the IP-lookup services in turn, the verdict, the proxied
// side only while a boost is connected and then by host name through the
// SOCKS5 inbound of the given port, the time limits, and both sides through a
// real v2ray.

#include "fakes/fake_reports.h"
#include "network/api_test_support.h"
#include "report_support.h"
#include "vpn/network_diagnosis.h"
#include "vrel_async/clock.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using vrel::async::ManualClock;
using vrel::async::ScopedClock;

// Two IP-lookup services on one loopback server, "/json" and "/geoip", asked
// by host name.
class LookupServices {
public:
    // Starts the server and builds both service URLs from its port. started records whether the
    // server came up, and each test asserts it before use.
    LookupServices()
    {
        started = server.start();
        first = url(QStringLiteral("/json"));
        second = url(QStringLiteral("/geoip"));
    }
    QString url(const QString &path) const
    {
        // localhost is a host name, not an address, so requests (including those through a SOCKS
        // proxy) carry a name that must be resolved.
        return QStringLiteral("https://localhost:") + QString::number(server.port()) + path;
    }
    // Request paths in the order they arrived, so a test can check which services were asked and
    // in what order.
    std::vector<QString> paths() const
    {
        std::vector<QString> out;
        for (const FakeRequest &request : server.requests())
            out.push_back(request.path);
        return out;
    }

    FakeHttpsServer server;
    bool started = false;
    QString first;
    QString second;
};

// A SOCKS5 server that takes the greeting and the connect request, notes the
// requested address and refuses it.
class RefusingSocks5 : public QTcpServer {
public:
    // host and port are filled only for address type 3, a domain name. For other types only the
    // type is kept.
    struct Request {
        int addressType = 0;
        QByteArray host;
        int port = 0;
    };

    // Each accepted socket gets its own buffer and greeted flag. The readyRead handler shares them
    // between its calls, so partial reads add up.
    RefusingSocks5()
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *peer = nextPendingConnection()) {
                // Counts accepted connections, so a test can show that no proxied request was even
                // attempted.
                ++connections;
                auto buffer = std::make_shared<QByteArray>();
                auto greeted = std::make_shared<bool>(false);
                connect(peer, &QTcpSocket::readyRead, peer, [this, peer, buffer, greeted] {
                    *buffer += peer->readAll();
                    // A SOCKS5 greeting is the version, a method count and that many methods.
                    // After at least 3 bytes arrive, 2 + count bytes are dropped, for example 05
                    // 01 00 becomes empty, and version 5 with method 0 (no authentication) is sent
                    // back.
                    if (!*greeted && buffer->size() >= 3) {
                        *greeted = true;
                        buffer->remove(0, 2 + static_cast<unsigned char>(buffer->at(1)));
                        peer->write(QByteArray("\x05\x00", 2));
                    }
                    // The connect request is version, command, reserved and address type. Type 3
                    // is followed by a length byte at index 4, the name, and a big-endian port.
                    // For "localhost" (9 bytes) it needs 5 + 9 + 2 = 16 bytes, with the port at 14
                    // and 15.
                    if (*greeted && buffer->size() >= 5 && buffer->at(3) == 3) {
                        const int length = static_cast<unsigned char>(buffer->at(4));
                        // Returns until the name and port have fully arrived; the next readyRead
                        // adds the rest to the buffer.
                        if (buffer->size() < 5 + length + 2)
                            return;
                        const auto high = static_cast<unsigned char>(buffer->at(5 + length));
                        const auto low = static_cast<unsigned char>(buffer->at(6 + length));
                        requests.push_back({3, buffer->mid(5, length), high * 256 + low});
                    } else if (*greeted && buffer->size() >= 4) {
                        requests.push_back({buffer->at(3), {}, 0});
                    } else {
                        return;
                    }
                    // Connection refused.
                    peer->write(QByteArray("\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10));
                    // Closes after the refusal. The disconnected connection then deletes the
                    // socket.
                    peer->disconnectFromHost();
                });
                connect(peer, &QTcpSocket::disconnected, peer, &QObject::deleteLater);
            }
        });
    }

    int connections = 0;
    std::vector<Request> requests;
};

// Any status can be given, so a body can be paired with an error code.
FakeReply jsonReply(const char *body, int status = 200)
{
    return FakeReply::json(QByteArray(body), status);
}

// A successful result with a fixed address and the given delay. provider and raw stay unset, which
// toString prints as null.
NetResult succeeded(qint64 ms)
{
    NetResult result;
    result.success = true;
    result.delayMs = ms;
    result.ip = QStringLiteral("203.0.113.5");
    return result;
}

// The first service's reply changes from case to case, and the second service always answers
// 198.51.100.7. An ip in an object stands even with status 503, and a numeric ip is kept as its
// digits. Any other first reply sends the check on to the second service.
TEST(ExitChecks, ServicesAreAskedInTurn)
{
    ScopedMemoryStore store;
    LookupServices lookups;
    ASSERT_TRUE(lookups.started);
    struct Case {
        const char *name;
        FakeReply firstReply;
        bool firstUsed; // the first service's answer stands
        QString ip;
    };
    // A list body that arrives after 150 ms. The second service answers the check, so the reported
    // delay stays below 150. That shows only the answering service's own attempt is timed.
    FakeReply stalledFirst = jsonReply(R"([])");
    stalledFirst.delayMs = 150;
    const Case cases[] = {
        {"an object with an ip", jsonReply(R"({"ip":"203.0.113.1","city":"X"})"), true, "203.0.113.1"},
        {"an error status with an ip", jsonReply(R"({"ip":"203.0.113.2"})", 503), true, "203.0.113.2"},
        {"a numeric ip", jsonReply(R"({"ip":2130706433})"), true, "2130706433"},
        {"a list", stalledFirst, false, "198.51.100.7"},
        {"no ip", jsonReply(R"({"country":"X"})"), false, "198.51.100.7"},
        {"an empty ip", jsonReply(R"({"ip":""})"), false, "198.51.100.7"},
        {"a null ip", jsonReply(R"({"ip":null})"), false, "198.51.100.7"},
        {"not JSON", FakeReply::json("<html>busy</html>", 502), false, "198.51.100.7"},
    };
    lookups.server.on(QStringLiteral("/geoip"),
                      [](const FakeRequest &) { return jsonReply(R"({"ip":"198.51.100.7","asn":"AS64500"})"); });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A copy for the handler to capture, so the handler does not depend on the loop variable.
        const FakeReply reply = c.firstReply;
        lookups.server.on(QStringLiteral("/json"), [reply](const FakeRequest &) { return reply; });
        lookups.server.clearRequests();
        const NetResult result = runSync(NetworkDiagnosis().checkDirectDomainWithProviders(
            {IpCheckProvider{lookups.first}, IpCheckProvider{lookups.second}}));
        EXPECT_TRUE(result.success);
        EXPECT_EQ(result.ip, c.ip);
        EXPECT_EQ(result.provider, c.firstUsed ? lookups.first : lookups.second);
        EXPECT_EQ(result.error, std::nullopt);
        ASSERT_TRUE(result.raw.has_value());
        // raw holds the parsed body of the service whose answer stood, so its ip is not null.
        EXPECT_EQ(result.raw->value("ip", Json()).is_null(), false);
        EXPECT_EQ(lookups.paths().size(), c.firstUsed ? 1u : 2u);
        // The time of the answering service's own attempt only.
        if (c.firstReply.delayMs > 0) {
            EXPECT_LT(result.delayMs, c.firstReply.delayMs);
        }
    }
}

// Every service fails. The error reported is the last service's, and delayMs, ip, provider and raw
// all stay empty.
TEST(ExitChecks, FailuresKeepTheLastServicesError)
{
    ScopedMemoryStore store;
    LookupServices lookups;
    ASSERT_TRUE(lookups.started);
    lookups.server.on(QStringLiteral("/json"), [](const FakeRequest &) { return jsonReply(R"([1])"); });
    lookups.server.on(QStringLiteral("/geoip"), [](const FakeRequest &) { return jsonReply(R"({"ip":""})"); });
    const IpCheckProvider first{lookups.first};
    const IpCheckProvider second{lookups.second};
    // A service nobody answers at.
    const quint16 closed = freeLoopbackPort();
    const IpCheckProvider refusing{QStringLiteral("https://localhost:") + QString::number(closed) +
                                   QStringLiteral("/json")};
    // The .invalid top-level domain is reserved and never resolves.
    const IpCheckProvider unknownHost{QStringLiteral("https://lookup.vrel.invalid/json")};

    struct Case {
        const char *name;
        std::vector<IpCheckProvider> providers;
        // Without an expected text, the test checks only that the error is set and differs from
        // kNotObject. This shows that the refused last service replaced the first service's error.
        std::optional<QString> error; // none: only that it is set
        std::vector<QString> asked;
    };
    // A [1] body gives kNotObject and an empty ip gives kNoIp, so the order of the services
    // decides which error is reported. With no services nothing is asked and kNoProvider is
    // reported. Only the services actually reached appear among the paths.
    const Case cases[] = {
        {"both answer badly", {first, second}, NetworkDiagnosis::kNoIp, {"/json", "/geoip"}},
        {"the other order", {second, first}, NetworkDiagnosis::kNotObject, {"/geoip", "/json"}},
        {"no services", {}, NetworkDiagnosis::kNoProvider, {}},
        {"a refused connection last", {first, refusing}, std::nullopt, {"/json"}},
        {"a name that does not resolve", {unknownHost}, QStringLiteral("Failed host lookup: lookup.vrel.invalid"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        lookups.server.clearRequests();
        LogCapture log;
        const NetResult result = runSync(NetworkDiagnosis().checkDirectDomainWithProviders(c.providers));
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.delayMs, 0);
        EXPECT_TRUE(result.ip.isEmpty());
        EXPECT_EQ(result.provider, std::nullopt);
        EXPECT_EQ(result.raw, std::nullopt);
        ASSERT_TRUE(result.error.has_value());
        if (c.error)
            EXPECT_EQ(*result.error, *c.error);
        else
            EXPECT_NE(*result.error, NetworkDiagnosis::kNotObject);
        EXPECT_EQ(lookups.paths(), c.asked);
        // The line saying the check will try the next service is logged for the last service too,
        // exactly once.
        if (!c.providers.empty()) {
            EXPECT_EQ(log.count(QStringLiteral("[NetworkDiagnosis] ") + c.providers.back().url +
                                QStringLiteral(" 检测失败，尝试下一个平台：")),
                      1);
        }
    }
}

// Covers all eight combinations of the direct result, the proxied result and whether a boost is
// connected. connected changes the outcome only when the proxied side failed, where it decides
// whether the accelerator is blamed.
TEST(ExitChecks, Verdicts)
{
    struct Case {
        bool direct;
        bool proxy;
        bool connected;
        QString conclusion;
        QString suggest;
    };
    // The delays in this text are the 35 and 120 given to succeeded below, so both successes are
    // reported with their times.
    const QString allWell = QStringLiteral("直连域名(35ms)；加速(120ms)");
    const Case cases[] = {
        {false, false, true, "❌ 本地网络异常 → 🚫 加速器故障", "切换WiFi/5G或重启路由器"},
        // The boost is off: the accelerator is not blamed.
        {false, false, false, "❌ 本地网络异常 → \u26a0\ufe0f 加速器未连接", "切换WiFi/5G或重启路由器"},
        {true, false, true, "✅ 本地正常 → 🚫 加速器故障", "请切换线路或检查节点"},
        {true, false, false, "✅ 本地正常 → \u26a0\ufe0f 加速器未连接", "请先启动加速器再进行诊断"},
        {false, true, true, "\u26a0\ufe0f 本地网络差 → ✅ 加速器正常", "您本地网络慢，加速器已生效"},
        {false, true, false, "\u26a0\ufe0f 本地网络差 → ✅ 加速器正常", "您本地网络慢，加速器已生效"},
        {true, true, true, "✅ 全部正常", allWell},
        {true, true, false, "✅ 全部正常", allWell},
    };
    for (const Case &c : cases) {
        // The failure messages are arbitrary; only success or failure matters to the verdict.
        const NetResult direct = c.direct ? succeeded(35) : NetResult::failure(QStringLiteral("x"));
        const NetResult proxy = c.proxy ? succeeded(120) : NetResult::failure(QStringLiteral("y"));
        // result returns the conclusion and the suggestion as a pair.
        const auto [conclusion, suggest] = NetworkDiagnosis::result(direct, proxy, c.connected);
        EXPECT_EQ(conclusion, c.conclusion) << c.direct << c.proxy << c.connected;
        EXPECT_EQ(suggest, c.suggest) << c.direct << c.proxy << c.connected;
    }
    EXPECT_EQ(
        succeeded(35).toString(),
        QStringLiteral("NetResult=(success=true, delayMs=35, ip=203.0.113.5, provider=null, raw=null，error=null)"));
}

// With no home screen or with the boost off, the proxied side is skipped with kSkipped and no
// SOCKS connection is made. The direct side still succeeds with 127.0.0.1.
TEST(ExitChecks, NoProxiedRequestWithoutAConnectedBoost)
{
    ScopedMemoryStore store;
    LookupServices lookups;
    ASSERT_TRUE(lookups.started);
    FakeReports::serveIpLookup(lookups.server, QStringLiteral("/json"));
    // Points the services used by startDiagnose at the loopback server for this test.
    ScopedLookupSettings settings(lookups.first, lookups.second);
    RefusingSocks5 socks;
    ASSERT_TRUE(socks.isListening());

    struct Case {
        const char *name;
        std::optional<bool> boost; // none: no home screen
    };
    for (const Case &c : {Case{"no home screen", std::nullopt}, Case{"the boost is off", false}}) {
        SCOPED_TRACE(c.name);
        // Left empty in the "no home screen" case, so no boost state exists at all.
        std::optional<ScopedBoost> boost;
        if (c.boost)
            boost.emplace(*c.boost);
        const NetDiagnosisResult diagnosis = runSync(NetworkDiagnosis().startDiagnose(socks.serverPort()));
        EXPECT_FALSE(diagnosis.isConnected);
        EXPECT_TRUE(diagnosis.directDomain.success);
        EXPECT_EQ(diagnosis.directDomain.ip, QStringLiteral("127.0.0.1"));
        EXPECT_FALSE(diagnosis.proxy.success);
        EXPECT_EQ(diagnosis.proxy.error, NetworkDiagnosis::kSkipped);
        EXPECT_EQ(diagnosis.conclusion, QStringLiteral("✅ 本地正常 → \u26a0\ufe0f 加速器未连接"));
        EXPECT_EQ(socks.connections, 0);
    }
}

// With a boost connected, the check goes through the SOCKS port and asks by name: address type 3,
// "localhost" and the lookup server's port. The proxy refuses, so the lookup server gets no
// request and an exception line is logged.
TEST(ExitChecks, ProxiedCheckAsksTheInboundOfTheGivenPortByHostName)
{
    ScopedMemoryStore store;
    ScopedBoost boost{true};
    LookupServices lookups;
    ASSERT_TRUE(lookups.started);
    RefusingSocks5 socks;
    ASSERT_TRUE(socks.isListening());
    LogCapture log;

    const NetResult result =
        runSync(NetworkDiagnosis().checkSocks5WithProviders({IpCheckProvider{lookups.first}}, socks.serverPort()));
    EXPECT_FALSE(result.success);
    ASSERT_EQ(socks.requests.size(), 1u);
    EXPECT_EQ(socks.requests[0].addressType, 3);
    EXPECT_EQ(socks.requests[0].host, "localhost");
    EXPECT_EQ(socks.requests[0].port, lookups.server.port());
    EXPECT_TRUE(lookups.server.requests().empty());
    EXPECT_TRUE(log.hasStartingWith(QStringLiteral("[NetworkDiagnosis] checkSocks5 代理检测异常: ")));
}

// The held reply never arrives. One ms before kStepLimit the check is still open; at the limit it
// fails with an error naming the timeout and 15000 ms.
TEST(ExitChecks, AStalledServiceRunsIntoTheStepLimit)
{
    ScopedMemoryStore store;
    LookupServices lookups;
    ASSERT_TRUE(lookups.started);
    FakeReply held;
    held.hold = true;
    lookups.server.on(QStringLiteral("/json"), [held](const FakeRequest &) { return held; });
    ManualClock clock;
    ScopedClock useClock(clock);

    Pending<NetResult> check(NetworkDiagnosis().checkDirectDomainWithProviders({IpCheckProvider{lookups.first}}));
    // Waits until the request has reached the server, so that the request is already under way
    // when the manual clock starts moving.
    ASSERT_TRUE(waitUntil([&] { return !lookups.server.requests().empty(); }));
    // Processes events for a while to show that only the clock, not the passing of real time, can
    // end the step.
    spin(20);
    EXPECT_FALSE(check.done());
    clock.advance(NetworkDiagnosis::kStepLimit - std::chrono::milliseconds(1));
    spin(20);
    EXPECT_FALSE(check.done());
    clock.advance(std::chrono::milliseconds(1));
    const NetResult result = waitFor(check);
    EXPECT_FALSE(result.success);
    ASSERT_TRUE(result.error.has_value());
    EXPECT_TRUE(result.error->contains(QStringLiteral("Timeout"))) << result.error->toStdString();
    EXPECT_TRUE(result.error->contains(QStringLiteral("15000 ms"))) << result.error->toStdString();
}

TEST(ExitChecks, BothSidesThroughARealCore)
{
    // Skipped where the core is absent.
    if (!V2raySocks::installed())
        GTEST_SKIP() << "v2ray is not installed";
    ScopedMemoryStore store;
    ScopedBoost boost{true};
    LookupServices lookups;
    ASSERT_TRUE(lookups.started);
    // The first service fails, the second answers the caller's address.
    lookups.server.on(QStringLiteral("/json"), [](const FakeRequest &) { return jsonReply(R"({})"); });
    FakeReports::serveIpLookup(lookups.server, QStringLiteral("/geoip"));
    ScopedLookupSettings settings(lookups.first, lookups.second);
    V2raySocks core;
    ASSERT_TRUE(core.start()) << core.output().toStdString();

    // Both sides succeed and see 127.0.0.1. The proxied side goes through the core's SOCKS inbound
    // on core.port.
    const NetDiagnosisResult diagnosis = runSync(NetworkDiagnosis().startDiagnose(core.port));
    EXPECT_TRUE(diagnosis.isConnected);
    for (const NetResult *side : {&diagnosis.directDomain, &diagnosis.proxy}) {
        EXPECT_TRUE(side->success) << side->toString().toStdString();
        EXPECT_EQ(side->ip, QStringLiteral("127.0.0.1"));
        EXPECT_EQ(side->provider, lookups.second);
        ASSERT_TRUE(side->raw.has_value());
        EXPECT_EQ(side->raw->value("org", std::string()), "Vrel fake lookup");
    }
    EXPECT_EQ(diagnosis.conclusion, QStringLiteral("✅ 全部正常"));
    EXPECT_TRUE(diagnosis.suggest.startsWith(QStringLiteral("直连域名(")));
    // Four requests: each side asked both services; the core saw the proxied
    // ones by host name (one kept-alive connection serves both).
    EXPECT_EQ(lookups.server.requests().size(), 4u);
    // The core may write its access log after the request, so the file is read again on each poll.
    // An entry for localhost and the server's port, routed direct, shows that the host name
    // reached the core.
    QByteArray accessLog;
    EXPECT_TRUE(waitUntil([&] {
        QFile file(core.accessLog());
        accessLog = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        return accessLog.contains(QByteArray("accepted tcp:localhost:") + QByteArray::number(lookups.server.port()) +
                                  QByteArray(" [direct]"));
    })) << accessLog.toStdString();
}

} // namespace
