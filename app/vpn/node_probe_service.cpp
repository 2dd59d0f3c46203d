/*
 * Runs the probe round that the header describes. schedule waits out the cold-start delay. _run
 * then uses the stored round state and the fetched node list to decide which nodes are pending.
 * _probeAndUpload starts up to kMaxWorkers _worker coroutines that share one Round: workers claim
 * IPs through Round::nextIndex, call the injected prober and push valid results onto Round::queue,
 * then wake the upload loop. The loop groups queued probes into batches by completion time,
 * uploads each batch with retries and rewrites the stored pending list after each success.
 * _displayResults and _probeSummary mirror every node's state and are republished after each
 * change.
 */
#include "vpn/node_probe_service.h"

#include "models/startup_config_model.h"
#include "network/http_utils.h"
#include "utils/agreement_key.h"
#include "utils/json_reader.h"
#include "utils/log.h"
#include "utils/native/native_channel.h"
#include "utils/sp_utils.h"
#include "vrel_async/clock.h"
#include "vrel_async/completion.h"
#include "vrel_async/errors.h"

#include <QHostAddress>

#include <algorithm>
#include <cmath>
#include <deque>
#include <set>

using vrel::async::Clock;
using vrel::async::Completion;
using Json = nlohmann::ordered_json;

namespace {

const QString kNodeProbeServiceTag = QStringLiteral("[NodeProbeService] ");

// Trimmed, non-empty texts of a list, first occurrence only.
QStringList distinctTexts(const Json &list)
{
    QStringList out;
    for (const Json &element : list) {
        // Non-string elements are skipped instead of rejecting the whole list.
        if (!element.is_string())
            continue;
        const QString text = QString::fromStdString(element.get<std::string>()).trimmed();
        if (!text.isEmpty() && !out.contains(text))
            out.append(text);
    }
    return out;
}

} // namespace

// --- models --------------------------------------------------------------------

std::optional<NodeProbeRoundState> NodeProbeRoundState::fromJson(const Json &json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto started = json.find("roundStartedAt");
    const auto pending = json.find("pendingNodeIps");
    // Both keys are required; a missing or wrongly typed one discards the whole stored state.
    if (started == json.end() || !started->is_number() || pending == json.end() || !pending->is_array())
        return std::nullopt;
    // A time in milliseconds since the epoch: above 0 and within the integer
    // range (converting a number beyond it is undefined).
    constexpr double kIntegerLimit = 9.2e18;
    // Truncating first lets a fractional time pass, while a value such as 0.5 truncates to 0 and
    // is rejected.
    const double whole = std::trunc(started->get<double>());
    // The negated comparisons also reject NaN, because every comparison with NaN is false.
    if (!(whole > 0) || !(whole < kIntegerLimit))
        return std::nullopt;
    NodeProbeRoundState state;
    // The integer read from vrel::json::asInt is preferred when it yields a value, because a
    // double loses precision above 2^53; otherwise the truncated double is used.
    const std::optional<qint64> exact = vrel::json::asInt(*started);
    state.roundStartedAt = exact ? *exact : static_cast<qint64>(whole);
    // Pending entries are only cleaned here, not checked as addresses; _run later keeps only the
    // entries that the fetched node list also contains.
    state.pendingNodeIps = distinctTexts(*pending);
    return state;
}

Json NodeProbeRoundState::toJson() const
{
    Json ips = Json::array();
    for (const QString &ip : pendingNodeIps)
        ips.push_back(ip.toStdString());
    return Json{{"roundStartedAt", roundStartedAt}, {"pendingNodeIps", std::move(ips)}};
}

bool NodeProbeNodeList::isNodeAddress(const QString &text)
{
    if (isIpv4Literal(text))
        return true;
    // Text without a colon cannot be IPv6, and any '%' zone suffix is refused before parsing, so
    // scoped addresses such as fe80::1%eth0 never count.
    if (!text.contains(QLatin1Char(':')) || text.contains(QLatin1Char('%')))
        return false;
    const QHostAddress address(text);
    return address.protocol() == QAbstractSocket::IPv6Protocol;
}

