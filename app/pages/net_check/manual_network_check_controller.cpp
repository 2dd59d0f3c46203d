/*
 * Builds what the manual network check screen shows and runs the check behind it. The constructor
 * starts a check at once through the runner that Parts wraps around ClientNetworkDiagnostics::run.
 * _startCheck stores either the report or an error text. The summary getters and sections() then
 * turn the stored report into strings, colours and nested QVariantMaps for QML, with row, gap and
 * section fixing the keys the page reads. Every change emits the one changed signal that all
 * properties share, and a check that ends after onClose, or after the object is gone, changes
 * nothing.
 */
#include "pages/net_check/manual_network_check_controller.h"

#include "common/toast_utils.h"
#include "utils/log.h"
#include "vpn/boost_session.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QVariantMap>

namespace {

// Prefixes the log line written when a detached check throws past _startCheck.
const QString kTag = QStringLiteral("[ManualNetworkCheck] ");

// Gap is set false so the page draws a real row; an empty colour leaves the value in the default
// white.
QVariantMap row(const QString &label, const QString &value, const QString &color = {})
{
    return QVariantMap{{QStringLiteral("label"), label},
                       {QStringLiteral("value"), value},
                       {QStringLiteral("color"), color},
                       {QStringLiteral("gap"), false}};
}

// Only the gap key is set, so the page leaves a small space and reads no label or value.
QVariantMap gap()
{
    return QVariantMap{{QStringLiteral("gap"), true}};
}

// Sections made only of text pass empty rows and put their lines in paragraphs.
QVariantMap section(const QString &title, const QVariantList &rows, const QStringList &paragraphs = {})
{
    return QVariantMap{
        {QStringLiteral("title"), title}, {QStringLiteral("rows"), rows}, {QStringLiteral("paragraphs"), paragraphs}};
}

// A negative value stands for a time-out: -1 gives "超时", while 35 gives "35ms".
QString msText(qint64 value)
{
    return value < 0 ? QStringLiteral("超时") : QString::number(value) + QStringLiteral("ms");
}

// The four rows of a latency series; labels indented by two spaces when asked.
void addLatencyRows(QVariantList &rows, const LatencyResult &latency, bool indented)
{
    const QString indent = indented ? QStringLiteral("  ") : QString();
    // Samples are printed raw with "ms" and joined, e.g. {12, 15} gives "12ms, 15ms"; with no
    // samples the row shows "-".
    QStringList samples;
    for (qint64 sample : latency.samples)
        samples << QString::number(sample) + QStringLiteral("ms");
    rows << row(indent + QStringLiteral("平均延迟"), msText(latency.avg));
    rows << row(indent + QStringLiteral("抖动"), msText(latency.jitter));
    // The loss figure is printed as stored with a percent sign, e.g. 25 gives "25%".
    rows << row(indent + QStringLiteral("丢包率"), QString::number(latency.packetLoss) + QLatin1Char('%'));
    rows << row(indent + QStringLiteral("样本"),
                samples.isEmpty() ? QStringLiteral("-") : samples.join(QStringLiteral(", ")));
}

void addExitRows(QVariantList &rows, const QString &title, const NetResult &result)
{
    using C = ManualNetworkCheckController;
    rows << row(title, result.success ? QStringLiteral("成功") : QStringLiteral("失败"),
                result.success ? C::kGreen : C::kRed);
    rows << row(QStringLiteral("IP"), result.ip.isEmpty() ? QStringLiteral("-") : result.ip);
    // A delay of zero or below shows "-" instead of a number.
    rows << row(QStringLiteral("耗时"),
                result.delayMs > 0 ? QString::number(result.delayMs) + QStringLiteral("ms") : QStringLiteral("-"));
    // The error row appears only when the result carries an error.
    if (result.error)
        rows << row(QStringLiteral("错误"), *result.error, C::kRed);
}

} // namespace

// The three services are looked up once here, and any of them may be null. The lambda builds fresh
// Surroundings and Measurements on every call, so each check reads the boost state as it is when
// that check starts.
ManualNetworkCheckController::Parts ManualNetworkCheckController::Parts::fromRegistry(DependencyRegistry &registry)
{
    BoostSession *boost = registry.find<BoostSession>();
    LiveNode *liveNode = registry.find<LiveNode>();
    NetworkDiagnosis *exitChecks = registry.find<NetworkDiagnosis>();
    return Parts{[boost, liveNode, exitChecks] {
        return ClientNetworkDiagnostics::run(ClientNetworkDiagnostics::surroundingsOf(boost, liveNode),
                                             ClientNetworkDiagnostics::systemMeasurements(liveNode, exitChecks));
    }};
}

ManualNetworkCheckController::ManualNetworkCheckController(Parts parts, QObject *parent)
    : QObject(parent), _runner(std::move(parts.check))
{
    // The screen opens with a check already under way, with no tap needed.
    startCheck();
}

// ---- The summary ----------------------------------------------------------------

QString ManualNetworkCheckController::_qualityColor(const QString &quality)
{
    // Maps quality words to colours, e.g. "慢" gives amber; any word not listed falls to kMuted.
    if (quality == QStringLiteral("良好"))
        return kGreen;
    if (quality == QStringLiteral("一般") || quality == QStringLiteral("慢"))
        return kAmber;
    if (quality == QStringLiteral("不可用") || quality == QStringLiteral("失败") || quality == QStringLiteral("差"))
        return kRed;
    return kMuted;
}

