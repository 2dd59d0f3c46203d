// The client network check: the node targets, the decision list, a run with
// its exit-check cap on the manual clock, the readable report, a whole run
// against loopback targets, and the check's screen (its controller and the
// page drawn offscreen).

#include "common/toast_utils.h"
#include "page_views.h"
#include "pages/net_check/client_network_diagnostics.h"
#include "pages/net_check/manual_network_check_controller.h"
#include "support/async_support.h"
#include "support/seam_fakes.h"
#include "support/test_settings.h"
#include "utils/app_settings.h"
#include "vpn/connectivity_source.h"
#include "vrel_async/clock.h"
#include "vrel_async/completion.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using C = ClientNetworkDiagnostics;
using vrel::async::Completion;

namespace {

RouteInfo line(qint64 id, const char *name, const char *ip, const char *port)
{
    RouteInfo route;
    route.id = id;
    if (name != nullptr)
        route.name = QString::fromUtf8(name);
    route.ip = QString::fromLatin1(ip);
    route.port = QString::fromLatin1(port);
    return route;
}

LatencyResult latency(std::vector<qint64> attempts)
{
    return LatencyResult::fromAttempts(attempts);
}

const LatencyResult kGood = latency({20, 22, 21, 20, 21});

NodeLatencyReport node(const char *name, bool selected, LatencyResult result)
{
    return NodeLatencyReport{
        DiagnosisNodeTarget{QString(), QString::fromUtf8(name), QStringLiteral("10.0.0.1"), 443, selected}, result};
}

DnsResolutionResult dns(qint64 delay)
{
    if (delay < 0)
        return DnsResolutionResult{QStringLiteral("x.test"), false, -1, {}, QStringLiteral("Host not found")};
    return DnsResolutionResult{QStringLiteral("x.test"), true, delay, {QStringLiteral("10.0.0.9")}, std::nullopt};
}

NetResult netResult(bool success, qint64 delay, const char *ip = "", std::optional<QString> error = std::nullopt)
{
    NetResult result;
    result.success = success;
    result.delayMs = delay;
    result.ip = QString::fromLatin1(ip);
    result.error = error;
    return result;
}

NetDiagnosisResult exits(NetResult direct, NetResult proxy)
{
    NetDiagnosisResult result;
    result.isConnected = true;
    result.directDomain = std::move(direct);
    result.proxy = std::move(proxy);
    return result;
}

} // namespace

// Each case feeds _buildNodeTargets a connection flag and Surroundings callbacks, and the expected
// lists show the order of the result. The live node comes first when connected and on another
// address. Then comes the selected line, then the line list without duplicate address and port
// pairs and without bad ports, cut to three targets. One fallback target is used when nothing is
// left.
TEST(NetCheckTargets, BuildNodeTargets)
{
    struct Case {
        const char *name;
        bool connected;
        RouteInfo selected;
        std::vector<RouteInfo> lines;
        std::optional<LiveNode::Record> live;
        std::vector<DiagnosisNodeTarget> expected;
    };
    // Target ids are the decimal line ids, and ports are parsed from the line's port string, so
    // "8443" becomes 8443.
    const RouteInfo tokyo = line(1, "东京", "10.0.0.1", "443");
    const RouteInfo osaka = line(2, "大阪", "10.0.0.2", "8443");
    const RouteInfo seoul = line(3, "首尔", "10.0.0.3", "443");
    const RouteInfo paris = line(4, nullptr, "10.0.0.4", "443");
    const DiagnosisNodeTarget tokyoSelected{"1", "东京", "10.0.0.1", 443, true};
    const DiagnosisNodeTarget osakaOther{"2", "大阪", "10.0.0.2", 8443, false};
    const DiagnosisNodeTarget seoulOther{"3", "首尔", "10.0.0.3", 443, false};
    const Case cases[] = {
        {"nothing at all: the fallback test node",
         false,
         {},
         {},
         std::nullopt,
         {{"fallback", "默认测试节点", "203.0.113.99", 443, true}}},
        {"the selected line first, then the list without it, three at most",
         false,
         tokyo,
         {osaka, tokyo, seoul, paris},
         std::nullopt,
         {tokyoSelected, osakaOther, seoulOther}},
        {"the list's copy of the selected line is marked selected",
         false,
         {},
         {osaka, tokyo},
         std::nullopt,
         {osakaOther, {"1", "东京", "10.0.0.1", 443, false}}},
        {"two lines on one address and port give one target",
         false,
         {},
         {tokyo, line(9, "东京2", "10.0.0.1", "443")},
         std::nullopt,
         {{"1", "东京", "10.0.0.1", 443, false}}},
        {"a line without a usable port is skipped; a nameless one is numbered",
         false,
         {},
         {line(5, "坏", "10.0.0.5", "abc"), line(6, "零", "10.0.0.6", "0"), paris},
         std::nullopt,
         {{"4", "线路1", "10.0.0.4", 443, false}}},
        {"connected to another node: it comes first and the list is cut to three",
         true,
         tokyo,
         {osaka, seoul},
         LiveNode::Record{"n-7", "10.9.9.9", 20001, 0},
         {{"n-7", "当前连接节点", "10.9.9.9", 20001, true}, tokyoSelected, osakaOther}},
        {"connected to the selected line's node: no extra target",
         true,
         tokyo,
         {},
         LiveNode::Record{"", "10.0.0.1", 443, 0},
         {tokyoSelected}},
        {"a live node without an id",
         true,
         {},
         {},
         LiveNode::Record{"", "10.9.9.9", 20001, 0},
         {{"current-node", "当前连接节点", "10.9.9.9", 20001, true}}},
        {"not connected: the live record is not read",
         false,
         {},
         {},
         LiveNode::Record{"n-7", "10.9.9.9", 20001, 0},
         {{"fallback", "默认测试节点", "203.0.113.99", 443, true}}},
    };
    // The lambdas capture the case by reference, which holds because each call to
    // _buildNodeTargets finishes inside this iteration; connected is passed as an argument, so
    // Surroundings.connected is left unset here.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        C::Surroundings surroundings;
        surroundings.selectedLine = [&c] { return c.selected; };
        surroundings.lines = [&c] { return c.lines; };
        surroundings.liveNode = [&c] { return c.live; };
        surroundings.fallbackNode = [] { return QStringLiteral("203.0.113.99"); };
        // Whole vectors are compared, so order, ids, names and the selected flag must all match.
        EXPECT_EQ(C::_buildNodeTargets(c.connected, surroundings), c.expected);
    }
}

