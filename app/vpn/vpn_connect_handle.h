#pragma once

// VpnConnectHandle: the boost engine, the private part of the boost session
// (BoostSession makes one and is its BoostEngineHost). It asks the connection
// factory for a connection, completes the proxy-core configuration, drives
// the program through the proxy channel, and moves the session's state as the
// program reports.
//
// Connect (connectVpn): the connection creation of the factory; a failure is
// reported (accelerate_fail_connection, or accelerate_fail_not_qualified for
// 4601, after which the user is refreshed) and handed to the session as a
// ConnectFailure (no time left for 4601, the line withdrawn for 4701, else
// the creation's failure source); a success arms the 20 s connect watchdog,
// completes the proxy-core configuration and asks the proxy to connect with
// the connection map (logged with its credentials masked and the
// configuration as "****").
//
// The completed configuration: a log section (access log in the per-user log
// folder, no error log), under review a rule that blocks the review domains
// (appended last), and the "socksIn" inbound on a free local port
// (PortChecker), listening on loopback. The chosen port is the "inboundsPort"
// the program starts the core on and points the system proxy at. A
// configuration without a "socksIn" inbound with a port goes out unchanged,
// with an empty "inboundsPort": no local port was chosen, and the program
// starts nothing on a port that is not one.
//
// Stop (disConnectVpn): the local teardown first (the heartbeat, log-report
// and stop-countdown timers, then the proxy's disconnect), then the notices
// to the node (closeClient) and the service (endConnect, only with a serial),
// only for an attempt whose creation succeeded and with that attempt's own
// node id, serial and user. Each attempt's notices go once: a stop before its
// creation ended sends none (a creation that still succeeds afterwards sends
// them itself), a second stop none again.
//
// A boost that fails after the program started on it says why: the service
// refusing the start (or not answering it) hands the session startRefused;
// the program reporting the core stopped while starting, with no stop of
// ours asking for it, hands it coreFailed after the attempt's notices.
//
// A dead core or node: the program reporting the core stopped while the boost
// is connected, with no stop of ours asking for it, sends the boost's notices
// and hands the session coreStopped. At every heartbeat the node's own proxy
// address and port get one TCP connect (5 s, never through a proxy: a connect
// through the local inbound would be answered by the core itself); three
// failures in a row stop the boost as the service's orders do and hand the
// session nodeUnreachable.
//
// The proxy's statuses (setupVpnChannelListener, once per engine): 2 moves
// the session to starting; 3 starts the boost on the service and, when it may
// go on, shows it connected (stopwatch, free-trial count-down,
// accelerate_success); 1 shows idle, stops the boost's timers and runs the
// session's pending reconnect, and starts the access-log report. Each status is
// handled as it arrives. The service's answers to the start and to each
// heartbeat: 4003 stops at once and refreshes the user 500 ms later; 0 goes
// on (the start arms the heartbeat every beatTime seconds and the 300 s
// access-log report); 1, or a failed start, stops at once; 2 stops after
// `left` seconds. A stop the service orders goes through the stopping state
// like the user's: the session shows stopping and the stop watchdog is armed.
//
// Watchdogs: connect (20 s) resets a session that has not connected, cancels
// the creation, takes down a proxy the program already brought up, then tells
// the node and the service of an attempt that reached them, reports -902 and
// hands the session a retryable start time-out; a boost start the service
// accepts after its boost was stopped here (by the watchdog or any stop) is
// ended on the service at once; stop (5 s) acts only while the session shows
// stopping: it tears the proxy down and then shows idle.
//
// Every start and stop begins a new boost number; an answer or a timer of an
// earlier boost, or one that arrives after the proxy reported the core
// stopped, does nothing. A connect stopped while it waits (on the creation,
// the port choice or the connection map) goes no further and shows no
// failure, and the program's "connecting" for a stopped attempt does not move
// the session back to starting. Times come from vrel::async::Clock. Main thread.

#include "vpn/boost_roles.h"
#include "vpn/connection_models.h"
#include "vpn/proxy_start.h"
#include "vpn/route_info.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <memory>
#include <optional>

namespace vrel::async {
class TimerHandle;
} // namespace vrel::async

class ConnectionFactory;
class GlobalNetworkService;
class ProxyChannelClient;
class RouteCatalogue;
class XrayAuthClient;