QString ManualNetworkCheckController::_summaryColor() const
{
    // Running wins even when an older report exists, so the colour turns amber during a recheck.
    // After that the conclusion text is matched by substring, and anything unmatched is red.
    if (_running)
        return kAmber;
    if (!_report)
        return kGrey;
    if (_report->conclusion.contains(QStringLiteral("未发现明显")))
        return kGreen;
    if (_report->conclusion.contains(QStringLiteral("本地")))
        return kAmber;
    return kRed;
}

QString ManualNetworkCheckController::title() const
{
    // The last conclusion stays as the title even while a new check runs.
    if (_report)
        return _report->conclusion;
    return _running ? QStringLiteral("正在检测网络状态") : QStringLiteral("手动网络检测");
}

QString ManualNetworkCheckController::paragraph() const
{
    return _report ? _report->suggest : QStringLiteral("将检测本地网络、DNS 和线路入口");
}

QStringList ManualNetworkCheckController::tags() const
{
    if (!_report)
        return {};
    // Tags are the network type, the boost state and the local quality. A line-quality tag follows
    // only when selectedNode finds a node report.
    QStringList tags{_report->networkType, _report->isConnected ? QStringLiteral("已加速") : QStringLiteral("未加速"),
                     QStringLiteral("本地") + _report->localLatency.quality()};
    if (const NodeLatencyReport *node = _report->selectedNode())
        tags << QStringLiteral("线路") + node->latency.quality();
    return tags;
}

// ---- The sections -----------------------------------------------------------------

QVariantList ManualNetworkCheckController::sections() const
{
    if (!_report)
        return {};
    const ClientNetworkDiagnosisReport &report = *_report;
    QVariantList sections;

    QVariantList local;
    local << row(QStringLiteral("网络类型"), report.networkType);
    local << row(QStringLiteral("加速状态"), report.isConnected ? QStringLiteral("已连接") : QStringLiteral("未连接"));
    addLatencyRows(local, report.localLatency, false);
    sections << section(QStringLiteral("本地网络"), local);

    QVariantList dns;
    for (const DnsResolutionResult &result : report.dnsResults) {
        if (result.success) {
            dns << row(result.domain, QString::number(result.delayMs) + QStringLiteral("ms ") + result.qualityWord(),
                       _qualityColor(result.qualityWord()));
        } else {
            dns << row(result.domain, QStringLiteral("失败"), kRed);
        }
    }
    sections << section(QStringLiteral("DNS 解析"), dns);

    QVariantList nodes;
    // A placeholder row keeps the entry section from being empty when no line could be probed.
    if (report.nodeLatencies.empty())
        nodes << row(QStringLiteral("节点探测"), QStringLiteral("没有可探测节点"));
    for (const NodeLatencyReport &node : report.nodeLatencies) {
        const QString quality = node.latency.quality();
        // Each node adds six rows: a header marking it current or candidate, host:port with its
        // average and quality, and the four indented latency rows.
        nodes << row(node.target.isSelected ? QStringLiteral("当前线路") : QStringLiteral("候选线路"),
                     node.target.name);
        nodes << row(node.target.host + QLatin1Char(':') + QString::number(node.target.port),
                     QString::number(node.latency.avg) + QStringLiteral("ms ") + quality, _qualityColor(quality));
        addLatencyRows(nodes, node.latency, true);
    }
    sections << section(QStringLiteral("线路入口"), nodes);

    // exitDiagnosis is empty when no boost was connected, so a hint paragraph replaces the exit
    // rows.
    if (!report.exitDiagnosis) {
        sections << section(
            QStringLiteral("加速检测提示"), {},
            {QStringLiteral("当前未开启加速，已跳过出口检测。开启加速后可检测当前出口、加速出口 IP 和出口耗时。")});
    } else {
        QVariantList exits;
        addExitRows(exits, QStringLiteral("当前出口"), report.exitDiagnosis->directDomain);
        exits << gap();
        addExitRows(exits, QStringLiteral("加速出口"), report.exitDiagnosis->proxy);
        sections << section(QStringLiteral("出口检测"), exits);
    }

    // The evidence lines become paragraphs with no rows.
    sections << section(QStringLiteral("判断依据"), {}, report.evidence);
    return sections;
}

// ---- Actions -----------------------------------------------------------------------

void ManualNetworkCheckController::startCheck()
{
    // _startCheck already turns the runner's own failures into text, so this handler only logs
    // what escapes it.
    vrel::async::startDetached(_startCheck(), [](std::exception_ptr e) {
        Log::e(kTag + QStringLiteral("检测失败: ") + vrel::async::describeError(e));
    });
}

QCoro::Task<> ManualNetworkCheckController::_startCheck()
{
    // Allows one check at a time, and no new one after the screen has closed.
    if (_running || _closed)
        co_return;
    _running = true;
    // The old error is cleared before the emit, so a failed check's text disappears while the
    // earlier report stays on screen.
    _error.reset();
    emit changed();

    // Guards against the controller being destroyed while the runner is awaited.
    QPointer<ManualNetworkCheckController> self(this);
    std::optional<ClientNetworkDiagnosisReport> report;
    std::optional<QString> error;
    try {
        report = co_await _runner();
    } catch (...) {
        error = vrel::async::describeError(std::current_exception());
    }
    // A result that arrives after destruction or close is dropped without touching state.
    if (self.isNull() || _closed)
        co_return;
    // Success replaces the report. On failure the earlier report is kept and the error is set, so
    // the page shows both.
    if (report)
        _report = std::move(report);
    else
        _error = error;
    _running = false;
    emit changed();
}

void ManualNetworkCheckController::copyReport()
{
    if (!_report)
        return;
    // Copies the same readable text that goes to the network log.
    QGuiApplication::clipboard()->setText(_report->toReadableLog());
    showToast(QStringLiteral("诊断报告已复制"));
}

#include "moc_manual_network_check_controller.cpp"
