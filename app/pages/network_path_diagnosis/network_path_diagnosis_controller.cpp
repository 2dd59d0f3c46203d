/*
 * Runs a two-stage network path check and exposes its state to QML. The first stage probes a
 * resolver address: the global one when any line is in line, else the mainland one. The second
 * probes the current node's IPv4 address and runs only when the first completes without a
 * time-out; the two results are then joined. Each stage passes through _runStage, which sets the
 * active request id, limits the wait to kStageLimit and drops replies arriving after close or
 * after another stage took over. Progress counts packets across both stages and only rises. At the
 * end the raw replies may be sent as a usage event.
 */
#include "pages/network_path_diagnosis/network_path_diagnosis_controller.h"

#include "core/event_const.h"
#include "core/seams/live_node.h"
#include "core/seams/usage_events.h"
#include "models/network_path_format_error.h"
#include "pages/network_path_diagnosis/network_path_presenter.h"
#include "utils/agreement_key.h"
#include "utils/app_settings.h"
#include "utils/log.h"
#include "utils/native/native_channel.h"
#include "utils/sp_utils.h"
#include "vpn/boost_session.h"
#include "vpn/route_catalogue.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"
#include "vrel_async/timeout.h"

#include <QPointer>
#include <QUuid>
#include <QVariantList>

#include <algorithm>

