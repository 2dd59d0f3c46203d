#pragma once

// BoostSession: the client's boost, one for the whole process, made and owned
// by the composition root. Every part of the client that starts, stops or
// watches the boost talks to it: the home screen and its presenter, the tray
// and the exit paths, the token stage, the logout and the account deletion
// (the last ones through BoostControl).
//
// It holds the boost's state (BoostState), the lines the user may use
// (lines()), the connected-time stopwatch and the free-trial count-down, the
// connect and stop watchdogs (BoostWatchdogs), the reconnect pending after a
// line or mode change, the time of the last boost, and its engine
// (VpnConnectHandle, or the one a test gives), which connects through the
// proxy channel, beats and reports what happens (BoostEngineEvents): the
// session alone moves its state, clocks, watchdogs and reconnect on those
// reports.
//
//  - connect(): only while idle (else it logs and does nothing); a non-member
//    with free-trial time has the count-down watched
//    (watchFreeTrial), then the connect road: the attempt's start time noted
//    in the engine, starting; the line list fetched when there is none (none
//    then: the noLines failure); with lines the geo rule files checked and the
//    engine's connect with the selected line; without lines idle and the
//    event accelerate_fail_connection -901. Any failure of the road: idle,
//    -999 and the unexpected failure. Never fails outward.
//  - retry(): a connect asked again by the user (a failure's prompt, a line
//    switch): through its PowerButton, the way in with the connect gates,
//    when there is one, else connect().
//  - stop(showEvaluation): while connected: stopping, the stop watchdog, the
//    count-down stopped, the stop marked as the user's, the connected minutes
//    kept (lastBoostMinutes) and the engine's stop; then stopped(). While a
//    connect is starting every stage of the attempt ends where it is (the
//    line list, the geo check, the creation) and the engine's stop runs at
//    once; a boost that still comes up afterwards is stopped at once. A
//    failed stop: idle, the pending reconnect dropped. Otherwise it only
//    logs.
//  - Line and mode changes while connected: markPendingReconnect(), then the
//    stop; the reconnect runs when the engine reports idle
//    (handlePendingReconnect), with the line and mode selected by then.
//  - The free trial ending while connected: the user's time set to 0, the
//    count-down cleared, freeTrialEnded(), and 200 ms later the stop (no
//    rating prompt).
//  - The engine's reports: the connection created arms the connect watchdog;
//    a failed creation shows idle; the core starting shows starting and the
//    core up ends the stop watchdog; the boost up (started on the service)
//    ends the connect watchdog, shows connected, starts the stopwatch afresh
//    and, for a non-member with free-trial time, the count-down; the core
//    down ends both watchdogs, shows idle, stops the clocks and runs the
//    pending reconnect; a stop the service orders shows stopping, arms the
//    stop watchdog and runs the engine's stop.
//  - The connect watchdog running out before the boost is up: idle, the
//    engine abandons the attempt, and a retryable startTimeout failure (-902).
//    The stop watchdog running out while stopping: the proxy taken down, then
//    idle and the pending reconnect dropped.
// Failures are values: failed() carries a ConnectFailure; the screens decide
// what the user sees.
//
// The log lines of the road, the stop, the free trial and the reconnect carry
// the tag "[HomeController] ", the engine's "[VpnConnectHandle] ". Main
// thread only.

#include "core/dependency_registry.h"
#include "core/seams/boost.h"
#include "vpn/boost_count_down.h"
#include "vpn/boost_roles.h"
#include "vpn/boost_stopwatch.h"
#include "vpn/boost_watchdogs.h"
#include "vpn/line_list_model.h"

#include <QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class RouteCatalogue;
class UserSession;

namespace vrel::async {
class TimerHandle;
} // namespace vrel::async

class BoostSession : public BoostControl, public BoostEngineEvents, public LineCatalogue {
    Q_OBJECT

public:
    enum class PendingReconnect { none, changeMode, selectLine };

    static constexpr std::chrono::milliseconds kTrialEndStopDelay{200};

    // What the session asks besides its lines and its engine: the user (a
    // lookup: the user store ends before the session; none: a member with no
    // free-trial count-down), the way in with the connect gates (a lookup: the
    // root builds it after the session; none: retry() connects at once) and
    // the geo rule files (none: no check before a connect).
    struct Parts {
        Lookup<UserSession> user;
        Lookup<PowerButton> entry;
        GeoFiles *geo = nullptr;
    };

    BoostSession(RouteCatalogue &catalogue, std::unique_ptr<BoostConnector> engine, Parts parts,
                 QObject *parent = nullptr);
    ~BoostSession() override;