// Each case gives inputs that would also satisfy later rules, so the expected verdict shows which
// rule is checked first; the number in a case name is that rule's place in the order.
TEST(NetCheckDecisions, TheFirstMatchingRuleWins)
{
    // lossy has four of five attempts answered, giving 20% loss; slowLocal is 300 ms with 0
    // jitter; dead loses all five; badNode averages 1295 / 5 = 259 ms and is graded 一般.
    const LatencyResult lossy = latency({40, 42, 38, 41, -1});
    const LatencyResult slowLocal = latency({300, 300, 300, 300, 300});
    const LatencyResult dead = latency({-1, -1, -1, -1, -1});
    const LatencyResult badNode = latency({260, 255, 250, 270, 260});
    // Five quick successful lookups, so the DNS rule never fires in the cases that use them.
    const std::vector<DnsResolutionResult> fineDns{dns(20), dns(30), dns(40), dns(50), dns(60)};
    const std::vector<NodeLatencyReport> fineNodes{node("东京", true, kGood)};

    struct Case {
        const char *name;
        LatencyResult local;
        std::vector<DnsResolutionResult> dnsResults;
        bool connected;
        std::vector<NodeLatencyReport> nodes;
        std::optional<NetDiagnosisResult> exit;
        QString conclusion;
        QStringList evidence;
    };
    const Case cases[] = {
        {"1: local loss of 20 wins over everything else",
         lossy,
         {dns(-1), dns(-1), dns(-1)},
         true,
         {node("东京", true, dead)},
         exits(netResult(true, 10), netResult(false, 0)),
         "更可能是用户本地网络异常",
         {"本地公共网络探测不可用或丢包 20%"}},
        {"1: nothing answered locally",
         dead,
         fineDns,
         false,
         fineNodes,
         std::nullopt,
         "更可能是用户本地网络异常",
         {"本地公共网络探测不可用或丢包 100%"}},
        {"2: a slow local network",
         slowLocal,
         fineDns,
         false,
         fineNodes,
         std::nullopt,
         "更可能是用户本地网络不稳定",
         {"本地公共网络延迟 300ms，抖动 0ms"}},
        {"3: three slow lookups (3001 ms)",
         kGood,
         {dns(3001), dns(3001), dns(3001), dns(10)},
         true,
         fineNodes,
         std::nullopt,
         "更可能是本地 DNS 或运营商解析异常",
         {"DNS 异常数量 0，DNS 慢响应数量 3"}},
        {"3: lookups of exactly 3000 ms are not slow",
         kGood,
         {dns(3000), dns(3000), dns(3000)},
         false,
         fineNodes,
         std::nullopt,
         "未开启加速，客户端侧未发现明显本地网络异常",
         {"当前未开启加速，仅检测本地网络、DNS 和候选线路入口"}},
        {"4: not connected, even with every node bad",
         kGood,
         fineDns,
         false,
         {node("东京", true, dead), node("大阪", false, dead)},
         std::nullopt,
         "未开启加速，客户端侧未发现明显本地网络异常",
         {"当前未开启加速，仅检测本地网络、DNS 和候选线路入口"}},
        {"5: a bad current node and a good alternative",
         kGood,
         fineDns,
         true,
         {node("东京", true, badNode), node("大阪", false, dead), node("首尔", false, kGood)},
         std::nullopt,
         "更可能是当前线路或到当前线路的路径异常",
         {"当前节点 东京 质量=一般, 延迟=259ms, 丢包=0%", "候选节点 首尔 质量=良好, 延迟=20ms, 丢包=0%"}},
        {"6: every node bad, no alternative",
         kGood,
         fineDns,
         true,
         {node("东京", true, badNode), node("大阪", false, dead)},
         std::nullopt,
         "更可能是用户到加速入口的运营商路径异常",
         {"所有候选节点都表现较差，当前节点延迟=259ms，丢包=0%"}},
        {"7: the direct check succeeded, the proxied one failed",
         kGood,
         fineDns,
         true,
         fineNodes,
         exits(netResult(true, 100, "1.2.3.4"), netResult(false, 0, "", QStringLiteral("SOCKS refused"))),
         "更可能是本机代理/隧道或当前加速线路异常",
         {"直连出口检测成功，但加速出口检测失败：SOCKS refused"}},
        {"7: without an error text",
         kGood,
         fineDns,
         true,
         fineNodes,
         exits(netResult(true, 100, "1.2.3.4"), netResult(false, 0)),
         "更可能是本机代理/隧道或当前加速线路异常",
         {"直连出口检测成功，但加速出口检测失败：unknown"}},
        {"8: proxied far slower than direct and above 1500 ms",
         kGood,
         fineDns,
         true,
         fineNodes,
         exits(netResult(true, 500), netResult(true, 1501)),
         "更可能是加速出口或目标方向慢",
         {"加速出口耗时 1501ms，明显高于直连 500ms"}},
        {"8 needs more than three times the direct time",
         kGood,
         fineDns,
         true,
         fineNodes,
         exits(netResult(true, 600), netResult(true, 1800)),
         "客户端侧未发现明显网络异常",
         {"本地网络、DNS、节点入口和出口检测未发现明显异常"}},
        {"a timed-out exit result never triggers 7 or 8",
         kGood,
         fineDns,
         true,
         fineNodes,
         C::exitTimeoutResult(),
         "客户端侧未发现明显网络异常",
         {"本地网络、DNS、节点入口和出口检测未发现明显异常"}},
    };
    // Only conclusion and evidence are compared exactly; the suggestion is checked only for being
    // non-empty, apart from the rule 5 check after the loop.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DiagnosisVerdict verdict = C::_analyze(c.dnsResults, c.exit, c.connected, c.local, c.nodes);
        EXPECT_EQ(verdict.conclusion, c.conclusion);
        EXPECT_EQ(verdict.evidence, c.evidence);
        EXPECT_FALSE(verdict.suggest.isEmpty());
    }
    // Rule 5 names the alternative in its suggestion.
    EXPECT_EQ(
        C::_analyze(fineDns, std::nullopt, true, kGood, {node("东京", true, dead), node("首尔", false, kGood)}).suggest,
        "建议自动切换到 首尔");
}

