/*
 * Drives a rate-limit test page that has two independent measurements and a shared log. The total
 * test polls a local metrics endpoint about once per second and turns the change in its byte
 * counters between polls into KB/s samples. The single-connection test downloads one URL through a
 * SOCKS5 proxy and samples its byte count each second. _run and _singleAttempt act as generation
 * counters: starts, stops, resets and closes bump them, and a coroutine step that resumes holding
 * a stale value drops its work. _closed, set by onClose or the destructor, blocks later redraws,
 * toasts and starts. The getters build QML tiles, chart points and newest-first log rows from this
 * state.
 */
#include "pages/rate_limit_chart/rate_limit_chart_controller.h"

#include "common/share/share_service.h"
#include "common/toast_utils.h"
#include "features_shared/logs/log_file_manager.h"
#include "utils/app_settings.h"
#include "utils/log.h"
#include "vrel_async/completion.h"
#include "vrel_async/errors.h"
#include "vrel_async/network_manager.h"
#include "vrel_async/reply_watch.h"
#include "vrel_async/shared_task.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryFile>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace {

const QString kTag = QStringLiteral("[RateLimitChart] ");

using rate_limit::fixed;
using rate_limit::formatBytes;

// Handler for detached coroutines: an exception that escapes one is written to the log instead of
// being lost.
void logFailure(std::exception_ptr failure)
{
    Log::e(kTag + vrel::async::describeError(failure));
}

// "host:port" into its parts; the port is 0 when there is none.
std::pair<QString, quint16> hostAndPort(const QString &address)
{
    const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return {address.trimmed(), 0};
    return {address.left(colon).trimmed(), static_cast<quint16>(address.mid(colon + 1).toUInt())};
}

// One summary card in the shape the QML reads: a map with label and value.
QVariantMap tile(const QString &label, const QString &value)
{
    return QVariantMap{{QStringLiteral("label"), label}, {QStringLiteral("value"), value}};
}

} // namespace

RateLimitChartController::RateLimitChartController(Parts parts, QObject *parent)
    : QObject(parent), _parts(std::move(parts))
{
}

// Same teardown as onClose; the download is released with wasRunning false, so no final sample is
// taken, and _finishSingleConnectionStop is skipped because _closed is already set.
RateLimitChartController::~RateLimitChartController()
{
    vrel::async::cancelTimer(_pollTimer);
    ++_run;
    _closed = true;
    _releaseSingleConnection(false, _now());
}

RateLimitChartController::Parts RateLimitChartController::Parts::fromRegistry(DependencyRegistry &registry)
{
    const AppSettings &settings = AppSettings::instance();
    Parts parts;
    // The metrics setting is taken as host:port; the counters are read from its /debug/vars path
    // over plain http.
    parts.metricsUrl =
        QUrl(QStringLiteral("http://") + settings.text("rateChart.metricsAddress") + QStringLiteral("/debug/vars"));
    // The proxy setting is split the same way; a missing port leaves socksPort at 0.
    const auto [host, port] = hostAndPort(settings.text("rateChart.socksAddress"));
    parts.socksHost = host;
    parts.socksPort = port;
    parts.exportFolder = QDir::tempPath();
    // The share service is looked up once here and used only by the export.
    parts.share = registry.find<ShareService>();
    return parts;
}

void RateLimitChartController::onClose()
{
    // Marked closed first, so the release below neither logs nor emits, and polls still in flight
    // see _closed and apply nothing.
    _closed = true;
    vrel::async::cancelTimer(_pollTimer);
    ++_run;
    _releaseSingleConnection(false, _now());
}

// ---------------------------------------------------------------------------
// The total test