namespace {

const QString kTag = QStringLiteral("[NetworkPathDiagnosis] ");
// Shown when a stage gives no result or the result cannot be read.
const QString kInvalidReply = QStringLiteral("检测未完成或返回数据无效，请重试。");

// A failure reading the setting counts as no consent, so no result event is sent.
bool consented()
{
    try {
        return SPUtils::getBool(kAgreementKey);
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace

NetworkPathDiagnosisController::NetworkPathDiagnosisController(Parts parts, QObject *parent)
    : QObject(parent), _surroundings(std::move(parts.surroundings)), _probe(std::move(parts.probe))
{
    // The boost's connection and the selected line decide whether the line
    // can be measured.
    if (BoostSession *session = parts.boost) {
        // Both signals go straight to changed, so QML re-reads every property, including
        // canStartDetection. Without a boost nothing is connected and these properties only
        // refresh on other changes.
        connect(session, &BoostSession::stateChanged, this, &NetworkPathDiagnosisController::changed);
        connect(&session->catalogue(), &RouteCatalogue::selectedRouteChanged, this,
                &NetworkPathDiagnosisController::changed);
    }
}

NetworkPathDiagnosisController::~NetworkPathDiagnosisController() = default;

NetworkPathDiagnosisController::Parts NetworkPathDiagnosisController::Parts::fromRegistry(DependencyRegistry &registry)
{
    Parts parts;
    parts.boost = registry.find<BoostSession>();
    const LiveNode *liveNode = registry.find<LiveNode>();
    // The boost's state and lines are the session's, whether or not the
    // home screen is built.
    Surroundings &surroundings = parts.surroundings;
    surroundings.connected = [session = parts.boost] { return session != nullptr && session->isConnected(); };
    surroundings.liveNodeAddress = [liveNode] { return liveNode != nullptr ? liveNode->liveNodeAddress() : QString(); };
    surroundings.selectedLine = [session = parts.boost] {
        return session != nullptr ? session->catalogue().selectedRoute() : RouteInfo();
    };
    surroundings.anyInLine = [session = parts.boost] { return session != nullptr && session->lines().anyInLine(); };
    // Both resolver addresses are read from the settings at each call, at the start of each run.
    surroundings.globalResolver = [] { return AppSettings::current("pathDiagnosis.globalResolver"); };
    surroundings.mainlandResolver = [] { return AppSettings::current("pathDiagnosis.mainlandResolver"); };
    parts.probe = NetworkPathStageProbe::over(registry.find<NetworkPathProbe>());
    return parts;
}

// Clearing the request id makes the running stage's progress callbacks and late reply ignored.
void NetworkPathDiagnosisController::onClose()
{
    _closed = true;
    _activeRequestId.reset();
}

// ---- Derived ----------------------------------------------------------------

QString NetworkPathDiagnosisController::_currentNodeIp() const
{
    // Connected: the live node's address; otherwise the selected line's ip, or empty when it has
    // none. Trimming makes a whitespace-only address count as empty.
    const QString address = _surroundings.connected() ? _surroundings.liveNodeAddress()
                                                      : _surroundings.selectedLine().ip.value_or(QString());
    return address.trimmed();
}

QString NetworkPathDiagnosisController::routeUnavailableReason() const
{
    const QString address = _currentNodeIp();
    // An empty address is reported before the IPv4 test; a hostname, for example, passes this step
    // and fails the next. An empty return means the line can be measured.
    if (address.isEmpty()) {
        return _surroundings.connected() ? QStringLiteral("未取得当前 VPN 的实际节点 IP，请重新连接后再检测。")
                                         : QStringLiteral("请先选择具有有效 IP 的线路后再检测。");
    }
    if (!isIpv4Literal(address))
        return QStringLiteral("当前线路地址不支持检测，仅支持 IPv4 地址。");
    return QString();
}

bool NetworkPathDiagnosisController::canStartDetection() const
{
    return !_isDetecting && routeUnavailableReason().isEmpty();
}

QString NetworkPathDiagnosisController::resultTitle() const
{
    // A time-out takes precedence, even over a result that reports complete execution.
    if (_timedOut)
        return QStringLiteral("检测超时");
    if (hasCompleteResult())
        return QStringLiteral("检测完成");
    return QStringLiteral("检测未完成");
}

bool NetworkPathDiagnosisController::hasCompleteResult() const
{
    return !_timedOut && _result && _result->hasCompleteExecution();
}

QString NetworkPathDiagnosisController::routeRegion() const
{
    // Once a run has started, the region comes from its snapshot, so picking another line does not
    // change how the shown run is judged.
    if (_routeSnapshot)
        return _routeSnapshot->vpnRegionEnd.value_or(QString());
    return _surroundings.selectedLine().vpnRegionEnd.value_or(QString());
}

NetworkPathQuality NetworkPathDiagnosisController::baselineQuality() const
{
    return _result ? _result->baselineQuality() : NetworkPathQuality::incomplete;
}

NetworkPathQuality NetworkPathDiagnosisController::nodeQuality() const
{
    return _result ? _result->nodeQuality(routeRegion()) : NetworkPathQuality::incomplete;
}

NetworkPathAdvice NetworkPathDiagnosisController::advice() const
{
    if (_timedOut || !_result)
        return NetworkPathAdvice::detectionIncomplete;
    return _result->adviceFor(routeRegion());
}

QString NetworkPathDiagnosisController::adviceText(NetworkPathAdvice advice)
{
    // detectionIncomplete breaks out to the closing text, which also covers any value outside
    // these cases.
    switch (advice) {
    case NetworkPathAdvice::networkNormal:
        return QStringLiteral("网络检测正常，可以正常使用");
    case NetworkPathAdvice::routeIssue:
        return QStringLiteral("尝试重新连接Wi-Fi/重启移动网络、切换线路后重新测试");
    case NetworkPathAdvice::baselineIssue:
        return QStringLiteral("尝试切换Wi-Fi/移动网络、靠近路由器、关闭后台下载后重新测试");
    case NetworkPathAdvice::detectionIncomplete:
        break;
    }
    return QStringLiteral("检测未能完成，请检查您的网络连接后重试。");
}

QString NetworkPathDiagnosisController::adviceText() const
{
    return adviceText(advice());
}

// ---- The screen -----------------------------------------------------------

QVariantList NetworkPathDiagnosisController::diagram() const
{
    return NetworkPathPresenter::diagram(_baselineStatus, baselineQuality(), _nodeStatus, nodeQuality());
}

QVariantList NetworkPathDiagnosisController::cards() const
{
    // With a null target both figures get nullopt, which the presenter formats as it does a
    // missing value.
    const auto card = [](const char *caption, const char *letter, const NetworkPathProbeTarget *target,
                         NetworkPathQuality quality) {
        return QVariantMap{
            {QStringLiteral("caption"), QString::fromUtf8(caption)},
            {QStringLiteral("icon"), NetworkPathPresenter::cardIcon(QString::fromLatin1(letter), quality)},
            {QStringLiteral("label"), NetworkPathPresenter::label(quality)},
            {QStringLiteral("color"), NetworkPathPresenter::color(quality)},
            {QStringLiteral("latency"),
             NetworkPathPresenter::figure(target != nullptr ? target->averageRttMs() : std::nullopt)},
            {QStringLiteral("jitter"),
             NetworkPathPresenter::figure(target != nullptr ? target->jitterMs() : std::nullopt)}};
    };
    const NetworkPathProbeTarget *baseline = _result ? &_result->baseline() : nullptr;
    // The node card has a target only once the joined result holds a node.
    const NetworkPathProbeTarget *node = _result && _result->node() ? &*_result->node() : nullptr;
    return QVariantList{card("当前网络 → 公网", "c", baseline, baselineQuality()),
                        card("公网 → 线路", "l", node, nodeQuality())};
}

QVariantList NetworkPathDiagnosisController::adviceRuns() const
{
    return NetworkPathPresenter::adviceRuns(adviceText());
}

QString NetworkPathDiagnosisController::titleIcon() const
{
    return NetworkPathPresenter::titleIcon(hasCompleteResult());
}

// ---- A run ----------------------------------------------------------------

void NetworkPathDiagnosisController::tapStart()
{
    // startDetection repeats this guard because it can also be called on its own.
    if (_closed || !canStartDetection())
        return;
    vrel::async::startDetached(startDetection(), [](std::exception_ptr failure) {
        Log::e(kTag + QStringLiteral("读取检测结果失败：") + vrel::async::describeError(failure));
    });
}

QCoro::Task<> NetworkPathDiagnosisController::startDetection()
{
    if (_closed || !canStartDetection())
        co_return;
    const QString nodeIp = _currentNodeIp();
    // The baseline resolver is chosen once per run, from whether any line is in line.
    const QString baselineIp =
        _surroundings.anyInLine() ? _surroundings.globalResolver() : _surroundings.mainlandResolver();
    const RouteInfo line = _surroundings.selectedLine();
    // The snapshot keeps the node address and region as they were at the start, for routeRegion
    // and the verdicts.
    _routeSnapshot = RouteInfo{
        .name = line.name, .ip = nodeIp, .vpnRegionEndId = line.vpnRegionEndId, .vpnRegionEnd = line.vpnRegionEnd};
    // All state is reset and emitted before the first await, so the screen shows the new run at
    // once: baseline detecting, node waiting, progress zero.
    _result.reset();
    _timedOut = false;
    _baselineStatus = NetworkPathStageStatus::detecting;
    _nodeStatus = NetworkPathStageStatus::waiting;
    _hasStarted = true;
    _isDetecting = true;
    _progress = 0;
    _errorText.clear();
    _repliesJson.clear();
    emit changed();

    // Stage ids are this run's id plus a suffix, so a late reply from an earlier run never matches
    // _activeRequestId.
    const QString runId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Shared with each _runStage, which stores each stage's raw reply under its stage id.
    auto replies = std::make_shared<Json>(Json::object());
    QPointer<NetworkPathDiagnosisController> self(this);
    // Tells the catch which stage to mark failed.
    bool nodeStageRunning = false;
    try {
        const std::optional<NetworkPathProbeResult> baseline =
            co_await _runStage(runId + QStringLiteral("-baseline"), baselineIp, 0, replies);
        if (self.isNull() || _closed)
            co_return;
        if (!baseline) {
            _baselineStatus = NetworkPathStageStatus::failed;
            _errorText = kInvalidReply;
            _finish(*replies);
            co_return;
        }
        _result = baseline;
        _baselineStatus = baseline->baseline().stageStatus();
        _timedOut = baseline->timedOut();
        // A baseline that timed out or is incomplete stops before the node stage. _result keeps it
        // so its figures still show.
        if (baseline->timedOut() || !baseline->baseline().hasCompleteExecution()) {
            _baselineStatus = NetworkPathStageStatus::failed;
            _errorText = baseline->timedOut() ? QStringLiteral("检测超时") : QStringLiteral("检测未完成");
            _finish(*replies);
            co_return;
        }

        nodeStageRunning = true;
        _nodeStatus = NetworkPathStageStatus::detecting;
        emit changed();
        const std::optional<NetworkPathProbeResult> node =
            co_await _runStage(runId + QStringLiteral("-node"), nodeIp, kPacketCount, replies);
        if (self.isNull() || _closed)
            co_return;
        if (!node) {
            _nodeStatus = NetworkPathStageStatus::failed;
            _errorText = kInvalidReply;
            _finish(*replies);
            co_return;
        }
        // fromSequential joins the two stage results; the node status and time-out flag are taken
        // from the joined result.
        NetworkPathProbeResult joined = NetworkPathProbeResult::fromSequential(*baseline, *node);
        _nodeStatus = joined.node()->stageStatus();
        _timedOut = joined.timedOut();
        // A node-stage time-out still keeps the partial result, with a note in the error text.
        if (node->timedOut())
            _errorText = QStringLiteral("检测超时，以下为部分结果。");
        _result = std::move(joined);
    } catch (const std::exception &failure) {
        Log::e(kTag + QStringLiteral("读取检测结果失败：") + vrel::async::describeError(failure));
        if (self.isNull() || _closed)
            co_return;
        // A TimeoutError from withTimeout marks the run as timed out. Any other exception,
        // including a rethrown format error, shows kInvalidReply.
        const bool limit = dynamic_cast<const vrel::async::TimeoutError *>(&failure) != nullptr;
        (nodeStageRunning ? _nodeStatus : _baselineStatus) = NetworkPathStageStatus::failed;
        if (limit)
            _timedOut = true;
        _errorText = limit ? QStringLiteral("检测超时，请重新检测。") : kInvalidReply;
    }
    // Reached after a full run and after a caught failure; the early returns above call _finish
    // themselves.
    _finish(*replies);
}

QCoro::Task<std::optional<NetworkPathProbeResult>>
NetworkPathDiagnosisController::_runStage(QString stageId, QString target, int offset, std::shared_ptr<Json> replies)
{
    // Set before probing, so progress callbacks and the reply can each check they still belong to
    // the active stage.
    _activeRequestId = stageId;
    QPointer<NetworkPathDiagnosisController> self(this);
    // Adds the stage offset to the probe's count, e.g. with kPacketCount 10, node completed 3
    // raises progress to 13.
    NetworkPathProbe::Progress progress = [self, stageId, offset](int completed) {
        if (self.isNull() || self->_closed || self->_activeRequestId != stageId)
            return;
        self->_raiseProgress(offset + completed);
    };
    std::optional<NetworkPathStageReply> reply;
    try {
        // kStageLimit bounds the stage; when it passes, withTimeout throws, which is handled
        // below.
        reply = co_await vrel::async::withTimeout(_probe(target, std::move(progress), stageId), kStageLimit);
    } catch (const NetworkPathFormatError &) {
        // A reply that could not be read is dropped, like any other, once
        // the stage is no longer awaited.
        if (self.isNull() || _closed || _activeRequestId != stageId)
            co_return std::nullopt;
        _activeRequestId.reset();
        throw;
    } catch (...) {
        // Clears the id only if it is still this stage's, then rethrows to startDetection.
        if (!self.isNull() && self->_activeRequestId == stageId)
            self->_activeRequestId.reset();
        throw;
    }
    // A stage superseded or closed while awaiting returns nothing and leaves the newer id alone.
    if (self.isNull() || _closed || _activeRequestId != stageId)
        co_return std::nullopt;
    _activeRequestId.reset();
    if (!reply)
        co_return std::nullopt;

    (*replies)[stageId.toStdString()] = std::move(reply->raw);
    // _repliesJson holds every reply so far, pretty-printed with an indent of two.
    _repliesJson = QString::fromStdString(replies->dump(2));
    // Progress jumps to the stage's full count only when it did not time out; a timed-out stage
    // keeps the count its packets reached.
    if (!reply->result.timedOut())
        _raiseProgress(offset + kPacketCount);
    co_return std::move(reply->result);
}

void NetworkPathDiagnosisController::_raiseProgress(int value)
{
    // The value is clamped to 0 to 2*kPacketCount and never lowered, e.g. with progress at 7, a
    // value of 5 changes nothing.
    const int bounded = std::clamp(value, 0, 2 * kPacketCount);
    if (bounded <= _progress)
        return;
    _progress = bounded;
    emit changed();
}

void NetworkPathDiagnosisController::_finish(const Json &replies)
{
    _isDetecting = false;
    _activeRequestId.reset();
    emit changed();
    // The event is sent only when some reply was stored and the user has agreed; the replies go as
    // one compact JSON string.
    if (!replies.empty() && consented())
        reportEvent(EventConst::networkDetectionResult, Json{{"result", replies.dump()}});
}

#include "moc_network_path_diagnosis_controller.cpp"
