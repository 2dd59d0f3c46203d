/*
 * Drives one boost through idle, starting, connected and stopping, moving its state on the
 * engine's reports (it is the engine's BoostEngineEvents) and on connect and stop requests. A
 * connect is refused unless idle. It raises an attempt counter and runs _connectRoad, which
 * refreshes lines, checks geo files and asks the engine to connect. A stop during a start raises
 * the counter so the waiting road gives up, and sets _stopAfterStart so a boost that comes up
 * anyway is stopped at once. Watchdogs bound the connect and the stop. A line or mode change is
 * kept as a pending reconnect, run once the core reports down and the state is idle.
 */
#include "vpn/boost_session.h"

#include "core/event_const.h"
#include "core/seams/usage_events.h"
#include "core/seams/user_session.h"
#include "utils/detached_task.h"
#include "utils/log.h"
#include "vpn/boost_log.h"
#include "vpn/route_catalogue.h"
#include "vrel_async/clock.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

#include <QPointer>

using namespace std::chrono_literals;
using vrel::async::Clock;
using vrel::async::describeError;
using Json = nlohmann::ordered_json;

using boost_log::runDetached;
using vrel::async::cancelTimer;

namespace {

const QString kBoostSessionTag = boost_log::tag();

} // namespace

// The watchdogs' first callback handles the connect's expiry. The second runs the stop's expiry
// detached, with any failure written as an engine-tagged log line.
BoostSession::BoostSession(RouteCatalogue &catalogue, std::unique_ptr<BoostConnector> engine, Parts parts,
                           QObject *parent)
    : BoostControl(parent), _catalogue(catalogue), _engine(std::move(engine)), _parts(std::move(parts)),
      _watchdogs(
          this, [this] { _connectRanOut(); },
          [this] { startDetachedLogged(_stopRanOut(), boost_log::engineTag() + QStringLiteral("断开超时处理失败: ")); })
{
    // ConnectFailure travels in the failed signal, so its meta type is registered for queued
    // signal delivery.
    qRegisterMetaType<ConnectFailure>();
    // Every new count-down value is forwarded as freeTrialSecondsChanged, whether or not
    // watchFreeTrial has subscribed.
    QObject::connect(&_freeTrialCountDown, &BoostCountDown::secondsChanged, this,
                     &BoostSession::freeTrialSecondsChanged);
    // The engine reports to this session from here on; the status listener is attached once, as
    // BoostConnector requires.
    _engine->setEvents(this);
    _engine->setupVpnChannelListener();
}

BoostSession::~BoostSession()
{
    // The same teardown as shutdown() without stopping the clocks, after which the engine's events
    // pointer is cleared.
    disconnect(_trialSubscription);
    cancelTimer(_elapsedTimer);
    _watchdogs.cancelAll();
    _engine->shutdown();
    _engine->setEvents(nullptr);
}

qint64 BoostSession::boostStartedAtMs() const
{
    // The engine's success time comes first. Text that is not a number falls back to now, not to
    // the start time. With no success, the connect's start time is used, else now. E.g. "12345"
    // gives 12345; "abc" gives the current epoch milliseconds.
    const qint64 now = Clock::instance().epochMs();
    const QString successTime = _engine->connectSuccessTime();
    if (!successTime.isEmpty()) {
        bool ok = false;
        const qint64 value = successTime.toLongLong(&ok);
        return ok ? value : now;
    }
    if (const std::optional<QDateTime> start = _engine->connectStartTime())
        return start->toMSecsSinceEpoch();
    return now;
}

QString BoostSession::toString(PendingReconnect action)
{
    // none is handled after the switch, so it shares the fallback text.
    switch (action) {
    case PendingReconnect::changeMode:
        return QStringLiteral("PendingReconnectAction.changeMode");
    case PendingReconnect::selectLine:
        return QStringLiteral("PendingReconnectAction.selectLine");
    case PendingReconnect::none:
        break;
    }
    return QStringLiteral("PendingReconnectAction.none");
}

// ---- State ----

