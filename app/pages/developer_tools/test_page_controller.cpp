/*
 * Backs the hidden debug page: it reads three stored switches and the device info on init, writes
 * each switch back through SPUtils with a toast, runs the base URL dialog as an awaited completion
 * that the page resolves, and probes nodes in batches. Work that waits runs as detached coroutines
 * through runDetached, which logs any failure under the page tag and a reason prefix. Coroutines
 * that touch the controller after an await first check a QPointer and _closed. A task that
 * finishes after onClose or destruction therefore changes nothing and shows nothing. changed()
 * redraws every property except the dialog pair, which has baseUrlDialogChanged.
 */
#include "pages/developer_tools/test_page_controller.h"

#include "common/share/share_service.h"
#include "common/toast_utils.h"
#include "core/seams/service_domains.h"
#include "features_shared/ketra/ketra_ui_helper.h"
#include "my_http_client/ketra_owner/shared_preferences_manager.h"
#include "routes/navigator.h"
#include "routes/route_names.h"
#include "utils/app_settings.h"
#include "utils/detached_task.h"
#include "utils/device_utils.h"
#include "utils/log.h"
#include "utils/sp_utils.h"
#include "vpn/node_probe_service.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>

#include <stdexcept>

using Json = nlohmann::ordered_json;

namespace {

// Log prefixes: kTestPageTag for detached-task failures, kProbeTag for the node timing's log
// lines.
const QString kTestPageTag = QStringLiteral("[TestPage] ");
const QString kProbeTag = QStringLiteral("[NodeProbeLocalTest] ");

void runDetached(QCoro::Task<> task, const QString &what)
{
    // The final failure text is the page tag, then `what`, then whatever reason
    // startDetachedLogged appends.
    startDetachedLogged(std::move(task), kTestPageTag + what);
}

QString onOff(bool on)
{
    return on ? QStringLiteral("开启") : QStringLiteral("关闭");
}

// Renders one node's samples for the log; for example, seq 1 at 12.5 ms and seq 2 unanswered give
// [{"seq":1,"ms":12.5},{"seq":2,"ms":null}], and no samples at all give the text null.
QString samplesText(const DeveloperToolsSources::Samples &samples)
{
    if (!samples)
        return QStringLiteral("null");
    Json list = Json::array();
    for (const NodeProbeSample &sample : *samples)
        list.push_back(Json{{"seq", sample.seq}, {"ms", sample.ms ? Json(*sample.ms) : Json(nullptr)}});
    return QString::fromStdString(list.dump());
}

// One node's probe; a probe that is missing or fails gives no samples.
QCoro::Task<DeveloperToolsSources::Samples>
probeOne(std::function<QCoro::Task<DeveloperToolsSources::Samples>(QString)> probe, QString node)
{
    // With no probe function every node yields no samples, so the summary reports each one as
    // unavailable.
    if (!probe)
        co_return std::nullopt;
    // Only std::exception is caught here; anything else propagates to the catch-all in
    // _testLocalNodeProbe and aborts the whole run.
    try {
        DeveloperToolsSources::Samples samples = co_await probe(node);
        co_return samples;
    } catch (const std::exception &e) {
        Log::e(kProbeTag + node + QStringLiteral(" 探测失败: ") + QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
}

} // namespace

TestPageController::Parts TestPageController::Parts::fromRegistry(DependencyRegistry &registry)
{
    // Each part is whatever the registry finds; the controller treats a null part as absent.
    return Parts{registry.find<DeveloperToolsSources>(), registry.find<ServiceDomains>(),
                 registry.find<ketra_owner::SharedPreferencesManager>(), registry.find<ShareService>()};
}

TestPageController::TestPageController(Parts parts, QObject *parent)
    : QObject(parent), _parts(parts), _shareHost(new LogShareHost(this))
{
    // A probe service is followed only when present; its summary changes re-emit changed so the
    // page re-reads officialProbeSummary.
    if (DeveloperToolsSources *sources = _parts.sources; sources && sources->probes)
        connect(sources->probes.data(), &NodeProbeService::probeSummaryChanged, this, &TestPageController::changed);
}

TestPageController::~TestPageController()
{
    // A dialog still pending at destruction is completed with no text, so the waiting
    // _configureBaseUrl returns at its !text check without saving.
    if (auto dialog = std::move(_baseUrlDialog))
        dialog->complete(std::nullopt);
}

void TestPageController::onInit()
{
    runDetached(_loadSource(), QStringLiteral("读取失败: "));
}

void TestPageController::onClose()
{
    // _closed is set before anything else so that coroutines resuming later see it; the dialog is
    // then cancelled like a "取消".
    _closed = true;
    _shareHost->close();
    finishBaseUrlDialog(false, QString());
}

QCoro::Task<> TestPageController::_loadSource()
{
    // The switches are read synchronously and emitted before the first await, so the page shows
    // them at once; the black list reads as on when nothing is stored.
    _environment = SPUtils::getBool(kEnvironmentKey);
    _recordLog = SPUtils::getBool(kRecordLogKey);
    _blackList = SPUtils::getBool(kBlackListKey, true);
    emit changed();

    // The QPointer turns null if the controller is destroyed while an await is pending.
    QPointer<TestPageController> self(this);
    const Json info = co_await DeviceUtils::getPublicInfo();
    if (self.isNull() || _closed)
        co_return;
    // Until this point publicParameters keeps its initial "{}".
    _publicParameters = QString::fromStdString(info.dump());
    emit changed();

    const QString channel = co_await DeviceUtils::getChannel();
    if (self.isNull() || _closed)
        co_return;
    // Until this point channel stays empty.
    _channel = channel;
    emit changed();
}

QString TestPageController::apiBaseUrl() const
{
    const ServiceDomains *domains = _parts.domains;
    return domains ? domains->apiBaseUrl() : QString();
}

QString TestPageController::logCountText() const
{
    // The count is taken on each call, so the page only sees new entries when changed is emitted
    // for another reason.
    return QStringLiteral("本地日志条数:") + QString::number(Log::history().size());
}

QString TestPageController::versionText() const
{
    return DeviceUtils::appVersionDisplay();
}

QString TestPageController::coreConfig() const
{
    const DeveloperToolsSources *sources = _parts.sources;
    // Without sources or a liveConfig function, shownCoreConfig receives nullopt.
    return developer_tools::shownCoreConfig(sources && sources->liveConfig ? sources->liveConfig() : std::nullopt);
}

bool TestPageController::hasCoreConfig() const
{
    // The literal text null counts as no configuration.
    return coreConfig() != QLatin1String("null");
}

QString TestPageController::officialProbeSummary() const
{
    const DeveloperToolsSources *sources = _parts.sources;
    // Without the probe service the page shows NodeProbeService::kInitialSummary.
    return sources && sources->probes ? sources->probes->probeSummary() : NodeProbeService::kInitialSummary;
}

QString TestPageController::_formatJson(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Only a JSON object is reformatted; arrays, scalars and unparsable text come back unchanged.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return text;
    // Re-encoded from the text itself so that the members keep their order.
    try {
        // If nlohmann rejects text that Qt accepted, the text still comes back unchanged.
        return QString::fromStdString(Json::parse(text.toStdString()).dump(2));
    } catch (const std::exception &) {
        return text;
    }
}

QVariantList TestPageController::logEntries() const
{
    QVariantList entries;
    // Each title is the level, a space and the time to the millisecond.
    for (const LogHistory::Entry &entry : Log::history().entries())
        entries << QVariantMap{
            {QStringLiteral("title"),
             entry.level + QLatin1Char(' ') + entry.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))},
            {QStringLiteral("message"), entry.message}};
    return entries;
}

