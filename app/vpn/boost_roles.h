#pragma once

// The two halves of a boost and what they ask of each other.
//  - VpnStatus: the visible boost status the home holds (and the tray and the
//    boost engine read): 1 idle (also the initial value), 2 starting,
//    3 connected, 5 stopping. The home is in transition while it is 2 or 5.
//  - BoostHome: the home as the boost engine sees it (the home screen's
//    controller registers it). None: the engine runs without moving a home.
//  - BoostConnector: the boost engine as the home sees it (the process-wide
//    VpnConnectHandle). None: no boost can start or stop.
//  - BoostStopwatch: the connected-time count-up. Runs on the injectable
//    clock; minuteChanged() each whole minute it has run (preset included).
//  - BoostCountDown: the free-trial count-down. Holds a preset number of
//    seconds; while running it counts down one second at a time on the
//    injectable clock, emits secondsChanged() with each new value and stops by
//    itself after it emitted 0.
// Main thread only.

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

struct VpnStatus {
    static constexpr int idle = 1;
    static constexpr int starting = 2;
    static constexpr int connected = 3;
    static constexpr int stopping = 5;

    static bool inTransition(int status) { return status == starting || status == stopping; }
};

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

class BoostHome {
public:
    virtual ~BoostHome() = default;

    virtual int status() const = 0;
    virtual bool isConnected() const = 0;
    // Sets the visible status and the connected flag together; the screens
    // follow by their property notifications.
    virtual void setBoostState(int status, bool connected) = 0;

    virtual void clearPendingReconnect() = 0;
    // Runs a reconnect marked by a line or mode change once the status is idle.
    virtual QCoro::Task<> handlePendingReconnect() = 0;
    // The power button's action (also the retry of the engine's dialogs).
    virtual QCoro::Task<> handleConnect() = 0;
    // Fetches the line list into the home; true when it has lines.
    virtual QCoro::Task<bool> getCanUseRoute() = 0;
    virtual QCoro::Task<> showUseTimeEndDialog(bool isJump) = 0;

    virtual BoostStopwatch &connectedStopWatch() = 0;
    virtual BoostCountDown &freeTrialCountDown() = 0;
};

class BoostConnector {
public:
    virtual ~BoostConnector() = default;

    // Completes once the proxy was asked to connect or the attempt failed.
    virtual QCoro::Task<> connectVpn(RouteInfo route) = 0;
    // The local teardown first, then the notices to the node and the service.
    virtual QCoro::Task<> disConnectVpn() = 0;

    virtual void startStopTimeoutTimer() = 0;
    virtual void stopStopTimeoutTimer() = 0;
    virtual void markUserRequestedDisconnect() = 0;

    // Attaches the engine to the proxy's status stream; once per process.
    virtual void setupVpnChannelListener() = 0;

    virtual void setConnectStartTime(std::optional<QDateTime> time) = 0;
    virtual std::optional<QDateTime> connectStartTime() const = 0;
    // Milliseconds since the epoch of the last connect success as decimal
    // text; empty before the first.
    virtual QString connectSuccessTime() const = 0;
};