void BoostSession::setBoostState(BoostState state)
{
    // Read before the change, so connectedChanged fires only when isConnected() actually flips.
    const bool wasConnected = isConnected();
    if (_state != state) {
        _state = state;
        if (_state == BoostState::connected) {
            cancelTimer(_elapsedTimer);
            QPointer<BoostSession> self(this);
            // Entering connected restarts the one-second elapsedChanged repeat, and any other
            // state cancels it. The QPointer keeps a late tick from touching a destroyed session.
            _elapsedTimer = Clock::instance().schedule(
                1000ms,
                [self] {
                    if (!self.isNull())
                        emit self->elapsedChanged();
                },
                this, true);
        } else {
            cancelTimer(_elapsedTimer);
        }
        emit stateChanged();
    }
    if (wasConnected != isConnected())
        emit connectedChanged(isConnected());
    // Checked even when connected is set again. A stop asked during a start takes effect as soon
    // as the boost comes up, and the flag is cleared first so that stop runs once.
    if (_stopAfterStart && state == BoostState::connected) {
        _stopAfterStart = false;
        Log::i(kBoostSessionTag + QStringLiteral("启动中已请求断开，连接成功后立即断开"));
        runDetached(stop(false), QStringLiteral("断开VPN失败: "));
    }
}

void BoostSession::connectFailed(ConnectFailure failure)
{
    emit failed(std::move(failure));
}

// ---- The engine's reports ----

void BoostSession::connectionCreated()
{
    // The connect watchdog starts only once the connection exists. boostConnected ends it; if it
    // runs out first, _connectRanOut abandons the attempt.
    _watchdogs.armConnect();
}

void BoostSession::creationFailed()
{
    setBoostState(BoostState::idle);
}

void BoostSession::coreStarting()
{
    // A core starting means any earlier stop is over, so the stop watchdog ends before the state
    // turns starting.
    _watchdogs.endStop();
    setBoostState(BoostState::starting);
}

void BoostSession::coreUp()
{
    _watchdogs.endStop();
}

void BoostSession::boostConnected()
{
    _watchdogs.endConnect();
    setBoostState(BoostState::connected);
    // The stopwatch restarts from zero on each connect.
    _connectedStopWatch.clearPresetTime();
    _connectedStopWatch.reset();
    _connectedStopWatch.start();
    const UserSession *user = _parts.user();
    const bool member = user != nullptr && user->isMember();
    const qint64 freeTrial = user != nullptr ? user->freeTrial() : 0;
    // Runs only for a non-member with free trial left and seconds already preset through
    // presetFreeTrial.
    if (!member && freeTrial > 0 && _freeTrialCountDown.seconds() > 0)
        _freeTrialCountDown.start();
}

QCoro::Task<> BoostSession::coreDown()
{
    // Both watchdogs end because the core is down either way. The pending reconnect can run only
    // now, since handlePendingReconnect requires idle.
    _watchdogs.endStop();
    _watchdogs.endConnect();
    setBoostState(BoostState::idle);
    _connectedStopWatch.stop();
    _connectedStopWatch.reset();
    if (_freeTrialCountDown.isRunning())
        _freeTrialCountDown.stop();
    co_await handlePendingReconnect();
}

QCoro::Task<> BoostSession::stopOrdered()
{
    // State and stop watchdog come first, so a disconnect that is never confirmed still reaches
    // idle through _stopRanOut.
    setBoostState(BoostState::stopping);
    _watchdogs.armStop();
    co_await _engine->disConnectVpn();
}

void BoostSession::_connectRanOut()
{
    const QString tag = boost_log::engineTag();
    // A watchdog that fires after the connect succeeded changes nothing.
    if (_state == BoostState::connected) {
        Log::i(tag + QStringLiteral("VPN连接到达超时时间。检测到当前处于连接状态，直接停止定时器"));
        return;
    }
    Log::i(tag + QStringLiteral("VPN连接到达超时时间，重置状态"));
    setBoostState(BoostState::idle);
    _engine->abandonAttempt();
    // The time-out is retryable, with code -902 and no creation source.
    emit failed(ConnectFailure{ConnectFailure::Stage::startTimeout, -902, QStringLiteral("到达超时时间：20s"), true,
                               std::nullopt});
}

// Acts only while stopping: the session shows idle only once the proxy is
// down.
QCoro::Task<> BoostSession::_stopRanOut()
{
    if (_state != BoostState::stopping)
        co_return;
    Log::i(boost_log::engineTag() + QStringLiteral("原生断开终态超时，解除页面断开与切换锁"));
    QPointer<BoostSession> self(this);
    co_await _engine->takeProxyDown();
    // During the teardown the session may be destroyed or moved on by a core-down report. Only a
    // session still stopping is set idle and loses its pending reconnect.
    if (self.isNull() || _state != BoostState::stopping)
        co_return;
    setBoostState(BoostState::idle);
    clearPendingReconnect();
}