    // ---- State ----
    BoostState state() const { return _state; }
    bool isConnected() const override { return _state == BoostState::connected; }
    bool isStarting() const override { return _state == BoostState::starting; }
    bool isStopping() const { return _state == BoostState::stopping; }
    LineListModel &lines() { return _lines; }
    const LineListModel &lines() const { return _lines; }
    RouteCatalogue &catalogue() { return _catalogue; }
    // Whole minutes of the last boost, taken at its stop; 0 after a reset.
    int lastBoostMinutes() const { return _lastBoostMinutes; }
    void resetLastBoostMinutes() { _lastBoostMinutes = 0; }
    // Milliseconds since the epoch the running boost counts from: its connect
    // success, else the start of its attempt, else now.
    qint64 boostStartedAtMs() const;

    // ---- Connect ----
    QCoro::Task<> connect();
    QCoro::Task<> retry();
    // Fetches the lines into lines(); true when there are some.
    QCoro::Task<bool> refreshLines();
    // Watches the free-trial count-down for its end (once per session is
    // enough; a second call replaces the first).
    void watchFreeTrial();
    // Sets the free-trial count-down to `seconds` (not started).
    void presetFreeTrial(qint64 seconds);

    // ---- Stop ----
    QCoro::Task<> stop(bool showEvaluation = false);
    QCoro::Task<> disconnectVpn(bool showEvaluation) override { return stop(showEvaluation); }
    // The engine's own stop, for ending the client.
    QCoro::Task<> endForExit();
    // The application ends: the engine's timers and the session's clocks stop.
    void shutdown();

    // ---- Line and mode changes ----
    void markPendingReconnect(PendingReconnect action);
    PendingReconnect pendingReconnect() const { return _pendingReconnect; }
    bool isSwitching() const { return _isSwitching; }
    bool isReconnectRunning() const { return _isReconnectRunning; }
    static QString toString(PendingReconnect action);

    // ---- State, clocks and watchdogs ----
    // Sets the state; the screens follow by the session's notifications.
    void setBoostState(BoostState state);
    void clearPendingReconnect();
    // Runs a reconnect marked by a line or mode change once the state is idle.
    QCoro::Task<> handlePendingReconnect();
    BoostStopwatch &connectedStopWatch() { return _connectedStopWatch; }
    const BoostStopwatch &connectedStopWatch() const { return _connectedStopWatch; }
    BoostCountDown &freeTrialCountDown() { return _freeTrialCountDown; }
    const BoostCountDown &freeTrialCountDown() const { return _freeTrialCountDown; }
    bool connectWatchdogRunning() const { return _watchdogs.connectRunning(); }
    bool stopWatchdogRunning() const { return _watchdogs.stopRunning(); }

    // ---- BoostEngineEvents ----
    BoostState boostState() const override { return _state; }
    void connectionCreated() override;
    void creationFailed() override;
    void coreStarting() override;
    void coreUp() override;
    void boostConnected() override;
    QCoro::Task<> coreDown() override;
    QCoro::Task<> stopOrdered() override;
    void connectFailed(ConnectFailure failure) override;

    // ---- LineCatalogue ----
    bool shouldUpdateRouteList() const override;
    QCoro::Task<> updateLineList() override;
    std::optional<ReportNode> selectedLine() const override;

signals:
    void stateChanged();
    // Every second while connected: the connected time moved on.
    void elapsedChanged();
    // The free-trial count-down's value changed (a tick or a preset).
    void freeTrialSecondsChanged();
    void failed(ConnectFailure failure);
    // The free trial ran out while connected; the stop follows.
    void freeTrialEnded();
    // A stop asked with stop() completed.
    void stopped(bool showEvaluation);

private:
    QCoro::Task<> _connectRoad();
    QCoro::Task<> _failRoad(QString error);
    QCoro::Task<> _stopAttemptInProgress();
    void _stopFailed(const QString &failure);
    QCoro::Task<> _onTrialSeconds(int seconds);
    void _stopTimer();
    void _connectRanOut();
    QCoro::Task<> _stopRanOut();

    RouteCatalogue &_catalogue;
    std::unique_ptr<BoostConnector> _engine;
    Parts _parts;
    LineListModel _lines;
    BoostState _state = BoostState::idle;
    BoostStopwatch _connectedStopWatch;
    BoostCountDown _freeTrialCountDown;
    BoostWatchdogs _watchdogs;
    std::shared_ptr<vrel::async::TimerHandle> _elapsedTimer;
    QMetaObject::Connection _trialSubscription;
    int _lastRemainingSeconds = 0;
    int _lastBoostMinutes = 0;
    PendingReconnect _pendingReconnect = PendingReconnect::none;
    bool _isReconnectRunning = false;
    bool _isSwitching = false;
    // A stop was asked for while a connect was starting: a boost that comes
    // up afterwards is stopped at once.
    bool _stopAfterStart = false;
    // The connect attempt's number: a stop while starting begins a new one,
    // and the attempt it ended goes no further.
    quint64 _attempt = 0;
};
