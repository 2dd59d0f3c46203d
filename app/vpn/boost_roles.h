#pragma once

// The boost's vocabulary and the two halves of a boost (the session and its
// engine) as they see each other.
//  - BoostState: the boost's state: idle (also the initial one), starting,
//    connected, stopping. boostStatusCode() gives the number the service, the
//    usage events and the screens' tables use (1, 2, 3, 5), and
//    boostStateFromCode() the state a reported number names; the boost is in
//    transition while starting or stopping.
//  - ConnectFailure: why a connect did not come up, as the session reports it
//    (BoostSession::failed); the screens decide what the user sees.
//  - boostLineFields(): the line and mode fields of the boost's events.
//  - BoostEngineEvents: the session as its engine sees it: what the engine
//    reports of the attempt, the program and the service. The session alone
//    moves its state, its clocks (the connected-time stopwatch, the free-trial
//    count-down), its watchdogs and its pending reconnect on them.
//  - BoostConnector: the engine as the session sees it (VpnConnectHandle).
// Main thread only.

#include "vpn/connection_models.h"
#include "vpn/route_info.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <optional>

enum class BoostState { idle = 1, starting = 2, connected = 3, stopping = 5 };

constexpr int boostStatusCode(BoostState state)
{
    return static_cast<int>(state);
}

// The state a reported number names (1, 2, 3, 5); none for any other.
constexpr std::optional<BoostState> boostStateFromCode(int code)
{
    switch (code) {
    case 1:
        return BoostState::idle;
    case 2:
        return BoostState::starting;
    case 3:
        return BoostState::connected;
    case 5:
        return BoostState::stopping;
    default:
        return std::nullopt;
    }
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
        // The program reported the core stopped while it was starting: the
        // core did not start or the system proxy could not be set.
        coreFailed,
        // The service refused the boost's start, or could not be reached.
        startRefused,
        // The core stopped on its own while the boost was connected.
        coreStopped,
        // The boost's node stopped answering; the boost was stopped.
        nodeUnreachable,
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

class BoostEngineEvents {
public:
    virtual ~BoostEngineEvents() = default;

    virtual BoostState boostState() const = 0;

    // The connection for the attempt was created: the program is asked to
    // start the core next.
    virtual void connectionCreated() = 0;
    // The connection could not be created; the failure's report follows.
    virtual void creationFailed() = 0;
    // The program reports the core starting for the current attempt.
    virtual void coreStarting() = 0;
    // The program reports the core up; the boost's start on the service
    // follows.
    virtual void coreUp() = 0;
    // The service started the boost: it is connected.
    virtual void boostConnected() = 0;
    // The program reports the core stopped (asked or not); completes once the
    // session is idle and a pending reconnect ran.
    virtual QCoro::Task<> coreDown() = 0;
    // The service, or the node check, ends the boost: the session stops it.
    virtual QCoro::Task<> stopOrdered() = 0;
    // Why an attempt or a boost failed.
    virtual void connectFailed(ConnectFailure failure) = 0;
};

class BoostConnector {
public:
    virtual ~BoostConnector() = default;

    // The session that owns the engine; set once, before anything runs.
    virtual void setEvents(BoostEngineEvents *events) = 0;

    // Completes once the proxy was asked to connect or the attempt failed.
    virtual QCoro::Task<> connectVpn(RouteInfo route) = 0;
    // The local teardown first, then the notices to the node and the service.
    virtual QCoro::Task<> disConnectVpn() = 0;
    // Ends a connection creation in progress.
    virtual void cancelCurrentConnect() = 0;

    // Ends a connect that timed out: nothing of the attempt goes on, a core
    // the program already started is stopped, the node and the service are
    // told of an attempt that reached them, and the time-out is reported.
    virtual void abandonAttempt() = 0;
    // Takes the proxy down, without the notices (a stop that the program
    // never confirmed).
    virtual QCoro::Task<> takeProxyDown() = 0;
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