std::optional<QStringList> NodeProbeNodeList::parse(const Json *data)
{
    // A null pointer stands for a response without data; an empty array gives an empty list rather
    // than none, so callers can tell "no nodes" apart from "bad answer".
    if (data == nullptr || !data->is_array())
        return std::nullopt;
    QStringList ips;
    for (const QString &text : distinctTexts(*data)) {
        if (isNodeAddress(text))
            ips.append(text);
    }
    return ips;
}

Json NodeProbeReport::toJson() const
{
    Json samples = Json::array();
    for (const NodeProbeSample &sample : probeData)
        samples.push_back(sample.toJson());
    return Json{{"probe_time", probeTime},
                {"node_ip", nodeIp.toStdString()},
                {"protocol", protocol.toStdString()},
                {"probe_data", std::move(samples)},
                {"user_data", userData.toJson()}};
}

QString NodeProbeDisplayResult::toDisplayText() const
{
    // With no samples the line reports a failed probe, whatever the upload fields hold.
    if (!samples)
        return nodeIp + QStringLiteral("：原生探测失败，待下次重试");
    // Precedence: a stopped upload wins, then an unset uploaded means not yet sent, then true
    // means success and false means failure.
    const QString state = uploadStopped ? QStringLiteral("本轮已停止上报")
                          : !uploaded   ? QStringLiteral("待上报")
                          : *uploaded   ? QStringLiteral("上报成功")
                                        : QStringLiteral("上报失败");
    qint64 total = 0;
    int replied = 0;
    for (const NodeProbeSample &sample : *samples) {
        // Samples without ms count as lost packets: they add to n but not to the average.
        if (sample.ms) {
            total += *sample.ms;
            ++replied;
        }
    }
    const QString n = QString::number(samples->size());
    if (replied == 0)
        return nodeIp + QStringLiteral("：0/") + n + QStringLiteral(" 包成功，") + state;
    // The average covers replies only; for example, 3 replies of 10, 20 and 30 ms out of 10
    // samples show 3/10 with an average of 20.0.
    const double average = static_cast<double>(total) / replied;
    return nodeIp + QStringLiteral("：") + QString::number(replied) + QStringLiteral("/") + n +
           QStringLiteral(" 包成功，平均 ") + QString::number(average, 'f', 1) + QStringLiteral(" ms，") + state;
}

// --- service -------------------------------------------------------------------

// One round's probing: the pending set, the shared next index, the queue of
// finished probes and the batch loop's wake-up.
struct NodeProbeService::Round {
    // A finished probe waiting in the queue for a batch upload.
    struct Completed {
        qint64 completedAtMs = 0; // the library clock's monotonic ms
        NodeProbeReport report;
    };

    NodeProbeRoundState state;
    QStringList pending; // not yet reported, in probing order
    // Next index into state.pendingNodeIps that a worker takes; it is shared by all workers of the
    // round.
    qsizetype nextIndex = 0;
    // Number of workers still looping; the upload loop keeps running until this reaches zero and
    // the queue is empty.
    int running = 0;
    // Appended in completion order on one thread, so completedAtMs never decreases from front to
    // back.
    std::deque<Completed> queue;
    // One-shot signal that the upload loop replaces after each wait.
    std::shared_ptr<Completion<void>> wake = Completion<void>::create();
    NodeProbeUserData userData;
    // Set when a non-IPv4 node was dropped from pending; it makes the round save its pending list
    // at the end even if no upload succeeded.
    bool refusedAny = false;

    void wakeUp()
    {
        // Several workers may finish before the loop resumes; the guard makes sure the completion
        // is completed only once.
        if (!wake->isDone())
            wake->complete();
    }
};

// Without a prober every probe yields no samples, so IPv4 nodes stay pending and other nodes are
// dropped; without a lookup, a default NetworkDiagnosis is captured and handed to resolve whenever
// the lookup runs.
NodeProbeService::NodeProbeService(Prober prober, UserDataLookup lookup)
    : _prober(prober ? std::move(prober) : Prober([](QString) -> QCoro::Task<Samples> { co_return std::nullopt; })),
      _lookup(lookup ? std::move(lookup) : UserDataLookup([diagnosis = NetworkDiagnosis()] {
          return NodeProbeUserDataResolver::resolve(diagnosis);
      }))
{
}