namespace {

// A run's measurements, each answered when the test says (or at once).
struct ScriptedMeasurements {
    // exitAnswer is shared so the test can complete the exit checks whenever it chooses, including
    // after the run has already given up on them.
    std::shared_ptr<Completion<NetDiagnosisResult>> exitAnswer = Completion<NetDiagnosisResult>::create();
    // started records each measurement in the order the run starts it, and tcpTargets records
    // every host and port the run probes.
    QStringList started;
    std::vector<std::pair<QString, int>> tcpTargets;

    // Every measurement logs its start and answers at once, except exitChecks, which waits on
    // exitAnswer until the test completes it.
    C::Measurements measurements()
    {
        C::Measurements m;
        m.networkType = [this]() -> QCoro::Task<QString> {
            started << "type";
            co_return QStringLiteral("有线网络");
        };
        m.localLatency = [this]() -> QCoro::Task<LatencyResult> {
            started << "local";
            co_return kGood;
        };
        m.dns = [this]() -> QCoro::Task<std::vector<DnsResolutionResult>> {
            started << "dns";
            co_return std::vector<DnsResolutionResult>{dns(12)};
        };
        m.tcpLatency = [this](QString host, int port) -> QCoro::Task<LatencyResult> {
            started << "tcp";
            tcpTargets.emplace_back(host, port);
            co_return kGood;
        };
        m.exitChecks = [this]() -> QCoro::Task<NetDiagnosisResult> {
            started << "exit";
            // The shared pointer is copied into the coroutine frame, so the completion being
            // awaited stays alive even if exitAnswer is later replaced.
            auto answer = exitAnswer;
            co_return co_await answer->wait();
        };
        return m;
    }
};

// The line list is empty and there is no live node, so the node targets are just the selected
// line, or the fallback address when no line is selected.
C::Surroundings surroundingsOf(bool connected, RouteInfo selected)
{
    C::Surroundings s;
    s.connected = [connected] { return connected; };
    s.selectedLine = [selected] { return selected; };
    s.lines = [] { return std::vector<RouteInfo>(); };
    s.liveNode = []() -> std::optional<LiveNode::Record> { return std::nullopt; };
    s.fallbackNode = [] { return QStringLiteral("203.0.113.99"); };
    return s;
}

} // namespace

