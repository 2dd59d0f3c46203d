/*
 * Runs a client-side network diagnosis and explains it. surroundingsOf wraps the boost session,
 * the live node and a settings key into callables. systemMeasurements wraps SpeedTester and the
 * exit checks the same way, so run depends only on these callables. run builds the probe targets,
 * starts every measurement at once and awaits them in a fixed order, capping the exit checks with
 * a timeout. _analyze then picks a verdict from an ordered rule list, where the first match wins,
 * and the full report is logged through toReadableLog.
 */
#include "pages/net_check/client_network_diagnostics.h"

#include "my_http_client/ketra_owner/ketra_time.h"
#include "utils/app_settings.h"
#include "utils/log.h"
#include "vpn/boost_session.h"
#include "vpn/line_list_model.h"
#include "vpn/route_catalogue.h"
#include "vrel_async/clock.h"
#include "vrel_async/completion.h"
#include "vrel_async/errors.h"
#include "vrel_async/timeout.h"

#include <QDateTime>

#include <chrono>

using vrel::async::Clock;

namespace {

QString number(qint64 value)
{
    return QString::number(value);
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Bad means: no successful probe, a negative average, loss of 10% or more, or an average of 250 ms
// or more. Example: avg 200 ms with 12% loss is bad.
bool isBad(const NodeLatencyReport &report)
{
    const LatencyResult &latency = report.latency;
    return latency.successCount < 1 || latency.avg < 0 || latency.packetLoss >= 10 || latency.avg >= 250;
}

// Good is stricter than "not bad": avg 200 ms with 3% loss is neither good nor bad.
bool isGood(const NodeLatencyReport &report)
{
    const LatencyResult &latency = report.latency;
    return latency.successCount > 0 && latency.avg >= 0 && latency.packetLoss < 5 && latency.avg < 150;
}

QString nodeLine(const QString &lead, const NodeLatencyReport &report)
{
    const LatencyResult &latency = report.latency;
    return lead + report.target.name + QStringLiteral(" 质量=") + latency.quality() + QStringLiteral(", 延迟=") +
           number(latency.avg) + QStringLiteral("ms, 丢包=") + number(latency.packetLoss) + QLatin1Char('%');
}

// A missing error text prints as "-".
QString exitLine(const QString &lead, const NetResult &result)
{
    return lead + boolText(result.success) + QStringLiteral(", IP=") + result.ip + QStringLiteral(", 延迟=") +
           number(result.delayMs) + QStringLiteral("ms, 错误=") + result.error.value_or(QStringLiteral("-"));
}

// A line is a target when it has an address and a port above 0.
std::optional<int> portOf(const RouteInfo &route)
{
    // The port text is trimmed before parsing: " 443 " gives 443, while "0" or "abc" give no
    // target.
    if (!route.ip || route.ip->isEmpty() || !route.port)
        return std::nullopt;
    bool ok = false;
    const int port = route.port->trimmed().toInt(&ok);
    if (!ok || port <= 0)
        return std::nullopt;
    return port;
}

// Duplicates are judged by host and port only; ids and names are ignored.
bool holds(const std::vector<DiagnosisNodeTarget> &targets, const QString &host, int port)
{
    for (const DiagnosisNodeTarget &target : targets) {
        if (target.host == host && target.port == port)
            return true;
    }
    return false;
}

void addRoute(std::vector<DiagnosisNodeTarget> &targets, const RouteInfo &route, bool isSelected)
{
    const std::optional<int> port = portOf(route);
    // With two lines at the same endpoint the first one added wins. Since the selected line is
    // added first, it keeps its isSelected flag.
    if (!port || holds(targets, *route.ip, *port))
        return;
    // An unnamed line is called "线路" plus its 1-based position, so a third target becomes "线路3".
    const QString name = route.name ? *route.name : QStringLiteral("线路") + number(qint64(targets.size()) + 1);
    targets.push_back(
        DiagnosisNodeTarget{route.id ? number(*route.id) : QString(), name, *route.ip, *port, isSelected});
}

} // namespace

// ---- The report ------------------------------------------------------------------

const NodeLatencyReport *ClientNetworkDiagnosisReport::selectedNode() const
{
    // Returns the first selected node, else the first node; null only when there are no nodes.
    for (const NodeLatencyReport &report : nodeLatencies) {
        if (report.target.isSelected)
            return &report;
    }
    return nodeLatencies.empty() ? nullptr : &nodeLatencies.front();
}

QString ClientNetworkDiagnosisReport::toReadableLog() const
{
    QStringList lines;
    lines << QStringLiteral("------- 客户端链路诊断 -------");
    // createdAtMicros is read as microseconds since the epoch and printed as ISO time.
    const ketra_owner::KetraTimePoint created{std::chrono::microseconds(createdAtMicros)};
    lines << QStringLiteral("时间：") + ketra_owner::KetraTime::toIso(created);
    lines << QStringLiteral("网络类型：") + networkType;
    lines << QStringLiteral("加速状态：") + (isConnected ? QStringLiteral("已连接") : QStringLiteral("未连接"));
    lines << QString();

    lines << QStringLiteral("------- 本地网络 -------");
    lines << QStringLiteral("公共网络探测：") + localLatency.toString();
    lines << QString();

    lines << QStringLiteral("------- DNS -------");
    for (const DnsResolutionResult &result : dnsResults)
        lines << result.toString();
    lines << QString();

    lines << QStringLiteral("------- 节点探测 -------");
    if (nodeLatencies.empty())
        lines << QStringLiteral("没有可探测节点");
    for (const NodeLatencyReport &report : nodeLatencies) {
        const DiagnosisNodeTarget &target = report.target;
        lines << target.name + QLatin1Char('(') +
                     (target.isSelected ? QStringLiteral("当前线路") : QStringLiteral("候选线路")) +
                     QStringLiteral(") ") + target.host + QLatin1Char(':') + number(target.port) +
                     QStringLiteral(" -> ") + report.latency.toString();
    }
    lines << QString();

    lines << QStringLiteral("------- 出口检测 -------");
    // exitDiagnosis is filled only for a connected run, so its absence means the boost was off.
    if (!exitDiagnosis) {
        lines << QStringLiteral("未开启加速，跳过出口检测");
    } else {
        lines << exitLine(QStringLiteral("直连：成功="), exitDiagnosis->directDomain);
        lines << exitLine(QStringLiteral("加速：成功="), exitDiagnosis->proxy);
    }
    lines << QString();

    lines << QStringLiteral("------- 诊断结果 -------");
    lines << QStringLiteral("结论：") + conclusion;
    lines << QStringLiteral("建议：") + suggest;
    if (!evidence.isEmpty()) {
        lines << QStringLiteral("证据：");
        for (const QString &line : evidence)
            lines << QStringLiteral("- ") + line;
    }
    // Every line ends with a newline, the last one included.
    QString text;
    for (const QString &line : lines)
        text += line + QLatin1Char('\n');
    return text;
}

// ---- Surroundings and measurements ---------------------------------------------------

ClientNetworkDiagnostics::Surroundings ClientNetworkDiagnostics::surroundingsOf(BoostSession *boost,
                                                                                const LiveNode *liveNode)
{
    Surroundings surroundings;
    // The boost's state and lines are the session's, whether or not the
    // home screen is built.
    surroundings.connected = [boost] { return boost != nullptr && boost->isConnected(); };
    // The lambdas capture only the pointers, so each call reads the session's current selection
    // and lines.
    surroundings.selectedLine = [boost] { return boost != nullptr ? boost->catalogue().selectedRoute() : RouteInfo(); };
    surroundings.lines = [boost] { return boost != nullptr ? boost->lines().lines() : std::vector<RouteInfo>(); };
    surroundings.liveNode = [liveNode]() -> std::optional<LiveNode::Record> {
        return liveNode != nullptr ? liveNode->liveNodeRecord() : std::nullopt;
    };
    // The fallback host comes from the "netCheck.fallbackNode" setting at each call.
    surroundings.fallbackNode = [] { return AppSettings::current("netCheck.fallbackNode"); };
    return surroundings;
}

ClientNetworkDiagnostics::Measurements ClientNetworkDiagnostics::systemMeasurements(const LiveNode *liveNode,
                                                                                    const NetworkDiagnosis *exitChecks)
{
    Measurements measurements;
    measurements.networkType = [] { return SpeedTester::getNetworkType(); };
    measurements.localLatency = [] { return SpeedTester::testLocalLatency(); };
    measurements.dns = [] { return SpeedTester::testDnsResolutionDetailed(); };
    measurements.tcpLatency = [](QString host, int port) { return SpeedTester::testTcpLatency(std::move(host), port); };
    measurements.exitChecks = [liveNode, exitChecks] {
        const std::optional<LiveNode::Record> record = liveNode != nullptr ? liveNode->liveNodeRecord() : std::nullopt;
        // The client's exit checks; without them, checks of its own.
        return (exitChecks != nullptr ? *exitChecks : NetworkDiagnosis()).startDiagnose(record ? record->socksPort : 0);
    };
    return measurements;
}

// ---- Targets ------------------------------------------------------------------------

std::vector<DiagnosisNodeTarget> ClientNetworkDiagnostics::_buildNodeTargets(bool connected,
                                                                             const Surroundings &surroundings)
{
    std::vector<DiagnosisNodeTarget> targets;
    // A missing callable counts as an empty route, which portOf rejects.
    const RouteInfo selected = surroundings.selectedLine ? surroundings.selectedLine() : RouteInfo();
    // The selected line goes first, so it is never cut off by the target limit.
    addRoute(targets, selected, true);

    const std::vector<RouteInfo> lines = surroundings.lines ? surroundings.lines() : std::vector<RouteInfo>();
    for (const RouteInfo &line : lines) {
        // The limit is checked before each line, but the live node and the fallback are added
        // afterwards, which is why the final resize is needed.
        if (targets.size() >= size_t(kMaxTargets))
            break;
        // A line sharing the selected route's id is marked selected, even when the selected route
        // itself had no usable port.
        addRoute(targets, line, line.id.has_value() && line.id == selected.id);
    }

    // The live node is probed only while connected and is inserted in front with isSelected set.
    // _analyze takes the first selected report as current, so it becomes current ahead of the
    // selected line.
    if (connected && surroundings.liveNode) {
        const std::optional<LiveNode::Record> live = surroundings.liveNode();
        // Ports outside 1..65535 are not probed.
        if (live && !live->address.isEmpty() && live->port > 0 && live->port <= 65535 &&
            !holds(targets, live->address, int(live->port))) {
            const QString id = live->id.isEmpty() ? QStringLiteral("current-node") : live->id;
            targets.insert(targets.begin(), DiagnosisNodeTarget{id, QStringLiteral("当前连接节点"), live->address,
                                                                int(live->port), true});
        }
    }

    // Used only when no line or live node gave a target.
    if (targets.empty()) {
        const QString fallback = surroundings.fallbackNode ? surroundings.fallbackNode() : QString();
        targets.push_back(DiagnosisNodeTarget{QStringLiteral("fallback"), QStringLiteral("默认测试节点"), fallback,
                                              kFallbackPort, true});
    }
    // The front insertion of the live node can push the list one past kMaxTargets; the resize
    // drops targets from the end.
    if (targets.size() > size_t(kMaxTargets))
        targets.resize(size_t(kMaxTargets));
    return targets;
}

// ---- The decision list ------------------------------------------------------------------

DiagnosisVerdict ClientNetworkDiagnostics::_analyze(const std::vector<DnsResolutionResult> &dnsResults,
                                                    const std::optional<NetDiagnosisResult> &exitDiagnosis,
                                                    bool connected, const LatencyResult &localLatency,
                                                    const std::vector<NodeLatencyReport> &nodeLatencies)
{
    // Current is the first selected report, else the first report.
    const NodeLatencyReport *current = nullptr;
    for (const NodeLatencyReport &report : nodeLatencies) {
        if (report.target.isSelected) {
            current = &report;
            break;
        }
    }
    if (current == nullptr && !nodeLatencies.empty())
        current = &nodeLatencies.front();

    const NodeLatencyReport *alternative = nullptr;
    // The alternative is the first good report other than current; bad or middling reports never
    // qualify.
    for (const NodeLatencyReport &report : nodeLatencies) {
        if (&report != current && isGood(report)) {
            alternative = &report;
            break;
        }
    }
    // Starts false for an empty list, so the "all candidates bad" rule never fires without nodes.
    bool allBad = !nodeLatencies.empty();
    for (const NodeLatencyReport &report : nodeLatencies)
        allBad = allBad && isBad(report);

    int dnsFailures = 0;
    int dnsSlow = 0;
    // Failures and slow answers are counted apart, and a failed lookup is never also counted as
    // slow.
    for (const DnsResolutionResult &result : dnsResults) {
        if (!result.success)
            ++dnsFailures;
        else if (result.isSlow())
            ++dnsSlow;
    }

    // The local rules come first, so a broken local link is reported even when the nodes also look
    // bad. Example: 25% local loss returns here.
    if (localLatency.packetLoss >= 20 || localLatency.successCount <= 0 || localLatency.avg < 0) {
        return {QStringLiteral("更可能是用户本地网络异常"),
                QStringLiteral("建议用户切换 WiFi/5G、靠近路由器或重启路由器后再试"),
                {QStringLiteral("本地公共网络探测不可用或丢包 ") + number(localLatency.packetLoss) + QLatin1Char('%')}};
    }
    // Example: a local average of 320 ms, or a jitter of 130 ms, returns here.
    if (localLatency.avg >= 300 || localLatency.jitter >= 120) {
        return {QStringLiteral("更可能是用户本地网络不稳定"),
                QStringLiteral("建议先排查当前 WiFi/运营商网络，再尝试加速"),
                {QStringLiteral("本地公共网络延迟 ") + number(localLatency.avg) + QStringLiteral("ms，抖动 ") +
                 number(localLatency.jitter) + QStringLiteral("ms")}};
    }
    // The two counts are not summed: 2 failures plus 2 slow answers pass this rule.
    if (dnsFailures >= 3 || dnsSlow >= 3) {
        return {QStringLiteral("更可能是本地 DNS 或运营商解析异常"),
                QStringLiteral("建议切换网络或更换 DNS 后重试"),
                {QStringLiteral("DNS 异常数量 ") + number(dnsFailures) + QStringLiteral("，DNS 慢响应数量 ") +
                 number(dnsSlow)}};
    }
    // A run without the boost stops here, so the node and exit rules apply only when connected.
    if (!connected) {
        return {QStringLiteral("未开启加速，客户端侧未发现明显本地网络异常"),
                QStringLiteral("开启加速后可继续检测加速出口和隧道质量"),
                {QStringLiteral("当前未开启加速，仅检测本地网络、DNS 和候选线路入口")}};
    }
    // A bad current node with a good alternative suggests switching to that alternative by name.
    if (current != nullptr && isBad(*current) && alternative != nullptr) {
        return {QStringLiteral("更可能是当前线路或到当前线路的路径异常"),
                QStringLiteral("建议自动切换到 ") + alternative->target.name,
                {nodeLine(QStringLiteral("当前节点 "), *current), nodeLine(QStringLiteral("候选节点 "), *alternative)}};
    }
    // Reached when no good alternative exists; if every node is bad, the path to the entry is
    // blamed.
    if (current != nullptr && allBad) {
        return {QStringLiteral("更可能是用户到加速入口的运营商路径异常"),
                QStringLiteral("建议用户切换网络，或稍后由调度系统选择其他地区线路"),
                {QStringLiteral("所有候选节点都表现较差，当前节点延迟=") + number(current->latency.avg) +
                 QStringLiteral("ms，丢包=") + number(current->latency.packetLoss) + QLatin1Char('%')}};
    }
    // Both exit rules need a successful direct check, so a timeout result, with both legs failed,
    // falls through to the default.
    if (exitDiagnosis && exitDiagnosis->directDomain.success && !exitDiagnosis->proxy.success) {
        return {QStringLiteral("更可能是本机代理/隧道或当前加速线路异常"),
                QStringLiteral("建议重连加速器，仍失败则切换线路"),
                {QStringLiteral("直连出口检测成功，但加速出口检测失败：") +
                 exitDiagnosis->proxy.error.value_or(QStringLiteral("unknown"))}};
    }
    // Example: direct 400 ms and proxy 1600 ms fires (1600 > 1200 and > 1500); direct 600 ms and
    // proxy 1600 ms does not (1600 < 1800).
    if (exitDiagnosis && exitDiagnosis->directDomain.success && exitDiagnosis->proxy.success &&
        exitDiagnosis->proxy.delayMs > 3 * exitDiagnosis->directDomain.delayMs && exitDiagnosis->proxy.delayMs > 1500) {
        return {QStringLiteral("更可能是加速出口或目标方向慢"),
                QStringLiteral("建议切换出口线路，并同步查看服务端节点出口探针"),
                {QStringLiteral("加速出口耗时 ") + number(exitDiagnosis->proxy.delayMs) +
                 QStringLiteral("ms，明显高于直连 ") + number(exitDiagnosis->directDomain.delayMs) +
                 QStringLiteral("ms")}};
    }
    return {QStringLiteral("客户端侧未发现明显网络异常"),
            QStringLiteral("如果用户仍感知卡顿，建议结合服务端节点负载、出口探针和目标服务日志继续判断"),
            {QStringLiteral("本地网络、DNS、节点入口和出口检测未发现明显异常")}};
}

// Both legs fail with the same error, so the timeout shows in the report and the evidence without
// matching any exit rule.
NetDiagnosisResult ClientNetworkDiagnostics::exitTimeoutResult()
{
    const QString error = QStringLiteral("出口检测超过 20 秒未返回");
    NetDiagnosisResult result;
    result.isConnected = true;
    result.conclusion = QStringLiteral("出口检测超时");
    result.suggest = QStringLiteral("当前出口检测服务响应较慢，可稍后重试");
    result.directDomain = NetResult::failure(error);
    result.proxy = NetResult::failure(error);
    return result;
}

// ---- A run ---------------------------------------------------------------------------------

QCoro::Task<ClientNetworkDiagnosisReport> ClientNetworkDiagnostics::run(Surroundings surroundings,
                                                                        Measurements measurements)
{
    using vrel::async::completionOf;

    ClientNetworkDiagnosisReport report;
    // The time stamp is taken when the run starts, not when it ends.
    report.createdAtMicros = Clock::instance().epochMicros();
    // A missing connected callable counts as not connected.
    report.isConnected = surroundings.connected && surroundings.connected();
    const std::vector<DiagnosisNodeTarget> targets = _buildNodeTargets(report.isConnected, surroundings);

    // Every measurement starts now; they are collected one after the other.
    auto networkType = completionOf(measurements.networkType());
    auto local = completionOf(measurements.localLatency());
    auto dns = completionOf(measurements.dns());
    // One completion per target, kept at the target's index.
    std::vector<std::shared_ptr<vrel::async::Completion<LatencyResult>>> nodes;
    nodes.reserve(targets.size());
    for (const DiagnosisNodeTarget &target : targets)
        nodes.push_back(completionOf(measurements.tcpLatency(target.host, target.port)));
    std::shared_ptr<vrel::async::Completion<NetDiagnosisResult>> exits;
    // Exit checks run only when connected and are bounded by kExitLimit.
    if (report.isConnected)
        exits = completionOf(vrel::async::withTimeout(measurements.exitChecks(), kExitLimit));

    // Since everything has already started, awaiting in this order adds no delay; the run takes
    // about as long as its slowest measurement.
    report.networkType = co_await networkType->wait();
    report.localLatency = co_await local->wait();
    report.dnsResults = co_await dns->wait();
    for (size_t i = 0; i < targets.size(); ++i) {
        // Each latency is paired with its target by index.
        LatencyResult latency = co_await nodes[i]->wait();
        report.nodeLatencies.push_back(NodeLatencyReport{targets[i], std::move(latency)});
    }
    if (exits) {
        try {
            report.exitDiagnosis = co_await exits->wait();
        } catch (const vrel::async::TimeoutError &) {
            report.exitDiagnosis = exitTimeoutResult();
        }
    }

    DiagnosisVerdict verdict = _analyze(report.dnsResults, report.exitDiagnosis, report.isConnected,
                                        report.localLatency, report.nodeLatencies);
    report.conclusion = std::move(verdict.conclusion);
    report.suggest = std::move(verdict.suggest);
    report.evidence = std::move(verdict.evidence);
    // The whole readable report is written to the network log before being returned.
    Log::network(kLogTag + QStringLiteral("诊断报告:\n") + report.toReadableLog());
    co_return report;
}