void NodeProbeService::markColdStart()
{
    // Only the first call records the time, so the call from schedule keeps any earlier mark.
    if (!_coldStartMs)
        _coldStartMs = Clock::instance().monotonicMs();
}

QCoro::Task<> NodeProbeService::schedule(StartupConfigModel config)
{
    // A missing probe_interval reads as 0 and therefore turns probing off.
    const qint64 interval = config.probeInterval.value_or(0);
    if (interval < 1) {
        Log::i(kNodeProbeServiceTag + QStringLiteral("probe_interval 无效或为 0，禁止探测上报"));
        co_return;
    }
    // _scheduled is set before the first co_await, so a second call that arrives during the delay
    // also returns at once.
    if (_scheduled)
        co_return;
    _scheduled = true;
    markColdStart();
    // The delay counts from the cold start: a cold start 12 s ago leaves 18 s to wait, and one 40
    // s ago leaves no wait.
    const qint64 elapsed = Clock::instance().monotonicMs() - *_coldStartMs;
    if (elapsed < kColdStartDelay.count())
        co_await _wait(std::chrono::milliseconds(kColdStartDelay.count() - elapsed));
    // Round exceptions are logged and swallowed here, so they do not reach the detached caller.
    try {
        co_await _run(interval);
    } catch (...) {
        Log::e(kNodeProbeServiceTag + QStringLiteral("节点探测任务异常：") +
               vrel::async::describeError(std::current_exception()));
    }
}

QCoro::Task<> NodeProbeService::_wait(std::chrono::milliseconds delay)
{
    // The timer ends with the service; its wait is then never resumed.
    auto done = Completion<void>::create();
    // Each call creates its own Completion, so concurrent waits (cold start, batch window, upload
    // backoff) do not interfere.
    Clock::instance().schedule(
        delay, [done] { done->complete(); }, this);
    co_await done->wait();
}

QCoro::Task<> NodeProbeService::_run(qint64 intervalSeconds)
{
    // Consent is read when the round runs, after the cold-start delay, not when it was scheduled.
    if (!SPUtils::getBool(kAgreementKey)) {
        Log::i(kNodeProbeServiceTag + QStringLiteral("用户未同意隐私协议，跳过节点探测"));
        co_return;
    }
    // Epoch time is used for the round start because that value is persisted across processes,
    // which the monotonic clock cannot support.
    const qint64 now = Clock::instance().epochMs();
    const std::optional<NodeProbeRoundState> stored = co_await _loadRoundState();
    NodeProbeRoundState round;
    // For example, with an interval of 3600 a stored round that began 1000 s ago is resumed; after
    // 3600 s, or with nothing stored, a fresh round starts.
    if (stored && now - stored->roundStartedAt < intervalSeconds * 1000) {
        // A finished round inside the interval needs no network call at all.
        if (stored->pendingNodeIps.isEmpty()) {
            Log::i(kNodeProbeServiceTag + QStringLiteral("当前轮次已完成且未到间隔，不拉取节点列表"));
            co_return;
        }
        const std::optional<QStringList> fetched = co_await _fetchNodeIps();
        // A failed fetch returns before saving, so the stored state stays as it was.
        if (!fetched)
            co_return;
        round.roundStartedAt = stored->roundStartedAt;
        // Stored order is kept, but nodes the server no longer lists are dropped; newly listed
        // nodes wait for a fresh round.
        for (const QString &ip : stored->pendingNodeIps) {
            if (fetched->contains(ip))
                round.pendingNodeIps.append(ip);
        }
    } else {
        const std::optional<QStringList> fetched = co_await _fetchNodeIps();
        if (!fetched)
            co_return;
        round.roundStartedAt = now;
        round.pendingNodeIps = *fetched;
    }
    // Saved before probing, so a process killed mid-round resumes with this list; an empty list
    // marks the round finished until the interval passes.
    co_await _saveRoundState(round);
    if (round.pendingNodeIps.isEmpty()) {
        Log::i(kNodeProbeServiceTag + QStringLiteral("本轮没有需要探测的节点"));
        co_return;
    }
    co_await _probeAndUpload(std::move(round));
}