QCoro::Task<> RateLimitChartController::_startRecording()
{
    if (_closed)
        co_return;
    vrel::async::cancelTimer(_pollTimer);
    const QDateTime now = _now();
    // A new generation: a start that is still waiting on its first poll compares its own run with
    // this one after the await, and gives up.
    const quint64 run = ++_run;
    // Every total-test field starts over, so the first poll only seeds the counter and the first
    // sample comes from the second poll.
    _totalSeries.clear();
    _log.clear();
    _lastCounter.reset();
    _lastPollTime.reset();
    _startTime = now;
    _endTime.reset();
    _recording = true;
    _lastError.reset();
    _status = QStringLiteral("测试进行中，页面会每秒轮询一次 Xray stats。");
    _appendProcessLog(ProcessLogLevel::info,
                      QStringLiteral("开始测试，默认总量模式，stats=") + metricsUrl() +
                          QStringLiteral("，全局下行参考=") + fixed(rate_limit::kGlobalReference) +
                          QStringLiteral(" KB/s"),
                      now);
    emit changed();

    QPointer<RateLimitChartController> self(this);
    // The first poll runs at once, before the timer exists, so the baseline reading comes without
    // waiting a whole period.
    co_await _pollOnce();
    // Stopped, reset or started again meanwhile: no timer of this start
    // ticks on beside the next one's.
    if (!self || _closed || run != _run)
        co_return;
    // Repeats every kPollPeriod, each tick going through _tick; the timer is tied to this object.
    _pollTimer = vrel::async::Clock::instance().schedule(
        kPollPeriod, [this] { _tick(); }, this, true);
}

void RateLimitChartController::_tick()
{
    // Each tick starts its poll without waiting for the one before: a slow
    // endpoint's polls overlap.
    vrel::async::startDetached(_pollOnce(), logFailure);
}

QCoro::Task<> RateLimitChartController::_pollOnce()
{
    // The flag is read here only: a poll that has begun applies its outcome
    // whatever happens meanwhile.
    if (!_recording || _closed)
        co_return;
    // Counts polls awaiting an answer; it drops again only if the controller still exists when the
    // answer comes.
    ++_pollsInFlight;
    QPointer<RateLimitChartController> self(this);
    std::optional<XrayTrafficCounter> counter;
    QString failure;
    // Errors are caught into failure rather than rethrown, so a failed poll becomes a log entry
    // and a status line instead of ending the coroutine.
    try {
        const XrayTrafficCounter read = co_await _queryXrayCounter();
        counter = read;
    } catch (const RateQueryError &error) {
        failure = error.text();
    } catch (const std::exception &error) {
        failure = QString::fromStdString(error.what());
    }
    // The controller may have been destroyed during the await; none of its members are touched
    // then.
    if (!self)
        co_return;
    --_pollsInFlight;
    // Nothing redraws after the page has closed.
    if (_closed)
        co_return;
    const QDateTime now = _now();
    // A failed poll keeps the previous counter and poll time, so the next success measures across
    // the whole gap.
    if (!counter) {
        _appendProcessLog(ProcessLogLevel::error, QStringLiteral("轮询失败 error=") + failure, now);
        _lastError = failure;
        _status = QStringLiteral("轮询 Xray stats 失败");
        emit changed();
        co_return;
    }
    // Against the last counter and poll time there are when it completes.
    if (!_lastCounter || !_lastPollTime || !_startTime) {
        _appendProcessLog(ProcessLogLevel::info,
                          QStringLiteral("初始化计数器 totalRx=") + formatBytes(counter->downlink) +
                              QStringLiteral(" totalTx=") + formatBytes(counter->uplink),
                          now);
    } else {
        // dt comes from the real poll times, not the period: overlapping polls can complete only a
        // few milliseconds apart.
        const double dt = static_cast<double>(_lastPollTime->msecsTo(now)) / 1000.0;
        // A poll completing in the same millisecond as the last adds no sample, but still becomes
        // the new baseline below.
        if (dt > 0) {
            // A counter lower than the last one gives 0 rather than a negative rate.
            const double rxBytes = std::max(0.0, counter->downlink - _lastCounter->downlink);
            const double txBytes = std::max(0.0, counter->uplink - _lastCounter->uplink);
            // Example: downlink 1048576 then 1572864, 2 s apart: rxBytes 524288, and rx = 524288 /
            // 1024 / 2 = 256 KB/s.
            const double rx = rxBytes / 1024 / dt;
            const double tx = txBytes / 1024 / dt;
            // Whole seconds since the start, truncated: polls 1.4 s and 1.9 s after the start both
            // map to second 1.
            const qint64 second = std::max<qint64>(0, _startTime->msecsTo(now) / 1000);
            rate_limit::upsertSampleTo(_totalSeries, SpeedSample{second, rx, tx, counter->downlink});
            _appendProcessLog(ProcessLogLevel::sample,
                              QStringLiteral("采样成功 sec=") + QString::number(second) + QStringLiteral("s rx=") +
                                  fixed(rx) + QStringLiteral(" KB/s tx=") + fixed(tx) +
                                  QStringLiteral(" KB/s totalRx=") + formatBytes(counter->downlink) +
                                  QStringLiteral(" totalTx=") + formatBytes(counter->uplink),
                              now);
        }
    }
    // The baseline moves on only after a success.
    _lastCounter = counter;
    _lastPollTime = now;
    _lastError.reset();
    _status = QStringLiteral("测试进行中，最近一次采样成功：") + rate_limit::formatTime(now);
    emit changed();
}