// ScopedClock makes the manual clock the one the run's timers use, so the 20-second exit-check cap
// only passes when the test advances time.
TEST(NetCheckRun, TheExitChecksAreCutOffAfterTwentySeconds)
{
    vrel::async::ManualClock clock;
    vrel::async::ScopedClock useClock{clock};
    ScriptedMeasurements scripted;
    Pending<ClientNetworkDiagnosisReport> run(
        C::run(surroundingsOf(true, line(1, "东京", "10.0.0.1", "443")), scripted.measurements()));
    settle();
    EXPECT_EQ(scripted.started, (QStringList{"type", "local", "dns", "tcp", "exit"}));
    EXPECT_EQ(scripted.tcpTargets, (std::vector<std::pair<QString, int>>{{"10.0.0.1", 443}}));

    // At 19999 ms the cap has not yet expired; the extra 1 ms reaches 20000 ms, and the run
    // finishes with the timeout result in place of the exit answer.
    clock.advance(19999ms);
    settle();
    EXPECT_FALSE(run.done());
    clock.advance(1ms);
    settle();
    ASSERT_TRUE(run.done());
    const ClientNetworkDiagnosisReport report = run.value();
    // A timeout still yields a filled exitDiagnosis, and as the decision cases show, it does not
    // trigger rules 7 or 8, so the overall conclusion is the no-fault one.
    ASSERT_TRUE(report.exitDiagnosis);
    EXPECT_EQ(report.exitDiagnosis->conclusion, "出口检测超时");
    EXPECT_EQ(report.exitDiagnosis->suggest, "当前出口检测服务响应较慢，可稍后重试");
    EXPECT_EQ(report.exitDiagnosis->directDomain.error, "出口检测超过 20 秒未返回");
    EXPECT_EQ(report.exitDiagnosis->proxy.delayMs, 0);
    EXPECT_EQ(report.conclusion, "客户端侧未发现明显网络异常");

    // The late answer changes nothing.
    scripted.exitAnswer->complete(exits(netResult(true, 10), netResult(false, 0)));
    settle();
    EXPECT_EQ(run.value().exitDiagnosis->conclusion, "出口检测超时");
}

TEST(NetCheckRun, NotConnectedSkipsTheExitChecks)
{
    ScriptedMeasurements scripted;
    // When not connected, the selected line is empty and there are no lines, so the only TCP
    // target is the fallback address on port 443, and the exit step never starts.
    const ClientNetworkDiagnosisReport report = runSync(C::run(surroundingsOf(false, {}), scripted.measurements()));
    EXPECT_FALSE(scripted.started.contains("exit"));
    EXPECT_FALSE(report.exitDiagnosis);
    EXPECT_EQ(scripted.tcpTargets, (std::vector<std::pair<QString, int>>{{"203.0.113.99", 443}}));
    EXPECT_EQ(report.conclusion, "未开启加速，客户端侧未发现明显本地网络异常");

    // An error outside the measurements ends the run with it.
    C::Surroundings broken = surroundingsOf(false, {});
    // A throw from a Surroundings callback is not caught as a measurement failure; it propagates
    // out of run, and runSync rethrows it.
    broken.lines = []() -> std::vector<RouteInfo> { throw std::runtime_error("line list unreadable"); };
    EXPECT_THROW(runSync(C::run(broken, scripted.measurements())), std::runtime_error);
}

namespace {

// 2026-12-16 09:30:05.123456 local time.
qint64 createdAt()
{
    // The time is built in local time with 123 ms, and 456 µs is added after converting to
    // microseconds, so the log's time line shows the same wall time with the six-digit fraction
    // .123456.
    const QDateTime local(QDate(2026, 12, 16), QTime(9, 30, 5, 123));
    return local.toMSecsSinceEpoch() * 1000 + 456;
}

} // namespace