void TestPageController::copyValue(const QString &value)
{
    // The clipboard may be null; the toast is shown either way.
    if (QGuiApplication::clipboard())
        QGuiApplication::clipboard()->setText(value);
    showToast(QStringLiteral("复制成功"));
}

QCoro::Task<> TestPageController::_storeSwitch(QString key, bool value, QString toast)
{
    // The write is awaited first; the toast and redraw follow only if the page is still open.
    QPointer<TestPageController> self(this);
    co_await SPUtils::setBool(key, value);
    if (self.isNull() || _closed)
        co_return;
    showToast(toast);
    emit changed();
}

void TestPageController::setEnvironment(bool on)
{
    // The flag changes and is emitted before the store, so the switch flips at once; a failed
    // write is only logged and shows no toast, and the flag keeps the new value.
    _environment = on;
    emit changed();
    // The toast names production when on and test when off.
    runDetached(_storeSwitch(kEnvironmentKey, on,
                             QStringLiteral("已切换到") + (on ? QStringLiteral("生产") : QStringLiteral("测试")) +
                                 QStringLiteral("环境，请杀掉进程重新进入")),
                QStringLiteral("环境切换失败: "));
}

void TestPageController::setRecordLog(bool on)
{
    _recordLog = on;
    emit changed();
    runDetached(_storeSwitch(kRecordLogKey, on, QStringLiteral("已") + onOff(on) + QStringLiteral("日志记录")),
                QStringLiteral("日志开关失败: "));
}

void TestPageController::setBlackList(bool on)
{
    _blackList = on;
    emit changed();
    runDetached(_storeSwitch(kBlackListKey, on, QStringLiteral("已") + onOff(on) + QStringLiteral("加速黑名单")),
                QStringLiteral("黑名单开关失败: "));
}