QCoro::Task<XrayTrafficCounter> RateLimitChartController::_queryXrayCounter()
{
    // A manager of its own for each query, closed with whatever it still holds
    // when the query returns.
    vrel::async::OwnedNetworkManager network;
    // The endpoint is on this machine: never through a proxy.
    network->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    QNetworkRequest request(_parts.metricsUrl);
    // Redirects are not followed, so a 3xx answer fails the status check below as a non-200
    // status.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // A limit on the connection only: an answer that is slow to come is
    // waited for.
    request.setTransferTimeout(0);
    QNetworkReply *reply = network->get(request);
    auto watch = std::make_shared<vrel::async::ReplyWatch>(
        reply, vrel::async::ReplyWatch::Limits{kQueryConnectLimit, std::nullopt, std::nullopt});
    watch->start();
    co_await watch->finished();

    // The checks run in a fixed order, so a watch abort, a missing status, a non-200 status and a
    // transport error each give their own message.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (watch->abortedAs())
        throw RateQueryError(watch->timeoutMessage());
    if (!status.isValid()) {
        throw RateQueryError(reply->error() != QNetworkReply::NoError ? reply->errorString()
                                                                      : QStringLiteral("No HTTP status received"));
    }
    if (status.toInt() != 200)
        throw RateQueryError(QStringLiteral("Exception: Xray metrics HTTP ") + QString::number(status.toInt()));
    if (reply->error() != QNetworkReply::NoError)
        throw RateQueryError(reply->errorString());
    // Only a 200 answer with no error reaches the parser; whatever parseXrayCounter throws passes
    // on to _pollOnce.
    co_return rate_limit::parseXrayCounter(reply->readAll());
}

void RateLimitChartController::_stopRecording()
{
    if (_closed)
        return;
    vrel::async::cancelTimer(_pollTimer);
    const QDateTime now = _now();
    // Bumping _run stops a start that is still awaiting its first poll from arming a timer after
    // this stop.
    ++_run;
    // With _recording false no new poll begins, but polls already in flight still apply their
    // result.
    _recording = false;
    _endTime = now;
    // The status tells whether any sample was taken; an empty series means every poll failed or
    // only one succeeded.
    _status = _totalSeries.empty() ? QStringLiteral("测试已结束，但当前没有采到 Xray stats 数据。")
                                   : QStringLiteral("测试已结束，折线图已根据 Xray stats 更新。");
    _appendProcessLog(ProcessLogLevel::info,
                      QStringLiteral("结束测试，时长=") + QString::number(_durationSeconds()) +
                          QStringLiteral("s，下行峰值=") + fixed(_peakRx()) + QStringLiteral(" KB/s，结论=") +
                          conclusion(),
                      now);
    emit changed();
}