TEST(NetCheckReport, ReadableLog)
{
    // This report is not connected, has no node reports, no exit result and no evidence, so the
    // log prints the empty-node line and the skipped-exit line, and has no evidence section.
    ClientNetworkDiagnosisReport unconnected;
    unconnected.createdAtMicros = createdAt();
    unconnected.networkType = QStringLiteral("WiFi");
    // Two failures among five attempts give 40% loss; min, max and average (40 ms) come from the
    // three answered attempts only, and the grade is 差.
    unconnected.localLatency = latency({30, -1, 50, -1, 40});
    // A successful lookup prints its delay, grade and every address in order; a failed one prints
    // 失败 with the error text in parentheses.
    unconnected.dnsResults = {DnsResolutionResult{"a.test", true, 12, {"10.0.0.1", "fd00::1"}, std::nullopt},
                              DnsResolutionResult{"b.test", false, -1, {}, QStringLiteral("Host not found")}};
    unconnected.conclusion = QStringLiteral("结论A");
    unconnected.suggest = QStringLiteral("建议A");
    EXPECT_EQ(unconnected.toReadableLog(), "------- 客户端链路诊断 -------\n"
                                           "时间：2026-12-16T09:30:05.123456\n"
                                           "网络类型：WiFi\n"
                                           "加速状态：未连接\n"
                                           "\n"
                                           "------- 本地网络 -------\n"
                                           "公共网络探测：avg: 40 ms, min: 30 ms, max: 50 ms, jitter: 15 ms, "
                                           "packetLoss: 40%, quality: 差\n"
                                           "\n"
                                           "------- DNS -------\n"
                                           "a.test: 12ms, 良好, 10.0.0.1, fd00::1\n"
                                           "b.test: 失败 (Host not found)\n"
                                           "\n"
                                           "------- 节点探测 -------\n"
                                           "没有可探测节点\n"
                                           "\n"
                                           "------- 出口检测 -------\n"
                                           "未开启加速，跳过出口检测\n"
                                           "\n"
                                           "------- 诊断结果 -------\n"
                                           "结论：结论A\n"
                                           "建议：建议A\n");

    // The copy keeps the time, type, local latency and verdict texts. Clearing the DNS results
    // leaves only the DNS heading followed by a blank line in the log.
    ClientNetworkDiagnosisReport connected = unconnected;
    connected.isConnected = true;
    connected.dnsResults.clear();
    // The selected node is labelled 当前线路 and the others 候选线路. A node with every attempt failed
    // prints -1 for each figure, 100% loss and 不可用.
    connected.nodeLatencies = {
        NodeLatencyReport{{"1", "东京", "10.0.0.1", 443, true}, latency({20, 20, 20, 20, 20})},
        NodeLatencyReport{{"2", "大阪", "10.0.0.2", 8443, false}, latency({-1, -1, -1, -1, -1})}};
    // A missing error on the direct result prints as "-", and the failed proxied result prints its
    // empty IP and its error text.
    connected.exitDiagnosis = exits(netResult(true, 120, "1.2.3.4"), netResult(false, 0, "", QStringLiteral("超时")));
    connected.evidence = {QStringLiteral("证据一"), QStringLiteral("证据二")};
    EXPECT_EQ(connected.toReadableLog(),
              "------- 客户端链路诊断 -------\n"
              "时间：2026-12-16T09:30:05.123456\n"
              "网络类型：WiFi\n"
              "加速状态：已连接\n"
              "\n"
              "------- 本地网络 -------\n"
              "公共网络探测：avg: 40 ms, min: 30 ms, max: 50 ms, jitter: 15 ms, packetLoss: 40%, quality: 差\n"
              "\n"
              "------- DNS -------\n"
              "\n"
              "------- 节点探测 -------\n"
              "东京(当前线路) 10.0.0.1:443 -> avg: 20 ms, min: 20 ms, max: 20 ms, jitter: 0 ms, packetLoss: 0%, "
              "quality: 良好\n"
              "大阪(候选线路) 10.0.0.2:8443 -> avg: -1 ms, min: -1 ms, max: -1 ms, jitter: -1 ms, packetLoss: "
              "100%, quality: 不可用\n"
              "\n"
              "------- 出口检测 -------\n"
              "直连：成功=true, IP=1.2.3.4, 延迟=120ms, 错误=-\n"
              "加速：成功=false, IP=, 延迟=0ms, 错误=超时\n"
              "\n"
              "------- 诊断结果 -------\n"
              "结论：结论A\n"
              "建议：建议A\n"
              "证据：\n"
              "- 证据一\n"
              "- 证据二\n");
    // selectedNode returns the node report whose target is flagged selected, here the first one.
    ASSERT_NE(connected.selectedNode(), nullptr);
    EXPECT_EQ(connected.selectedNode()->target.name, "东京");
}