// ---- Connect ----

QCoro::Task<> BoostSession::connect()
{
    // One boost at a time: a connect asked while one starts, runs or stops
    // would start a second over it.
    if (_state != BoostState::idle) {
        Log::i(kBoostSessionTag + QStringLiteral("加速进行中，忽略本次连接: status=") +
               QString::number(boostStatusCode(_state)));
        co_return;
    }
    UserSession *user = _parts.user();
    // The trial is watched before the road starts, so the count-down's end is seen once connected.
    if (user != nullptr && !user->isMember() && user->freeTrial() > 0)
        watchFreeTrial();
    co_await _connectRoad();
}

QCoro::Task<> BoostSession::retry()
{
    // With an entry button, the retry goes through its connect handling; otherwise it calls
    // connect() directly.
    if (PowerButton *button = _parts.entry()) {
        co_await button->handleConnect();
        co_return;
    }
    co_await connect();
}

QCoro::Task<bool> BoostSession::refreshLines()
{
    QPointer<BoostSession> self(this);
    const RouteList result = co_await _catalogue.getCanUseRoute();
    // The catalogue's usable lines replace the session's. The result is false if the session went
    // away during the fetch.
    if (self.isNull())
        co_return false;
    _lines.setLines(result.lines());
    co_return !_lines.isEmpty();
}

QCoro::Task<> BoostSession::_connectRoad()
{
    QPointer<BoostSession> self(this);
    // Each road takes a new attempt number. A stop, or a newer road, raises _attempt, and
    // stoppedMeanwhile then ends this road at its next wait.
    const quint64 attempt = ++_attempt;
    // A stop while this attempt waits ends it there: nothing of it starts.
    const auto stoppedMeanwhile = [&self, this, attempt] {
        if (self.isNull())
            return true;
        if (attempt == _attempt)
            return false;
        Log::i(kBoostSessionTag + QStringLiteral("加速启动中已被停止，不再继续连接"));
        return true;
    };
    std::optional<QString> failure;
    try {
        Log::i(kBoostSessionTag + QStringLiteral("加速启动，开始连接VPN流程，线路：") +
               QString::number(_lines.count()));
        _stopAfterStart = false;
        // Recorded before the state changes; boostStartedAtMs falls back to it until a success
        // time exists.
        _engine->setConnectStartTime(Clock::instance().now());
        setBoostState(BoostState::starting);
        if (_lines.isEmpty()) {
            const bool any = co_await refreshLines();
            if (stoppedMeanwhile())
                co_return;
            // The noLines failure is emitted here, and the road then reaches the empty-list branch
            // below, which resets to idle and reports the -901 event.
            if (!any)
                emit failed(ConnectFailure{ConnectFailure::Stage::noLines, -901, QString(), false, std::nullopt});
        }
        if (!_lines.isEmpty()) {
            Log::i(kBoostSessionTag + QStringLiteral("开始通知权限检查和config请求"));
            if (GeoFiles *geo = _parts.geo)
                co_await geo->checkAndUpdateGeoFilesWithCache();
            if (stoppedMeanwhile())
                co_return;
            _watchdogs.endStop();
            co_await _engine->connectVpn(_catalogue.selectedRoute());
        } else {
            Log::i(kBoostSessionTag + QStringLiteral("线路列表为空，无法加速"));
            setBoostState(BoostState::idle);
            Json params = boostLineFields(_catalogue.selectedRoute());
            params["error_code"] = -901;
            params["error_description"] = "创建加速时线路列表为空";
            reportEvent(EventConst::accelerateFailConnection, params);
        }
    } catch (...) {
        // The error is only captured here, because co_await is not allowed inside a handler; the
        // failure road runs after the catch.
        failure = describeError(std::current_exception());
    }
    // Only the current attempt on a live session takes the failure road; a superseded attempt
    // fails without a report.
    if (failure && !self.isNull() && attempt == _attempt)
        co_await _failRoad(*failure);
}

QCoro::Task<> BoostSession::_failRoad(QString error)
{
    // -999 marks a thrown failure in both the usage event and the emitted ConnectFailure, which is
    // not retryable.
    Log::e(kBoostSessionTag + QStringLiteral("连接VPN流程失败兜底: ") + error);
    setBoostState(BoostState::idle);
    Json params = boostLineFields(_catalogue.selectedRoute());
    params["error_code"] = -999;
    params["error_description"] = (QStringLiteral("加速代码抛出异常：") + error).toStdString();
    reportEvent(EventConst::accelerateFailConnection, params);
    emit failed(ConnectFailure{ConnectFailure::Stage::unexpected, -999, error, false, std::nullopt});
    co_return;
}