void RateLimitChartController::_resetRecording()
{
    if (_closed)
        return;
    vrel::async::cancelTimer(_pollTimer);
    ++_run;
    // Read before the release, because the release does not clear _singleRunning;
    // _finishSingleConnectionStop does that at the end.
    const bool wasRunning = _singleRunning;
    const QDateTime now = _now();
    // The download's stop lets go of it first and writes its own entry after
    // the reset's.
    _releaseSingleConnection(wasRunning, now);
    _totalSeries.clear();
    _singleSeries.clear();
    _status = QStringLiteral("已清空测试结果");
    _log.clear();
    _lastCounter.reset();
    _lastPollTime.reset();
    _startTime.reset();
    _endTime.reset();
    _recording = false;
    _lastError.reset();
    _singleBytes = 0;
    _singleBytesAtLastSample = 0;
    _appendProcessLog(ProcessLogLevel::info, QStringLiteral("清空测试结果与检测日志"), now);
    // With clearStatus true, the single test's status returns to waiting and its stop message is
    // always logged, after the reset's entry.
    _finishSingleConnectionStop(wasRunning, false, QStringLiteral("清空前停止单连接测试"), true, std::nullopt, now);
}

qint64 RateLimitChartController::_durationSeconds() const
{
    if (!_startTime)
        return 0;
    // While recording the clock runs to now; after a stop it ends at _endTime. Example: 7.9 s
    // between start and end gives 7.
    const QDateTime to = _recording ? _now() : _endTime.value_or(_now());
    return std::max<qint64>(0, _startTime->msecsTo(to) / 1000);
}

// ---------------------------------------------------------------------------
// The single-connection test

QCoro::Task<> RateLimitChartController::_startSingleConnectionDownloadTest()
{
    if (_closed)
        co_return;
    const QString url = _urlText.trimmed();
    // TolerantMode accepts loosely typed input; only an http or https scheme gets through,
    // compared in lower case.
    const QUrl parsed(url, QUrl::TolerantMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))) {
        _singleError = QStringLiteral("请输入有效的 http/https 下载地址");
        emit changed();
        co_return;
    }
    // Any earlier download is torn down first, with no summary and its status cleared; the release
    // bumps _singleAttempt, so that download's pending steps become stale.
    _stopSingleConnectionDownloadTest(false, QStringLiteral("准备启动新的单连接测试"), true);
    if (_closed)
        co_return;

    const QDateTime now = _now();
    // Built for status and log text only; the proxy itself is set from the parts below.
    const QString proxy = _parts.socksHost + QLatin1Char(':') + QString::number(_parts.socksPort);
    _singleSeries.clear();
    _singleStart = now;
    _singleLastSample = now;
    _singleBytes = 0;
    _singleBytesAtLastSample = 0;
    _singleError.reset();
    _singleStatus = QStringLiteral("单连接测试连接中，准备通过 SOCKS5 ") + proxy + QStringLiteral(" 下载。");
    _singleRunning = true;
    _appendProcessLog(ProcessLogLevel::info,
                      QStringLiteral("开始单连接测试 url=") + url + QStringLiteral(" proxy=") + proxy, now);
    emit changed();

    // This attempt's number: each later step compares it with _singleAttempt, which every release
    // increments.
    const quint64 attempt = ++_singleAttempt;
    // A fresh network manager for each download, dropped again in _releaseSingleConnection.
    _singleNetwork = std::make_unique<vrel::async::OwnedNetworkManager>();
    // No authentication; the host name goes to the proxy unresolved, and TLS
    // runs inside the tunnel with the usual certificate checks.
    (*_singleNetwork)->setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, _parts.socksHost, _parts.socksPort));
    QNetworkRequest request(parsed);
    // Redirects are followed up to kMaxRedirects, but never from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    // Asks the server not to keep the connection open for reuse.
    request.setRawHeader("connection", "close");
    // No transfer time-out: a stalled download stays until it is stopped.
    request.setTransferTimeout(0);
    QNetworkReply *reply = (*_singleNetwork)->get(request);
    _singleReply = reply;
    auto watch = std::make_shared<vrel::async::ReplyWatch>(
        reply, vrel::async::ReplyWatch::Limits{kDownloadConnectLimit, std::nullopt, std::nullopt});
    _singleWatch = watch;
    watch->start();

    // The answer's head: a final status, or the end of the reply. Completed
    // from the event loop (never inside the reply's own signals), or by a stop.
    auto head = vrel::async::Completion<void>::create();
    _singleHead = head;
    connect(
        reply, &QNetworkReply::metaDataChanged, this,
        [guard = QPointer<QNetworkReply>(reply), head] {
            if (!guard)
                return;
            const QVariant status = guard->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            // A 3xx status is skipped because the redirect will bring a new head; any other status
            // completes the head.
            if (status.isValid() && status.toInt() / 100 != 3)
                head->complete();
        },
        Qt::QueuedConnection);
    connect(
        reply, &QNetworkReply::finished, this, [head] { head->complete(); }, Qt::QueuedConnection);
    co_await head->wait();
    // Also reached when a stop completed the head: that stop bumped _singleAttempt and cleared
    // _singleReply, so this start ends quietly.
    if (_closed || attempt != _singleAttempt || !_singleReply)
        co_return;

    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    QString failure;
    // No status means the server never answered: the watch's timeout text is preferred, else the
    // reply's own error.
    if (!statusValue.isValid()) {
        failure = watch->timeoutMessage();
        if (failure.isEmpty())
            failure = reply->errorString();
    } else if (const int status = statusValue.toInt(); status < 200 || status > 299) {
        failure = QStringLiteral("HttpException: 单连接下载 HTTP ") + QString::number(status) +
                  QStringLiteral(", uri = ") + url;
    }
    if (!failure.isEmpty()) {
        _stopSingleConnectionDownloadTest(false, QStringLiteral("单连接测试启动失败: ") + failure, false, failure);
        co_return;
    }

    // The sampler starts only after a 2xx head has arrived, so the first sample covers the first
    // second of body.
    _singleTimer = vrel::async::Clock::instance().schedule(
        std::chrono::milliseconds(1000), [this] { _captureSingleConnectionSample(); }, this, true);
    _singleStatus = QStringLiteral("单连接测试下载中，目标=") + url;
    emit changed();

    // The body: each chunk adds its bytes; the end stops the test.
    _singleBytes += reply->readAll().size();
    // Connected directly, unlike finished; the bytes are read and thrown away, and only their
    // count is kept.
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, attempt] {
        if (attempt == _singleAttempt)
            _singleBytes += reply->readAll().size();
    });
    connect(
        reply, &QNetworkReply::finished, this, [this, attempt] { _onBodyEnded(attempt); }, Qt::QueuedConnection);
    // A reply that finished while the head was awaited emits no further finished, so its end is
    // handled here directly.
    if (reply->isFinished())
        _onBodyEnded(attempt);
}