class VpnConnectHandle : public QObject, public BoostConnector {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kConnectTimeout{20'000};
    static constexpr std::chrono::milliseconds kStopTimeout{5'000};
    static constexpr std::chrono::milliseconds kLogUploadPeriod{300'000};
    static constexpr std::chrono::milliseconds kTokenExpiredRefreshDelay{500};
    static constexpr int kDefaultBeatSeconds = 60;
    static constexpr std::chrono::milliseconds kExitCheckDelay{1'000};
    // The node check of every heartbeat: its limit, and the failures in a row
    // that stop the boost.
    static constexpr std::chrono::milliseconds kNodeCheckLimit{5'000};
    static constexpr int kNodeFailuresToStop = 3;
    static inline const QString kBlackListKey = QStringLiteral("is_black_list");

    // What the engine works with: the connection factory, the lines (the
    // selected one), the node authentication client, the proxy channel and the
    // network report.
    struct Parts {
        ConnectionFactory &connections;
        RouteCatalogue &lines;
        XrayAuthClient &auth;
        ProxyChannelClient &proxy;
        GlobalNetworkService &network;
    };

    explicit VpnConnectHandle(Parts parts, QObject *parent = nullptr);
    ~VpnConnectHandle() override;

    // BoostConnector
    void setHost(BoostEngineHost *host) override { _host = host; }
    QCoro::Task<> connectVpn(RouteInfo route) override;
    QCoro::Task<> disConnectVpn() override;
    void cancelCurrentConnect() override;
    void startStopTimeoutTimer() override;
    void stopStopTimeoutTimer() override;
    void markUserRequestedDisconnect() override;
    void setupVpnChannelListener() override;
    void shutdown() override;
    void setConnectStartTime(std::optional<QDateTime> time) override { _connectStartTime = std::move(time); }
    std::optional<QDateTime> connectStartTime() const override { return _connectStartTime; }
    QString connectSuccessTime() const override { return _connectSuccessTime; }

    void startConnectTimeoutTimer();
    void stopConnectTimeoutTimer();
    void stopHeartbeatTimer();
    void stopAccessLogUploadTimer();
    void stopStopCountdown();

    const std::optional<ConnectionInfoModel> &connectionInfo() const { return _connectionInfo; }
    QString serial() const { return _serial; }
    int beatSeconds() const { return _beatSeconds; }
    QString nodeId() const { return _nodeId; }
    int successCount() const { return _successCount; }

    bool heartbeatRunning() const;
    bool accessLogUploadRunning() const;
    bool stopCountdownRunning() const;
    bool connectTimeoutRunning() const;
    bool stopTimeoutRunning() const;

private:
    friend class VpnConnectHandleTestAccess;

    // Connect
    QCoro::Task<> _connectFailed(CreateConnectResult result);
    QCoro::Task<> _reportConnectFailed(qint64 code, QString description);
    QCoro::Task<> _reportConnectTimeout();
    // The completed connection and the local port chosen (none: the
    // configuration went unchanged).
    struct CompletedConnection {
        ConnectionInfoModel connection;
        std::optional<int> localPort;
    };
    static QCoro::Task<CompletedConnection> _checkInboundsPort(ConnectionInfoModel connection);
    QCoro::Task<ProxyStartRequest> _startRequest(const ConnectionInfoModel &connection, std::optional<int> localPort);
    void _onConnectTimeout();
    QCoro::Task<> _onStopTimeout();
    void _markKnownDisconnectCause(const QString &cause);

    // Statuses
    QCoro::Task<> _handleStatusChanged(int status);
    QCoro::Task<bool> _startRequest();
    QCoro::Task<bool> _handleBoostStatus(BoostResponseModel answer, bool isStart);
    void _startHeartbeatTimer();
    void _startLogUploadTimer();
    void _startStopCountdown(qint64 seconds);
    QCoro::Task<> _serverOrderedStop();
    QCoro::Task<> _heartbeat(quint64 boost, quint64 coreStops, std::weak_ptr<vrel::async::TimerHandle> timer);
    QCoro::Task<> _checkNode(quint64 boost, quint64 coreStops);
    void _connectSuccess();
    QCoro::Task<> _reportConnectSuccess(std::optional<ConnectionInfoModel> connection, qint64 seconds);
    QCoro::Task<> _disConnectSuccess();
    QCoro::Task<> _refreshUserLater();

    // What a stop tells the node (closeClient) and the service (endConnect)
    // of one attempt: the node-side id, the serial and the user it ran for.
    struct BoostNotices {
        QString nodeId;
        QString serial;
        std::optional<QString> uid;
    };
    static QCoro::Task<> _sendNotices(Parts parts, BoostNotices notices);
    // The proxy taken down, then the attempt's notices, if it owes them.
    static QCoro::Task<> _abandonAttempt(Parts parts, std::optional<BoostNotices> notices);

    void _setHostState(BoostState state);
    void _reportFailure(ConnectFailure failure);
    nlohmann::ordered_json _lineFields() const;
    quint64 _nextBoost() { return ++_boost; }

    Parts _parts;
    BoostEngineHost *_host = nullptr;

    std::shared_ptr<vrel::async::TimerHandle> _heartbeatTimer;
    std::shared_ptr<vrel::async::TimerHandle> _stopCountdownTimer;
    std::shared_ptr<vrel::async::TimerHandle> _logUploadTimer;
    std::shared_ptr<vrel::async::TimerHandle> _connectTimeoutTimer;
    std::shared_ptr<vrel::async::TimerHandle> _stopTimeoutTimer;
    std::optional<QDateTime> _connectStartTime;
    QString _connectSuccessTime;
    std::optional<ConnectionInfoModel> _connectionInfo;
    // The local inbound port handed to the proxy for the current connection.
    std::optional<int> _socksPort;
    QString _serial;
    int _beatSeconds = kDefaultBeatSeconds;
    QString _nodeId;
    int _successCount = 0;
    bool _knownCauseArmed = false;
    bool _listening = false;
    // The current boost's number: a new one at every start and stop.
    quint64 _boost = 0;
    // The number of the boost the program was last asked to connect.
    quint64 _proxyBoost = 0;
    // The node's own proxy address and port, for its check at each heartbeat.
    struct NodeAddress {
        QString address;
        quint16 port = 0;
    };
    std::optional<NodeAddress> _node;
    int _nodeFailures = 0;
    // The notices the current attempt owes once stopped: set when its
    // creation succeeded, taken by the stop that sends them.
    std::optional<BoostNotices> _notices;
    // The proxy's reports of a stopped core so far.
    quint64 _coreStops = 0;
};