// ---- Stop ----

QCoro::Task<> BoostSession::stop(bool showEvaluation)
{
    // When not connected, a starting boost is cancelled; idle or stopping only logs.
    if (!isConnected()) {
        if (_state == BoostState::starting) {
            co_await _stopAttemptInProgress();
            co_return;
        }
        Log::i(kBoostSessionTag + QStringLiteral("当前已处于断开状态"));
        co_return;
    }
    Log::i(kBoostSessionTag + QStringLiteral("开始断开VPN"));
    QPointer<BoostSession> self(this);
    std::optional<QString> failure;
    try {
        setBoostState(BoostState::stopping);
        Log::i(kBoostSessionTag + QStringLiteral("设置VPN状态为断开中(5)"));
        // The stop watchdog is armed before any await, so an unconfirmed stop can still end in
        // idle.
        _watchdogs.armStop();
        if (_freeTrialCountDown.isRunning()) {
            Log::i(kBoostSessionTag + QStringLiteral("断开中，停止体验时长计时器"));
            _freeTrialCountDown.stop();
        }
        _engine->markUserRequestedDisconnect();
        // Saves the connected minutes before the stopwatch halts.
        _stopTimer();
        co_await _engine->disConnectVpn();
        if (self.isNull())
            co_return;
        // Emitted after the engine's disconnect returns. Idle itself comes later, from the
        // core-down report.
        emit stopped(showEvaluation);
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    if (failure && !self.isNull())
        _stopFailed(*failure);
}

// A stop while a connect is starting (a logout, a device limit, an account
// deletion): every stage of the attempt ends where it is (the line list and
// the geo check go no further, the creation in progress is cancelled) and the
// engine's stop runs at once; should the proxy still come up, setBoostState
// stops it again.
QCoro::Task<> BoostSession::_stopAttemptInProgress()
{
    Log::i(kBoostSessionTag + QStringLiteral("启动中请求断开，取消本次加速"));
    QPointer<BoostSession> self(this);
    // Raising the attempt makes the waiting road's stoppedMeanwhile true; _stopAfterStart covers a
    // proxy that comes up anyway.
    ++_attempt;
    _stopAfterStart = true;
    setBoostState(BoostState::stopping);
    _watchdogs.armStop();
    _engine->markUserRequestedDisconnect();
    _engine->cancelCurrentConnect();
    std::optional<QString> failure;
    try {
        co_await _engine->disConnectVpn();
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    if (failure && !self.isNull())
        _stopFailed(*failure);
}

// A stop that failed leaves the session idle, with no reconnect pending.
void BoostSession::_stopFailed(const QString &failure)
{
    // The state is set idle directly, so the stop watchdog is ended first and cannot fire later.
    Log::e(kBoostSessionTag + QStringLiteral("断开VPN失败: ") + failure);
    _watchdogs.endStop();
    setBoostState(BoostState::idle);
    clearPendingReconnect();
}

QCoro::Task<> BoostSession::endForExit()
{
    // Only the engine's disconnect runs: no state change, watchdog or stopped signal.
    co_await _engine->disConnectVpn();
}

void BoostSession::shutdown()
{
    // Like the destructor, but it also stops both clocks and leaves the engine's events pointer in
    // place.
    disconnect(_trialSubscription);
    cancelTimer(_elapsedTimer);
    _watchdogs.cancelAll();
    _engine->shutdown();
    _connectedStopWatch.stop();
    _freeTrialCountDown.stop();
}

void BoostSession::_stopTimer()
{
    // Read before stopping, so the last boost's length outlives the reset on core down.
    _lastBoostMinutes = _connectedStopWatch.minutes();
    _connectedStopWatch.stop();
}

// ---- Line and mode changes ----

void BoostSession::markPendingReconnect(PendingReconnect action)
{
    // A later mark replaces an earlier one. Clearing _isReconnectRunning keeps the new action from
    // being refused as a duplicate.
    _isSwitching = true;
    _pendingReconnect = action;
    _isReconnectRunning = false;
    Log::i(kBoostSessionTag + QStringLiteral("标记待重连动作: ") + toString(action));
}

void BoostSession::clearPendingReconnect()
{
    _pendingReconnect = PendingReconnect::none;
    _isReconnectRunning = false;
    _isSwitching = false;
}

QCoro::Task<> BoostSession::handlePendingReconnect()
{
    if (_pendingReconnect == PendingReconnect::none)
        co_return;
    if (_isReconnectRunning) {
        Log::i(kBoostSessionTag + QStringLiteral("已有重连任务执行中，忽略重复触发"));
        co_return;
    }
    // A reconnect marked while connected waits here until coreDown brings the state to idle.
    if (_state != BoostState::idle) {
        Log::i(kBoostSessionTag + QStringLiteral("当前VPN未完全断开，暂不重连: status=") +
               QString::number(boostStatusCode(_state)));
        co_return;
    }
    QPointer<BoostSession> self(this);
    _isReconnectRunning = true;
    // The action is taken and cleared before the road, so a repeat trigger cannot run it twice. It
    // is used only in the log, because both kinds run the same _connectRoad.
    const PendingReconnect action = _pendingReconnect;
    _pendingReconnect = PendingReconnect::none;
    Log::i(kBoostSessionTag + QStringLiteral("VPN已断开，开始执行待重连动作: ") + toString(action));
    _isSwitching = false;
    std::exception_ptr error;
    try {
        co_await _connectRoad();
    } catch (...) {
        error = std::current_exception();
    }
    // The running flag is reset even on failure, and the error is then rethrown to the caller.
    if (!self.isNull())
        _isReconnectRunning = false;
    if (error)
        std::rethrow_exception(error);
}

// ---- Free trial ----

void BoostSession::presetFreeTrial(qint64 seconds)
{
    // Clears and then presets; the count-down turns negative seconds into 0.
    _freeTrialCountDown.clearPresetTime();
    _freeTrialCountDown.setPresetSeconds(int(seconds));
    emit freeTrialSecondsChanged();
}

void BoostSession::watchFreeTrial()
{
    // One subscription at a time: the old one is dropped before connecting again, so repeated
    // connects do not multiply the handler.
    disconnect(_trialSubscription);
    _trialSubscription =
        QObject::connect(&_freeTrialCountDown, &BoostCountDown::secondsChanged, this, [this](int seconds) {
            runDetached(_onTrialSeconds(seconds), QStringLiteral("体验时长结束处理失败: "));
        });
}

QCoro::Task<> BoostSession::_onTrialSeconds(int seconds)
{
    Log::i(kBoostSessionTag + QStringLiteral("试用时长剩余时间=") + QString::number(seconds) +
           QStringLiteral(", 上次=") + QString::number(_lastRemainingSeconds));
    // Positive values are only remembered. E.g. with values 2, 1, 0, the values 2 and 1 are
    // stored, and 0 differs from the stored 1, so it goes on to the checks below.
    if (seconds >= 1) {
        _lastRemainingSeconds = seconds;
        co_return;
    }
    if (seconds == _lastRemainingSeconds)
        co_return;
    const bool running = _freeTrialCountDown.isRunning();
    Log::i(kBoostSessionTag + QStringLiteral("isConnected=") + Log::boolText(isConnected()) +
           QStringLiteral(", isRunning=") + Log::boolText(running));
    // Only a connected boost with the count-down running is ended.
    if (!isConnected() || !running)
        co_return;
    Log::i(kBoostSessionTag + QStringLiteral("试用时长已结束，操作即将执行"));
    QPointer<BoostSession> self(this);
    // The user's trial is set to 0 before the count-down is cleared and freeTrialEnded is emitted;
    // the stop follows after kTrialEndStopDelay.
    if (UserSession *user = _parts.user())
        co_await user->updateFreeTrial(0);
    if (self.isNull())
        co_return;
    _freeTrialCountDown.stop();
    _freeTrialCountDown.clearPresetTime();
    emit freeTrialEnded();
    co_await Clock::instance().sleep(kTrialEndStopDelay);
    if (!self.isNull())
        co_await stop(false);
}

// ---- LineCatalogue ----

bool BoostSession::shouldUpdateRouteList() const
{
    return _catalogue.shouldUpdateRouteList();
}

QCoro::Task<> BoostSession::updateLineList()
{
    // Whether any line exists is not passed on.
    co_await refreshLines();
}

std::optional<ReportNode> BoostSession::selectedLine() const
{
    return _catalogue.selectedLine();
}

#include "moc_boost_session.cpp"