// A whole run with the client's own measurements, against loopback: a
// listener stands for the public resolver and for the selected line, the test
// names are loopback names.
TEST(NetCheckRun, AgainstLoopbackTargets)
{
    // Both listeners bind to loopback on a free port (port 0), so TCP probes to them connect. The
    // settings file points the local probe at one listener and limits the DNS names to localhost.
    QTcpServer resolver;
    QTcpServer lineNode;
    ASSERT_TRUE(resolver.listen(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(lineNode.listen(QHostAddress::LocalHost, 0));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("settings.json"));
    ASSERT_TRUE(writeTestSettings(
        path, {{"speedTest.localTarget", QStringLiteral("127.0.0.1:%1").arg(resolver.serverPort()).toStdString()},
               {"speedTest.dnsNames", "localhost"}}));
    // Both settings and connectivity are registered for this scope only, so systemMeasurements
    // finds them through the registry. The wired connectivity source is what the report shows as
    // 有线网络.
    AppSettings settings;
    ASSERT_TRUE(settings.load(path));
    ScopedRegistration<AppSettings> useSettings{&settings};
    struct Wired final : ConnectivitySource {
        QCoro::Task<QStringList> connectivity() override { co_return QStringList{ConnectivitySource::kEthernet}; }
    } wired;
    ScopedRegistration<ConnectivitySource> connectivity{static_cast<ConnectivitySource *>(&wired)};

    // Timers run on the manual clock, but the name lookup runs in real time on another thread. The
    // loop therefore alternates a short real wait with 50 ms of manual time, for at most 400
    // steps, which is 20 s of manual time.
    vrel::async::ManualClock clock;
    vrel::async::ScopedClock useClock{clock};
    Pending<ClientNetworkDiagnosisReport> run(C::run(
        surroundingsOf(false, line(7, "本机线路", "127.0.0.1", QByteArray::number(lineNode.serverPort()).constData())),
        C::systemMeasurements(DependencyRegistry::instance().find<LiveNode>(),
                              DependencyRegistry::instance().find<NetworkDiagnosis>())));
    // The lookup runs on the resolver's thread: real time, bounded.
    for (int step = 0; step < 400 && !run.done(); ++step) {
        waitUntil([&] { return run.done(); }, 5);
        clock.advance(50ms);
    }
    ASSERT_TRUE(run.done());
    const ClientNetworkDiagnosisReport report = run.value();
    EXPECT_EQ(report.networkType, "有线网络");
    // Five answered probes each, both to the local target and to the line node, show the listeners
    // accepted every connection.
    EXPECT_EQ(report.localLatency.successCount, 5);
    ASSERT_EQ(report.dnsResults.size(), 1u);
    EXPECT_TRUE(report.dnsResults[0].success) << report.dnsResults[0].toString().toStdString();
    ASSERT_EQ(report.nodeLatencies.size(), 1u);
    EXPECT_EQ(report.nodeLatencies[0].latency.successCount, 5);
    EXPECT_EQ(report.conclusion, "未开启加速，客户端侧未发现明显本地网络异常");
    const QString text = report.toReadableLog();
    EXPECT_TRUE(
        text.contains(QStringLiteral("本机线路(当前线路) 127.0.0.1:") + QString::number(lineNode.serverPort())));
    EXPECT_TRUE(text.contains(QStringLiteral("localhost: ")));
    EXPECT_TRUE(text.contains(QStringLiteral("未开启加速，跳过出口检测")));
}

// _qualityColor maps each grade word to a colour, and a word it does not know gets the muted
// colour.
TEST(NetCheckScreen, Colours)
{
    using M = ManualNetworkCheckController;
    struct Quality {
        const char *word;
        QString color;
    };
    for (const Quality &q : std::initializer_list<Quality>{{"良好", M::kGreen},
                                                           {"一般", M::kAmber},
                                                           {"慢", M::kAmber},
                                                           {"不可用", M::kRed},
                                                           {"失败", M::kRed},
                                                           {"差", M::kRed},
                                                           {"?", M::kMuted}}) {
        SCOPED_TRACE(q.word);
        EXPECT_EQ(M::_qualityColor(QString::fromUtf8(q.word)), q.color);
    }

    // The summary: amber while running, grey without a report, then by the
    // conclusion's words (the first test wins).
    struct Summary {
        const char *conclusion;
        QString color;
    };
    for (const Summary &s : std::initializer_list<Summary>{{"未开启加速，客户端侧未发现明显本地网络异常", M::kGreen},
                                                           {"客户端侧未发现明显网络异常", M::kGreen},
                                                           {"更可能是用户本地网络异常", M::kAmber},
                                                           {"更可能是本地 DNS 或运营商解析异常", M::kAmber},
                                                           {"更可能是当前线路或到当前线路的路径异常", M::kRed},
                                                           {"更可能是加速出口或目标方向慢", M::kRed}}) {
        SCOPED_TRACE(s.conclusion);
        ClientNetworkDiagnosisReport report;
        report.conclusion = QString::fromUtf8(s.conclusion);
        // The controller starts a run as soon as it is built, as the screen tests also show.
        // settle lets that run finish so summaryColor reads the colour chosen from the report's
        // conclusion.
        ManualNetworkCheckController controller(ManualNetworkCheckController::Parts{
            [report]() -> QCoro::Task<ClientNetworkDiagnosisReport> { co_return report; }});
        settle();
        EXPECT_EQ(controller.summaryColor(), s.color);
    }
}

namespace {

// A check's screen whose runs the test answers.
class NetCheckScreenTest : public ::testing::Test, protected page_views::RoutePageWindow {
protected:
    // Each run counts itself and makes a new completion, so the test answers each run separately
    // through answer.
    NetCheckScreenTest()
    {
        controller = std::make_unique<ManualNetworkCheckController>(
            ManualNetworkCheckController::Parts{[this]() -> QCoro::Task<ClientNetworkDiagnosisReport> {
                ++runs;
                answer = Completion<ClientNetworkDiagnosisReport>::create();
                auto waiting = answer;
                co_return co_await waiting->wait();
            }});
    }
    // The page is dropped first, then any toast a test left on the shared ToastUtils instance is
    // cleared, so the next test starts without it.
    ~NetCheckScreenTest() override
    {
        page.reset();
        ToastUtils::instance().dismiss();
    }

    // The page gets the controller as an initial property. The call returns false if the component
    // or the window setup fails.
    bool showPage()
    {
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Vrel/pages/net_check/ManualNetworkCheckPage.qml")));
        page.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(
            {{QStringLiteral("controller"), QVariant::fromValue(controller.get())}})));
        return page_views::showInWindow(window, page.get(), component);
    }

    QStringList texts() const { return page_views::shownTexts(page.get()); }
    QQuickItem *named(const char *name) const { return page_views::part(page.get(), QString::fromLatin1(name)); }

    // The click lands at the item's centre in scene coordinates. pump then lets the handlers and
    // bindings run before the test reads the result.
    void click(const char *name)
    {
        QQuickItem *item = named(name);
        ASSERT_NE(item, nullptr) << name;
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
        pump();
    }

    void keepShot(const QString &name) { page_views::keepShot(window, name); }

    // The verdict comes from _analyze, so the conclusion, suggestion and evidence match what a
    // real unconnected run would give for these inputs.
    static ClientNetworkDiagnosisReport unconnectedReport()
    {
        ClientNetworkDiagnosisReport report;
        report.networkType = QStringLiteral("有线网络");
        report.localLatency = kGood;
        report.dnsResults = {dns(12), dns(-1)};
        report.nodeLatencies = {
            NodeLatencyReport{{"1", "东京", "10.0.0.1", 443, true}, kGood},
            NodeLatencyReport{{"2", "大阪", "10.0.0.2", 443, false}, latency({-1, -1, -1, -1, -1})}};
        const DiagnosisVerdict verdict =
            C::_analyze(report.dnsResults, std::nullopt, false, report.localLatency, report.nodeLatencies);
        report.conclusion = verdict.conclusion;
        report.suggest = verdict.suggest;
        report.evidence = verdict.evidence;
        return report;
    }

    std::unique_ptr<ManualNetworkCheckController> controller;
    std::unique_ptr<QQuickItem> page;
    // Replaced on every run, so it always holds the completion of the latest run.
    std::shared_ptr<Completion<ClientNetworkDiagnosisReport>> answer;
    int runs = 0;
};

} // namespace