void RateLimitChartController::_onBodyEnded(quint64 attempt)
{
    // Stale calls (a later attempt, a stop, a close) do nothing; a second call for the same
    // attempt finds _singleAttempt already bumped by the first call's stop.
    if (_closed || attempt != _singleAttempt || !_singleReply)
        return;
    QNetworkReply *reply = _singleReply;
    // Takes the last buffered bytes before judging the outcome, so the final sample includes them.
    _singleBytes += reply->readAll().size();
    if (reply->error() != QNetworkReply::NoError) {
        // The watch's timeout text, when it has one, wins over the reply's error string.
        QString text = _singleWatch ? _singleWatch->timeoutMessage() : QString();
        if (text.isEmpty())
            text = reply->errorString();
        _stopSingleConnectionDownloadTest(false, QStringLiteral("单连接下载异常: ") + text, false, text);
        return;
    }
    // A normal end: no summary line and no error.
    _stopSingleConnectionDownloadTest(false, QStringLiteral("单连接下载完成"));
}

void RateLimitChartController::_stopSingleConnectionDownloadTest(bool summary, const QString &message, bool clearStatus,
                                                                 const std::optional<QString> &error)
{
    // Captured before the release, which takes one more sample only for a running test.
    const bool wasRunning = _singleRunning;
    const QDateTime now = _now();
    _releaseSingleConnection(wasRunning, now);
    _finishSingleConnectionStop(wasRunning, summary, message, clearStatus, error, now);
}