QCoro::Task<std::optional<NodeProbeRoundState>> NodeProbeService::_loadRoundState()
{
    const QString text = SPUtils::getString(kRoundStateKey);
    // Empty stored text means no round has been stored yet.
    if (text.isEmpty())
        co_return std::nullopt;
    std::optional<NodeProbeRoundState> state;
    // Json::parse throws on malformed text and fromJson returns none on a wrong shape; both cases
    // lead to removing the key below.
    try {
        state = NodeProbeRoundState::fromJson(Json::parse(text.toStdString()));
    } catch (const std::exception &e) {
        Log::i(kNodeProbeServiceTag + QStringLiteral("读取节点探测轮次失败，已丢弃损坏状态：") +
               vrel::async::describeError(e));
    }
    if (!state)
        co_await SPUtils::remove(kRoundStateKey);
    co_return state;
}

QCoro::Task<> NodeProbeService::_saveRoundState(NodeProbeRoundState state)
{
    const QString text = QString::fromStdString(state.toJson().dump());
    co_await SPUtils::setString(kRoundStateKey, text);
}

QCoro::Task<std::optional<QStringList>> NodeProbeService::_fetchNodeIps()
{
    const ApiResponse<Json> response = co_await HttpUtils::instance().get(kNodesPath);
    if (!response.isSuccess()) {
        Log::i(kNodeProbeServiceTag + QStringLiteral("获取节点列表失败，code=") + QString::number(response.code) +
               QStringLiteral("，message=") + response.message);
        co_return std::nullopt;
    }
    // A successful response without data counts as a bad answer (none), not as an empty node list.
    std::optional<QStringList> ips = NodeProbeNodeList::parse(response.data ? &*response.data : nullptr);
    if (!ips)
        Log::i(kNodeProbeServiceTag + QStringLiteral("节点列表响应不是 IP 数组，保留当前待测队列"));
    co_return ips;
}

bool NodeProbeService::_isValidSamples(const Samples &samples)
{
    // Any count other than kSampleCount fails, and the set catches duplicates: seq 1..9 plus a
    // second 9 gives 9 distinct values, not 10.
    if (!samples || samples->size() != static_cast<size_t>(kSampleCount))
        return false;
    std::set<int> seen;
    for (const NodeProbeSample &sample : *samples) {
        if (sample.seq < 1 || sample.seq > kSampleCount)
            return false;
        seen.insert(sample.seq);
    }
    return seen.size() == static_cast<size_t>(kSampleCount);
}

NodeProbeDisplayResult &NodeProbeService::_display(const QString &nodeIp)
{
    // This is a linear search by IP; a missing node is appended as failed, not yet uploaded and
    // not stopped. The returned reference is valid only until the next push_back into
    // _displayResults.
    for (NodeProbeDisplayResult &entry : _displayResults) {
        if (entry.nodeIp == nodeIp)
            return entry;
    }
    _displayResults.push_back(NodeProbeDisplayResult{nodeIp, std::nullopt, std::nullopt, false});
    return _displayResults.back();
}

void NodeProbeService::_publishSummary()
{
    QStringList lines;
    for (const NodeProbeDisplayResult &entry : _displayResults)
        lines.append(entry.toDisplayText());
    // The placeholder shows while the round has no finished node; the signal fires only when the
    // text changes.
    const QString summary = lines.isEmpty() ? QStringLiteral("探测中，暂无完成节点") : lines.join(QLatin1Char('\n'));
    if (summary == _probeSummary)
        return;
    _probeSummary = summary;
    emit probeSummaryChanged();
}