TEST_F(NetCheckScreenTest, OpeningRunningAndAReport)
{
    // Showing the page starts the first run, so the controller is running before the test answers.
    ASSERT_TRUE(showPage());
    // The check started with the screen.
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(controller->running());
    EXPECT_EQ(controller->summaryColor(), ManualNetworkCheckController::kAmber);
    EXPECT_TRUE(texts().contains("正在检测网络状态"));
    EXPECT_TRUE(texts().contains("检测中..."));
    EXPECT_TRUE(texts().contains("正在进行本地网络、DNS 和节点入口检测"));
    EXPECT_FALSE(named("copyButton")->isEnabled());
    EXPECT_FALSE(named("startButton")->isEnabled());
    keepShot(QStringLiteral("netcheck-running"));

    // Starting again while it runs does nothing.
    controller->startCheck();
    EXPECT_EQ(runs, 1);

    answer->complete(unconnectedReport());
    pump();
    EXPECT_FALSE(controller->running());
    EXPECT_EQ(controller->title(), "未开启加速，客户端侧未发现明显本地网络异常");
    EXPECT_EQ(controller->summaryColor(), ManualNetworkCheckController::kGreen);
    // The tags are the network type, the not-accelerated state, the local grade and the selected
    // line's grade, in that order.
    EXPECT_EQ(controller->tags(), (QStringList{"有线网络", "未加速", "本地良好", "线路良好"}));
    const QStringList shown = texts();
    for (const char *expected : {"本地网络", "DNS 解析", "线路入口", "加速检测提示", "判断依据", "开始检测", "复制报告",
                                 "12ms 良好", "失败", "当前线路", "候选线路", "10.0.0.2:443", "-1ms 不可用", "超时",
                                 "100%", "当前未开启加速，仅检测本地网络、DNS 和候选线路入口"}) {
        EXPECT_TRUE(shown.contains(QString::fromUtf8(expected))) << expected;
    }
    // An unconnected report shows the acceleration hint and no exit section.
    EXPECT_FALSE(shown.contains("出口检测"));
    EXPECT_TRUE(named("copyButton")->isEnabled());
    keepShot(QStringLiteral("netcheck-report"));

    // Copying puts the readable report on the clipboard.
    click("copyButton");
    // The clipboard holds exactly the readable log of the report on screen, and a toast confirms
    // the copy.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), controller->report()->toReadableLog());
    EXPECT_EQ(ToastUtils::instance().text(), "诊断报告已复制");
}