void RateLimitChartController::_releaseSingleConnection(bool wasRunning, const QDateTime &now)
{
    // The timer stops first; then a forced final sample uses the bytes counted so far, before the
    // reply is aborted and its counters are dropped.
    vrel::async::cancelTimer(_singleTimer);
    if (wasRunning)
        _captureSingleConnectionSample(true, now);
    ++_singleAttempt;
    if (QNetworkReply *reply = _singleReply) {
        // All of the reply's connections to this controller are cut first, so abort's finished
        // signal reaches neither the head lambda nor _onBodyEnded.
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
    _singleReply = nullptr;
    _singleWatch.reset();
    _singleNetwork.reset();
    // A start still waiting for the answer's head ends now.
    if (auto head = std::exchange(_singleHead, nullptr))
        head->complete();
}

void RateLimitChartController::_finishSingleConnectionStop(bool wasRunning, bool summary, const QString &message,
                                                           bool clearStatus, const std::optional<QString> &error,
                                                           const QDateTime &now)
{
    // Once closed, nothing is written to the status or the log and no signal is sent.
    if (_closed)
        return;
    _singleRunning = false;
    if (clearStatus) {
        _singleStatus = QStringLiteral("等待开始单连接下载测试");
        _singleError.reset();
    } else {
        _singleStatus = message;
        _singleError = error;
    }
    // A stop of an idle test is logged only when it carries an error or clears the status.
    if (wasRunning || error || clearStatus)
        _appendProcessLog(error ? ProcessLogLevel::error : ProcessLogLevel::info, message, now);
    // The summary line follows only a manual stop (summary true) that has no error.
    if (summary && !error) {
        _appendProcessLog(ProcessLogLevel::info,
                          QStringLiteral("单连接测试结束，累计下载=") + formatBytes(static_cast<double>(_singleBytes)) +
                              QStringLiteral("，峰值=") + fixed(rate_limit::peakRxFor(_singleSeries)) +
                              QStringLiteral(" KB/s"),
                          now);
    }
    emit changed();
}

void RateLimitChartController::_captureSingleConnectionSample(bool force, std::optional<QDateTime> now)
{
    // There is nothing to measure before a download has started.
    if (!_singleStart || !_singleLastSample)
        return;
    const QDateTime at = now.value_or(_now());
    const double dt = static_cast<double>(_singleLastSample->msecsTo(at)) / 1000.0;
    // A second sample in the same millisecond would divide by zero, so it is skipped.
    if (dt <= 0)
        return;
    // An unforced sample is skipped only when no bytes arrived and the test is no longer running;
    // while it runs, a stalled second still records 0 KB/s.
    if (!force && _singleBytes == _singleBytesAtLastSample && !_singleRunning)
        return;
    const qint64 second = std::max<qint64>(0, _singleStart->msecsTo(at) / 1000);
    // Example: 307200 bytes since the last sample over 1.5 s gives 307200 / 1024 / 1.5 = 200 KB/s.
    const double rx = static_cast<double>(std::max<qint64>(0, _singleBytes - _singleBytesAtLastSample)) / 1024 / dt;
    // tx is always 0 for this test; total carries the bytes downloaded so far.
    rate_limit::upsertSampleTo(_singleSeries, SpeedSample{second, rx, 0, static_cast<double>(_singleBytes)});
    _singleBytesAtLastSample = _singleBytes;
    _singleLastSample = at;
    _appendProcessLog(ProcessLogLevel::sample,
                      QStringLiteral("单连接采样 sec=") + QString::number(second) + QStringLiteral("s rx=") +
                          fixed(rx) + QStringLiteral(" KB/s total=") + formatBytes(static_cast<double>(_singleBytes)),
                      at);
    if (!_closed)
        emit changed();
}

// ---------------------------------------------------------------------------
// The log

void RateLimitChartController::_appendProcessLog(ProcessLogLevel level, const QString &message, const QDateTime &time)
{
    rate_limit::appendProcessLog(_log, ProcessLogEntry{time, level, message});
}

QString RateLimitChartController::_buildProcessLogExportText() const
{
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(_log.size()));
    // Lines follow _log's own order, the reverse of the newest-first logRows.
    for (const ProcessLogEntry &entry : _log)
        lines.append(rate_limit::logLine(entry));
    return rate_limit::buildRateLimitProcessLogExport(conclusion(), _endTime, showSingleConnection(), latestRxText(),
                                                      latestTxText(), lines, static_cast<int>(_totalSeries.size()),
                                                      _startTime, metricsUrl());
}