QCoro::Task<> NodeProbeService::_worker(std::shared_ptr<Round> round)
{
    try {
        // Each worker loops until the shared index passes the end, so a worker that starts late
        // simply finds nothing left.
        while (round->nextIndex < round->state.pendingNodeIps.size()) {
            // The index is claimed before the co_await, so while this worker waits on the prober,
            // other workers take the following IPs.
            const QString ip = round->state.pendingNodeIps.at(round->nextIndex++);
            // Epoch time taken at the start of the probe becomes the report's probe_time.
            const qint64 startedAt = Clock::instance().epochMs();
            const Samples samples = co_await _prober(ip);
            if (_isValidSamples(samples)) {
                NodeProbeDisplayResult &entry = _display(ip);
                entry = NodeProbeDisplayResult{ip, samples, std::nullopt, false};
                _publishSummary();
                NodeProbeReport report;
                report.probeTime = startedAt;
                report.nodeIp = ip;
                report.probeData = *samples;
                report.userData = round->userData;
                // completedAtMs uses the monotonic clock, so wall-clock changes cannot distort
                // batching.
                round->queue.push_back(Round::Completed{Clock::instance().monotonicMs(), std::move(report)});
                round->wakeUp();
            } else if (!isIpv4Literal(ip)) {
                // The ICMP engine takes IPv4 only: retrying would never end
                // the round.
                Log::i(kNodeProbeServiceTag + QStringLiteral("节点 ") + ip +
                       QStringLiteral(" 不是 IPv4 地址，原生探测不支持，本轮记为失败"));
                _display(ip) = NodeProbeDisplayResult{ip, std::nullopt, std::nullopt, false};
                _publishSummary();
                // Removed only from the in-memory list; the change is persisted at the next
                // successful upload save, or at the round's end through refusedAny.
                round->pending.removeAll(ip);
                round->refusedAny = true;
            } else {
                // The node stays in round->pending and therefore in every list saved later this
                // round.
                Log::i(kNodeProbeServiceTag + QStringLiteral("节点 ") + ip +
                       QStringLiteral(" 原生探测结果无效，保留待下次重试"));
                _display(ip) = NodeProbeDisplayResult{ip, std::nullopt, std::nullopt, false};
                _publishSummary();
            }
        }
    } catch (...) {
        // The counter and wake-up must also happen on the exception path, or the upload loop would
        // wait forever for a worker that has ended.
        --round->running;
        round->wakeUp();
        throw;
    }
    --round->running;
    round->wakeUp();
}

