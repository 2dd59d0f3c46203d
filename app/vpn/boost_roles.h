#pragma once

// The boost's vocabulary and the two halves of a boost (the session and its
// engine) as they see each other.
//  - BoostState: the boost's state: idle (also the initial one), starting,
//    connected, stopping. boostStatusCode() gives the number the service, the
//    usage events and the screens' tables use (1, 2, 3, 5); the boost is in
//    transition while starting or stopping.
//  - ConnectFailure: why a connect did not come up, as the session reports it
//    (BoostSession::failed); the screens decide what the user sees.
//  - boostLineFields(): the line and mode fields of the boost's events.
//  - BoostStopwatch: the connected-time count-up. Runs on the injectable
//    clock; minuteChanged() each whole minute it has run (preset included).
//  - BoostCountDown: the free-trial count-down. Holds a preset number of
//    seconds; while running it counts down one second at a time on the
//    injectable clock, emits secondsChanged() with each new value and stops by
//    itself after it emitted 0.
//  - BoostEngineHost: the session as its engine sees it: the state the engine
//    moves, the clocks it starts and stops, the reconnect it runs at idle and
//    the failures it reports.
//  - BoostConnector: the engine as the session sees it (VpnConnectHandle).
// Main thread only.

#include "vpn/connection_models.h"
#include "vpn/route_info.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace vrel::async {
class TimerHandle;
} // namespace vrel::async

enum class BoostState { idle = 1, starting = 2, connected = 3, stopping = 5 };

constexpr int boostStatusCode(BoostState state)
{
    return static_cast<int>(state);
}

constexpr bool inTransition(BoostState state)
{
    return state == BoostState::starting || state == BoostState::stopping;
}

struct ConnectFailure {
    enum class Stage {
        // The line list had no line to connect with ("线路获取失败").
        noLines,
        // The service refused the line: no boost time left (4601).
        noTimeLeft,
        // The service withdrew the line (4701).
        lineWithdrawn,
        // The connection could not be created; `source` says where.
        creation,
        // The boost did not come up within the connect watchdog's time.
        startTimeout,
        // The connect road itself failed ("加速启动异常").
        unexpected,
    };

    Stage stage = Stage::unexpected;
    qint64 code = 0;
    QString message;
    // The user may try the connect again from the failure's prompt.
    bool retryable = false;
    // Where a creation failed (creation only; none: the service's side).
    std::optional<CreateConnectFailureSource> source;
};

Q_DECLARE_METATYPE(ConnectFailure)

// The fields every boost event starts with: the mode ("global" for mode 1,
// else "smart"; the user's, 2 without one), the line's id and name and its
// masked ip (each null when absent).
nlohmann::ordered_json boostLineFields(const RouteInfo &line);

class BoostStopwatch : public QObject {
    Q_OBJECT

public:
    explicit BoostStopwatch(QObject *parent = nullptr);
    ~BoostStopwatch() override;

    void start();
    void stop();
    // Back to zero (plus the preset); keeps running when it ran.
    void reset();
    void setPresetMs(qint64 ms);
    void clearPresetTime() { setPresetMs(0); }

    bool isRunning() const { return _startedAt.has_value(); }
    qint64 elapsedMs() const;
    int minutes() const { return int(elapsedMs() / 60'000); }

signals:
    void minuteChanged(int minutes);

private:
    void _armMinuteTimer();

    qint64 _presetMs = 0;
    qint64 _accumulatedMs = 0;
    std::optional<qint64> _startedAt;
    std::shared_ptr<vrel::async::TimerHandle> _minuteTimer;
};

class BoostCountDown : public QObject {
    Q_OBJECT

public:
    explicit BoostCountDown(QObject *parent = nullptr);
    ~BoostCountDown() override;

    // Sets the seconds to count down from (the current value, too).
    void setPresetSeconds(int seconds);
    void clearPresetTime();

    void start();
    void stop();

    bool isRunning() const { return _timer != nullptr; }
    int seconds() const { return _seconds; }
    int presetSeconds() const { return _presetSeconds; }

signals:
    void secondsChanged(int seconds);
    void runningChanged(bool running);

private:
    void _tick();

    int _presetSeconds = 0;
    int _seconds = 0;
    std::shared_ptr<vrel::async::TimerHandle> _timer;
};

class BoostEngineHost {
public:
    virtual ~BoostEngineHost() = default;

    virtual BoostState boostState() const = 0;
    // Sets the state; the screens follow by the session's notifications.
    virtual void setBoostState(BoostState state) = 0;

    virtual void clearPendingReconnect() = 0;
    // Runs a reconnect marked by a line or mode change once the state is idle.
    virtual QCoro::Task<> handlePendingReconnect() = 0;

    virtual BoostStopwatch &connectedStopWatch() = 0;
    virtual BoostCountDown &freeTrialCountDown() = 0;

    virtual void connectFailed(ConnectFailure failure) = 0;
};

class BoostConnector {
public:
    virtual ~BoostConnector() = default;

    // The session that owns the engine; set once, before anything runs.
    virtual void setHost(BoostEngineHost *host) = 0;

    // Completes once the proxy was asked to connect or the attempt failed.
    virtual QCoro::Task<> connectVpn(RouteInfo route) = 0;
    // The local teardown first, then the notices to the node and the service.
    virtual QCoro::Task<> disConnectVpn() = 0;
    // Ends a connection creation in progress.
    virtual void cancelCurrentConnect() = 0;

    virtual void startStopTimeoutTimer() = 0;
    virtual void stopStopTimeoutTimer() = 0;
    virtual void markUserRequestedDisconnect() = 0;

    // Attaches the engine to the proxy's status stream; once per engine.
    virtual void setupVpnChannelListener() = 0;
    // The application ends: every timer of the engine stops.
    virtual void shutdown() = 0;

    virtual void setConnectStartTime(std::optional<QDateTime> time) = 0;
    virtual std::optional<QDateTime> connectStartTime() const = 0;
    // Milliseconds since the epoch of the last connect success as decimal
    // text; empty before the first.
    virtual QString connectSuccessTime() const = 0;
};