void RateLimitChartController::_copyProcessLogs()
{
    QGuiApplication::clipboard()->setText(_buildProcessLogExportText());
    // The toast is skipped once the page has closed; the clipboard is still set.
    if (!_closed)
        showToast(QStringLiteral("检测日志已复制"), 4);
}

QString RateLimitChartController::exportFileName() const
{
    // Named after the test's start in ms since the epoch, or after the current time when no test
    // has started.
    const qint64 stamp = (_startTime ? *_startTime : _now()).toMSecsSinceEpoch();
    return QStringLiteral("xray_rate_limit_") + QString::number(stamp) + QStringLiteral(".txt");
}

QCoro::Task<std::optional<QString>> RateLimitChartController::_exportProcessLogs()
{
    // Guards the toast below, since the share step may outlive the controller.
    QPointer<RateLimitChartController> self(this);
    const QString name = exportFileName();
    const QString path = QDir(_parts.exportFolder).filePath(name);
    QString failure;
    try {
        // Written to a new file of its own beside it (the user's alone), then
        // renamed over the name: a file or a link of that name is replaced,
        // never written through.
        QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
        // QTemporaryFile replaces the six X characters with a unique suffix.
        if (!file.open())
            throw std::runtime_error(file.errorString().toStdString());
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const QByteArray bytes = _buildProcessLogExportText().toUtf8();
        // A short write or a failed flush throws before the rename, leaving the target untouched;
        // QTemporaryFile removes its own file when it goes out of scope.
        if (file.write(bytes) != bytes.size() || !file.flush())
            throw std::runtime_error(file.errorString().toStdString());
        file.close();
        // std::filesystem::rename replaces an existing target in one step, where QFile::rename
        // refuses to.
        std::error_code renamed;
        std::filesystem::rename(std::filesystem::path(QFile::encodeName(file.fileName()).toStdString()),
                                std::filesystem::path(QFile::encodeName(path).toStdString()), renamed);
        if (renamed)
            throw std::runtime_error(renamed.message());
        const QStringList files{path};
        // Sharing errors land in the same catch, so a file that was written but not shared still
        // reports failure and yields nullopt.
        co_await LogFileManager::shareFiles(_parts.share, files, kExportSubjectPrefix + name);
        co_return path;
    } catch (...) {
        // catch (...) takes every exception type, and describeError gives the text for the log and
        // the toast.
        failure = vrel::async::describeError(std::current_exception());
    }
    Log::e(kTag + QStringLiteral("导出失败：") + failure);
    if (self && !self->_closed)
        showToast(QStringLiteral("导出失败：") + failure, 4);
    co_return std::nullopt;
}

// ---------------------------------------------------------------------------
// What the screen shows

void RateLimitChartController::setUrlText(const QString &text)
{
    if (text == _urlText)
        return;
    _urlText = text;
    emit changed();
}

QString RateLimitChartController::metricsHostPort() const
{
    // port(80) supplies 80 when the URL names no port, the plain http default.
    return _parts.metricsUrl.host() + QLatin1Char(':') + QString::number(_parts.metricsUrl.port(80));
}

QVariantList RateLimitChartController::summaryTiles() const
{
    // No tiles are built until a total sample exists.
    if (_totalSeries.empty())
        return {};
    // share is the fraction of effective samples, and the "below 50" tile shows its complement:
    // 0.85 gives 85% and 15%.
    const double share = _effectiveSampleRatio();
    return {
        tile(QStringLiteral("测试时长"), QString::number(_durationSeconds()) + QStringLiteral("s")),
        tile(QStringLiteral("下行峰值"), fixed(_peakRx()) + QStringLiteral(" KB/s")),
        tile(QStringLiteral("下行 P50"), fixed(_percentileRx(0.5)) + QStringLiteral(" KB/s")),
        tile(QStringLiteral("下行 P90"), fixed(_percentileRx(0.9)) + QStringLiteral(" KB/s")),
        tile(QStringLiteral("超 2560 次数"), QString::number(_countRxOver()) + QStringLiteral(" 次")),
        tile(QStringLiteral("低速最长"), QString::number(_longestLowSpeedSeconds()) + QStringLiteral("s")),
        tile(QStringLiteral("低于 50 占比"), fixed((1 - share) * 100) + QStringLiteral("%")),
        tile(QStringLiteral("有效采样占比"), fixed(share * 100) + QStringLiteral("%")),
    };
}