QString TestPageController::_initialBaseUrl() const
{
    const QString stored = SPUtils::getString(kCustomBaseUrlKey);
    // An empty stored value falls back to the active base URL.
    return stored.isEmpty() ? apiBaseUrl() : stored;
}

std::optional<QString> TestPageController::_normalizeBaseUrl(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // StrictMode makes QUrl reject malformed input rather than repair it, so isValid below fails
    // for such text.
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    // A host is required, and any query or fragment rejects the text.
    if (url.host().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    // Only an origin: no path beyond its trailing "/" (one or more).
    for (const QChar c : url.path()) {
        if (c != QLatin1Char('/'))
            return std::nullopt;
    }
    QString normal = trimmed;
    // Every trailing slash is removed, not just one.
    while (normal.endsWith(QLatin1Char('/')))
        normal.chop(1);
    return normal;
}

void TestPageController::configureBaseUrl()
{
    runDetached(_configureBaseUrl(), QStringLiteral("Base URL 配置失败: "));
}

QCoro::Task<> TestPageController::_configureBaseUrl()
{
    QPointer<TestPageController> self(this);
    // The dialog is prefilled with the stored custom URL or the active one; no text back means the
    // user cancelled.
    const std::optional<QString> text = co_await _showBaseUrlDialog(_initialBaseUrl());
    if (!text || self.isNull() || _closed)
        co_return;
    const QString trimmed = text->trimmed();
    const std::optional<QString> normal = _normalizeBaseUrl(trimmed);
    // Empty text means "clear the custom URL"; non-empty text that is not an origin toasts and
    // stores nothing.
    if (!trimmed.isEmpty() && !normal) {
        showToast(QStringLiteral("请输入正确的 http 或 https 地址"));
        co_return;
    }
    if (trimmed.isEmpty())
        co_await SPUtils::remove(kCustomBaseUrlKey);
    else
        co_await SPUtils::setString(kCustomBaseUrlKey, *normal);
    // Checked again because the storage write awaited.
    if (self.isNull() || _closed)
        co_return;
    emit changed();
    showToast(QStringLiteral("配置已保存，请杀掉进程重新进入"));
}

QCoro::Task<std::optional<QString>> TestPageController::_showBaseUrlDialog(QString initial)
{
    // A dialog still open is cancelled first, so at most one completion is pending; its waiter
    // receives no text.
    if (auto earlier = std::move(_baseUrlDialog))
        earlier->complete(std::nullopt);
    // Once the page is closed, no new dialog opens.
    if (_closed)
        co_return std::nullopt;
    auto dialog = vrel::async::Completion<std::optional<QString>>::create();
    // Storing the completion makes baseUrlDialogOpen true before the signal tells the page.
    _baseUrlDialog = dialog;
    _baseUrlDialogText = std::move(initial);
    emit baseUrlDialogChanged();
    const std::optional<QString> text = co_await dialog->wait();
    co_return text;
}

void TestPageController::finishBaseUrlDialog(bool saved, const QString &text)
{
    // The completion is taken out first, so baseUrlDialogOpen already reads false when the signal
    // fires, and a second call returns at the null check.
    auto dialog = std::move(_baseUrlDialog);
    if (!dialog)
        return;
    emit baseUrlDialogChanged();
    // On cancel the text is dropped.
    dialog->complete(saved ? std::optional<QString>(text) : std::nullopt);
}

QStringList TestPageController::nodeList() const
{
    const DeveloperToolsSources *sources = _parts.sources;
    // The sources' list wins; otherwise the comma list from the settings is used, trimmed and
    // without blanks, so " a, ,b" gives a and b.
    if (sources && sources->nodeList)
        return sources->nodeList();
    QStringList nodes;
    for (const QString &part : AppSettings::instance().text("developer.nodeProbeList").split(QLatin1Char(','))) {
        if (!part.trimmed().isEmpty())
            nodes << part.trimmed();
    }
    return nodes;
}

QString TestPageController::_buildNodeProbeSummary(const QStringList &nodes, const ProbeResults &results)
{
    QStringList lines;
    for (const QString &node : nodes) {
        const auto found = results.find(node);
        // A node with no entry, or whose probe gave no samples, gets the unavailable line.
        if (found == results.end() || !found->second) {
            lines << node + QStringLiteral("：原生探测不可用");
            continue;
        }
        const std::vector<NodeProbeSample> &samples = *found->second;
        const QString total = QString::number(samples.size());
        // A sample without ms counts as a lost packet.
        int answered = 0;
        double sum = 0;
        for (const NodeProbeSample &sample : samples) {
            if (sample.ms) {
                ++answered;
                sum += *sample.ms;
            }
        }
        // This branch avoids dividing by zero when no packet answered.
        if (answered == 0) {
            lines << node + QStringLiteral("：0/") + total + QStringLiteral(" 包成功");
            continue;
        }
        // For example, samples of 10 ms, 20 ms and one lost give "2/3 包成功，平均 15.0 ms".
        lines << node + QStringLiteral("：") + QString::number(answered) + QLatin1Char('/') + total +
                     QStringLiteral(" 包成功，平均 ") + QString::number(sum / answered, 'f', 1) + QStringLiteral(" ms");
    }
    return lines.join(QLatin1Char('\n'));
}

void TestPageController::startNodeProbe()
{
    // A tap during a run is ignored. The coroutine checks again because it is public and can be
    // started directly.
    if (_probeRunning)
        return;
    runDetached(_testLocalNodeProbe(), QStringLiteral("节点耗时探测失败: "));
}

QCoro::Task<> TestPageController::_testLocalNodeProbe()
{
    if (_probeRunning)
        co_return;
    QPointer<TestPageController> self(this);
    // The flag is set before the first await, so taps during the run are ignored.
    _probeRunning = true;
    emit changed();
    ProbeResults results;
    const QStringList nodes = nodeList();
    try {
        DeveloperToolsSources *sources = _parts.sources;
        // This copies the probe function or yields an empty one; with an empty one, probeOne
        // returns no samples for every node.
        const auto probe = sources && sources->probeNode ? sources->probeNode : decltype(sources->probeNode)();
        // For example, 120 nodes make batches 0–49, 50–99 and 100–119. All probes of a batch start
        // before any is awaited, so they run together, and the next batch starts only after every
        // result of this one is in.
        for (qsizetype start = 0; start < nodes.size(); start += kBatchSize) {
            const QStringList batch = nodes.mid(start, kBatchSize);
            std::vector<vrel::async::SharedFuture<Samples>> running;
            for (const QString &node : batch)
                running.push_back(vrel::async::SharedFuture<Samples>::start(probeOne(probe, node)));
            for (qsizetype i = 0; i < batch.size(); ++i) {
                const Samples samples = co_await running[static_cast<std::size_t>(i)];
                // Results are keyed by address, so a node listed twice keeps its later result and
                // gets two identical summary lines.
                results[batch.at(i)] = samples;
                Log::network(kProbeTag + QStringLiteral("nodeIp=") + batch.at(i) + QStringLiteral(", samples=") +
                             samplesText(samples));
            }
        }
        // A run that ends after close leaves the summary and toasts untouched.
        if (self.isNull() || _closed)
            co_return;
        _probeSummary = _buildNodeProbeSummary(nodes, results);
        showToast(QStringLiteral("节点耗时探测完成，请查看结果或日志"));
    } catch (...) {
        // The failure reason replaces the summary only while the page is open.
        const QString reason = vrel::async::describeError(std::current_exception());
        Log::e(kProbeTag + QStringLiteral("节点耗时探测异常: ") + reason);
        if (!self.isNull() && !_closed) {
            _probeSummary = QStringLiteral("探测异常：") + reason;
            showToast(QStringLiteral("节点耗时探测异常，请查看日志"));
        }
    }
    if (self.isNull() || _closed)
        co_return;
    // The running flag is cleared after both success and failure, but only while the page is open.
    _probeRunning = false;
    emit changed();
}

void TestPageController::openInspector()
{
    KetraUiHelper::showKetraScreen(_parts.inspector);
}

void TestPageController::clearCache()
{
    QPointer<TestPageController> self(this);
    // The pointer is passed as a parameter rather than captured, so it lives in the coroutine
    // frame after the lambda temporary is gone.
    runDetached(
        [](QPointer<TestPageController> page) -> QCoro::Task<> {
            co_await SPUtils::clear();
            // The page may have closed or been destroyed while the storage was cleared.
            if (page.isNull() || page->_closed)
                co_return;
            showToast(QStringLiteral("已清除，请杀掉进程重启应用"));
        }(self),
        QStringLiteral("清除缓存失败: "));
}

void TestPageController::openBridgeTest()
{
    // Opens the web view with the bridge test title and the local HTML page's path.
    jump2Page(RouteNames::webView,
              QVariantMap{{QStringLiteral("title"), kBridgeTestTitle}, {QStringLiteral("url"), kBridgeTestPage}});
}

void TestPageController::openNetworkDiagnosis()
{
    jump2Page(RouteNames::networkPathDiagnosis);
}

void TestPageController::openRateLimitChart()
{
    jump2Page(RouteNames::rateLimitChart);
}

void TestPageController::shareLogs()
{
    // The share host shows the sharing's messages on the page; failures are logged.
    runDetached(LogFileManager::shareLogFiles(_parts.share, _shareHost), QStringLiteral("日志分享失败: "));
}

#include "moc_test_page_controller.cpp"