QCoro::Task<> NodeProbeService::_probeAndUpload(NodeProbeRoundState state)
{
    // The lookup starts once per service and its result is shared by later rounds; an invalid
    // future means it has never been started.
    if (!_userDataLookup.isValid())
        _userDataLookup = vrel::async::SharedFuture<NodeProbeUserData>::start(_lookup());
    const NodeProbeUserData userData = co_await _userDataLookup;

    auto round = std::make_shared<Round>();
    round->state = state;
    round->pending = state.pendingNodeIps;
    round->userData = userData;
    // Display state belongs to this round only; clearing it resets the summary to the placeholder.
    _displayResults.clear();
    _publishSummary();

    // The worker count is capped by the node count: 7 pending nodes start 7 workers, and 120 start
    // 50.
    const int workerCount = static_cast<int>(std::min<qsizetype>(kMaxWorkers, state.pendingNodeIps.size()));
    std::vector<vrel::async::SharedFuture<void>> workers;
    // Set before the workers start, because each worker decrements it when its loop ends.
    round->running = workerCount;
    for (int i = 0; i < workerCount; ++i)
        workers.push_back(vrel::async::SharedFuture<void>::start(_worker(round)));

    bool uploadFailed = false;
    std::optional<qint64> firstUploadMs;
    int attempted = 0;
    int succeeded = 0;
    // The loop ends only when no worker is running and every finished probe has been taken.
    while (round->running > 0 || !round->queue.empty()) {
        if (round->queue.empty()) {
            // A local copy of the completion is kept, because the pointer in Round is replaced
            // once the wait returns.
            const std::shared_ptr<Completion<void>> wake = round->wake;
            co_await wake->wait();
            // A wake-up between the wait and this line is not lost, because the loop checks the
            // queue and the running count again before it waits.
            round->wake = Completion<void>::create();
            continue;
        }
        // The batch window opens at the completion time of the first queued probe.
        const qint64 firstAt = round->queue.front().completedAtMs;
        // The 500 ms wait lets probes that finish shortly after join the batch; completions at 0,
        // 300 and 700 ms put the first two in one batch and leave the third for the next.
        co_await _wait(kBatchWindow);
        std::vector<NodeProbeReport> batch;
        while (!round->queue.empty() && round->queue.front().completedAtMs - firstAt <= kBatchWindow.count()) {
            batch.push_back(std::move(round->queue.front().report));
            round->queue.pop_front();
        }
        // After a failed upload, later batches are drained and marked stopped without being sent,
        // and their nodes stay pending in the stored state.
        if (uploadFailed) {
            for (const NodeProbeReport &report : batch)
                _display(report.nodeIp).uploadStopped = true;
            _publishSummary();
            continue;
        }
        // Marks the first upload attempt, from which the logged total duration is measured.
        if (!firstUploadMs)
            firstUploadMs = Clock::instance().monotonicMs();
        attempted += static_cast<int>(batch.size());
        // The IPs are copied out because the batch is moved into the upload call.
        QStringList ips;
        for (const NodeProbeReport &report : batch)
            ips.append(report.nodeIp);
        const bool uploaded = co_await _uploadReports(std::move(batch));
        for (const QString &ip : ips)
            _display(ip).uploaded = uploaded;
        _publishSummary();
        // On success the uploaded IPs leave pending and the shorter list is saved at once, so a
        // restart does not upload them again.
        if (uploaded) {
            for (const QString &ip : ips)
                round->pending.removeAll(ip);
            const NodeProbeRoundState saved{state.roundStartedAt, round->pending};
            co_await _saveRoundState(saved);
            succeeded += static_cast<int>(ips.size());
        } else {
            // One batch that fails all its attempts stops uploading for the rest of the round.
            uploadFailed = true;
        }
    }
    for (const vrel::async::SharedFuture<void> &worker : workers)
        co_await worker;
    // Needed only when a non-IPv4 node was dropped, because successful uploads have already saved
    // their own changes.
    if (round->refusedAny) {
        const NodeProbeRoundState saved{state.roundStartedAt, round->pending};
        co_await _saveRoundState(saved);
    }

    QString timing;
    if (!firstUploadMs) {
        timing = QStringLiteral("未发起接口上报");
    } else {
        // For example: 1200ms, with 8 nodes attempted, 5 succeeded and 3 not succeeded.
        timing = QString::number(Clock::instance().monotonicMs() - *firstUploadMs) + QStringLiteral("ms，已尝试节点=") +
                 QString::number(attempted) + QStringLiteral("，成功节点=") + QString::number(succeeded) +
                 QStringLiteral("，未成功节点=") + QString::number(attempted - succeeded);
    }
    Log::i(kNodeProbeServiceTag + QStringLiteral("本轮节点探测汇总（上报结束）：\n") + _probeSummary +
           QStringLiteral("\n上报总耗时：") + timing);
}

QCoro::Task<bool> NodeProbeService::_uploadReports(std::vector<NodeProbeReport> reports)
{
    // The body is built once and reused for every attempt.
    Json body = Json::array();
    for (const NodeProbeReport &report : reports)
        body.push_back(report.toJson());
    for (int attempt = 1; attempt <= kUploadAttempts; ++attempt) {
        // The backoff grows linearly: no wait before attempt 1, 1 s before attempt 2, 2 s before
        // attempt 3.
        if (attempt > 1)
            co_await _wait(std::chrono::seconds(attempt - 1));
        const ApiResponse<Json> response = co_await HttpUtils::instance().postList(kProbePath, body);
        if (response.isSuccess())
            co_return true;
        Log::i(kNodeProbeServiceTag + QStringLiteral("上报节点探测结果失败，attempt=") + QString::number(attempt) +
               QStringLiteral("/") + QString::number(kUploadAttempts) + QStringLiteral("，code=") +
               QString::number(response.code) + QStringLiteral("，message=") + response.message);
    }
    co_return false;
}

// --- seam ----------------------------------------------------------------------

void NodeProbeSeam::markColdStart()
{
    _service.markColdStart();
}

void NodeProbeSeam::schedule(const StartupConfigModel &config)
{
    // schedule takes the configuration by value, so the detached coroutine keeps its own copy
    // after the reference goes away; exceptions that escape the task are logged by the handler.
    vrel::async::startDetached(_service.schedule(config), [](std::exception_ptr e) {
        Log::e(kNodeProbeServiceTag + QStringLiteral("节点探测任务异常：") + vrel::async::describeError(e));
    });
}

#include "moc_node_probe_service.cpp"