QVariantList RateLimitChartController::singleTiles() const
{
    return {
        tile(QStringLiteral("实时下行"), latestSingleRxText()),
        tile(QStringLiteral("累计下载"), formatBytes(static_cast<double>(_singleBytes))),
        tile(QStringLiteral("下行峰值"), fixed(rate_limit::peakRxFor(_singleSeries)) + QStringLiteral(" KB/s")),
        tile(QStringLiteral("下行 P90"),
             fixed(rate_limit::percentileRxFor(_singleSeries, 0.9)) + QStringLiteral(" KB/s")),
        tile(QStringLiteral("超 512 次数"),
             QString::number(rate_limit::countRxOver(_singleSeries, rate_limit::kSingleReference)) +
                 QStringLiteral(" 次")),
        tile(QStringLiteral("代理出口"), QString::number(_parts.socksPort)),
    };
}

QVariantList RateLimitChartController::sampleList(const SpeedSeries &series)
{
    QVariantList list;
    list.reserve(static_cast<qsizetype>(series.size()));
    for (const SpeedSample &sample : series) {
        list.append(QVariantMap{{QStringLiteral("second"), sample.second},
                                {QStringLiteral("rx"), sample.rx},
                                {QStringLiteral("tx"), sample.tx},
                                {QStringLiteral("total"), sample.total}});
    }
    return list;
}

QVariantList RateLimitChartController::logRows() const
{
    QVariantList rows;
    // At most kShownLogRows rows, newest first: i = 0 takes the last entry.
    const auto shown = std::min<size_t>(_log.size(), kShownLogRows);
    for (size_t i = 0; i < shown; ++i) {
        const ProcessLogEntry &entry = _log[_log.size() - 1 - i];
        rows.append(QVariantMap{{QStringLiteral("level"), rate_limit::levelName(entry.level)},
                                {QStringLiteral("color"), rate_limit::levelColor(entry.level)},
                                {QStringLiteral("time"), rate_limit::formatTime(entry.time)},
                                {QStringLiteral("message"), entry.message}});
    }
    return rows;
}

// ---------------------------------------------------------------------------
// The screen's buttons

void RateLimitChartController::tapStartRecording()
{
    // Each press starts a new detached coroutine; pressing again restarts the test, because the
    // new start bumps _run.
    if (!_closed)
        vrel::async::startDetached(_startRecording(), logFailure);
}

void RateLimitChartController::tapStopRecording()
{
    // Stopping works only while recording; otherwise the press has no effect.
    if (_recording)
        _stopRecording();
}

void RateLimitChartController::tapReset()
{
    if (canReset())
        _resetRecording();
}

void RateLimitChartController::tapStartSingle()
{
    // A press while a download runs replaces it, because the start stops the old one first.
    if (!_closed)
        vrel::async::startDetached(_startSingleConnectionDownloadTest(), logFailure);
}

void RateLimitChartController::tapStopSingle()
{
    if (_singleRunning)
        _stopSingleConnectionDownloadTest(true, QStringLiteral("手动停止单连接测试"));
}

void RateLimitChartController::tapCopyLogs()
{
    // An empty log gives nothing to copy, so no toast appears.
    if (!_log.empty())
        _copyProcessLogs();
}

void RateLimitChartController::tapExportLogs()
{
    if (_log.empty())
        return;
    // Wraps the export so that its returned path is dropped, since startDetached is given a Task<>
    // here.
    auto run = [](QCoro::Task<std::optional<QString>> task) -> QCoro::Task<> { co_await std::move(task); };
    vrel::async::startDetached(run(_exportProcessLogs()), logFailure);
}

#include "moc_rate_limit_chart_controller.cpp"