TEST_F(NetCheckScreenTest, AFailedCheckKeepsTheEarlierReport)
{
    ASSERT_TRUE(showPage());
    // The same report made connected, with a successful direct check and a refused proxied one, so
    // the exit section replaces the acceleration hint.
    ClientNetworkDiagnosisReport connected = unconnectedReport();
    connected.isConnected = true;
    connected.exitDiagnosis = exits(netResult(true, 120, "1.2.3.4"), netResult(false, 0, "", QStringLiteral("拒绝")));
    connected.conclusion = QStringLiteral("更可能是本机代理/隧道或当前加速线路异常");
    answer->complete(connected);
    pump();
    EXPECT_EQ(controller->summaryColor(), ManualNetworkCheckController::kRed);
    QStringList shown = texts();
    for (const char *expected : {"出口检测", "当前出口", "加速出口", "成功", "1.2.3.4", "120ms", "错误", "拒绝", "-"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(expected))) << expected;
    EXPECT_FALSE(shown.contains("加速检测提示"));

    // A new run starts from the button; the earlier report keeps the title while the summary turns
    // amber for the running state.
    click("startButton");
    ASSERT_EQ(runs, 2);
    // The earlier report stays while the new check runs.
    EXPECT_EQ(controller->title(), connected.conclusion);
    EXPECT_EQ(controller->summaryColor(), ManualNetworkCheckController::kAmber);
    // Failing the run stores its message as errorText and shows it with a prefix. The earlier
    // report, including its exit section, stays on screen.
    answer->fail(std::make_exception_ptr(std::runtime_error("line list unreadable")));
    pump();
    EXPECT_FALSE(controller->running());
    EXPECT_EQ(controller->errorText(), "line list unreadable");
    shown = texts();
    EXPECT_TRUE(shown.contains("检测失败：line list unreadable"));
    EXPECT_TRUE(shown.contains("出口检测"));
    EXPECT_EQ(controller->title(), connected.conclusion);
    keepShot(QStringLiteral("netcheck-failed"));

    // The next check clears the error.
    controller->startCheck();
    EXPECT_EQ(controller->errorText(), "");
}

TEST_F(NetCheckScreenTest, ACheckEndingAfterTheScreenClosedChangesNothing)
{
    // After onClose, a run that completes must not emit changed or store its report.
    int changes = 0;
    QObject::connect(controller.get(), &ManualNetworkCheckController::changed, [&changes] { ++changes; });
    controller->onClose();
    answer->complete(unconnectedReport());
    pump();
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(controller->hasReport());

    // Deleted while its check runs: the answer lands nowhere.
    auto another = std::make_unique<ManualNetworkCheckController>(
        ManualNetworkCheckController::Parts{[this]() -> QCoro::Task<ClientNetworkDiagnosisReport> {
            answer = Completion<ClientNetworkDiagnosisReport>::create();
            auto waiting = answer;
            co_return co_await waiting->wait();
        }});
    another.reset();
    answer->complete(unconnectedReport());
    pump();
    // There is nothing to assert beyond getting here without a crash.
    SUCCEED();
}
