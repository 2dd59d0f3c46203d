#pragma once

// VpnConnectHandle: the boost engine, the private part of the boost session
// (BoostSession makes one and hears its BoostEngineEvents). It asks the
// connection factory for a connection, completes the proxy-core
// configuration, drives the program through the proxy channel, and reports
// to the session what the program and the service say; the session's state,
// clocks, watchdogs and reconnect are the session's own.
//
// Connect (connectVpn): the connection creation of the factory; a failure is
// reported (accelerate_fail_connection, or accelerate_fail_not_qualified for
// 4601, after which the user is refreshed) and handed to the session as a
// ConnectFailure (no time left for 4601, the line withdrawn for 4701, else
// the creation's failure source); a success is reported (the session arms its
// connect watchdog), completes the proxy-core configuration and asks the proxy to connect with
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
// The proxy's statuses (setupVpnChannelListener, once per engine): 2 is
// reported as the core starting; 3 as the core up, then starts the boost on
// the service and, when it may go on, reports the boost connected
// (accelerate_success); 1 stops the boost's timers, reports the core down
// (the session shows idle and runs its pending reconnect), and starts the
// access-log report. Each status is
// handled as it arrives. The service's answers to the start and to each
// heartbeat: 4003 stops at once and refreshes the user 500 ms later; 0 goes
// on (the start arms the heartbeat every beatTime seconds and the 300 s
// access-log report); 1, or a failed start, stops at once; 2 stops after
// `left` seconds. A stop the service orders goes through the stopping state
// like the user's: it is reported to the session, which shows stopping, arms
// its stop watchdog and runs the engine's stop.
//
// The session's watchdogs: when its connect watchdog runs out,
// abandonAttempt() cancels the creation, takes down a proxy the program
// already brought up, then tells the node and the service of an attempt that
// reached them and reports -902; a boost start the service accepts after its
// boost was stopped here (by the watchdog or any stop) is ended on the
// service at once. When its stop watchdog runs out, takeProxyDown() tears the
// proxy down.
//
// Every start and stop begins a new boost number; an answer or a timer of an
// earlier boost, or one that arrives after the proxy reported the core
// stopped, does nothing. A connect stopped while it waits (on the creation,
// the port choice or the connection map) goes no further and shows no
// failure, and the program's "connecting" for a stopped attempt does not move
// the session back to starting. Times come from vrel::async::Clock. Main thread.

#include "core/dependency_registry.h"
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

class AccessLogReport;
class ConnectionFactory;
class GlobalNetworkService;
class NetworkStatus;
class ProxyChannelClient;
class RouteCatalogue;
class ServiceInit;
class UserSession;
class XrayAuthClient;

class VpnConnectHandle : public QObject, public BoostConnector {
    Q_OBJECT

public:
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
    // network report; the user a boost runs for (a lookup: the user store ends
    // before the engine), the bootstrap (whether the client is under review,
    // the user's refresh), the access-log report and the network check with its
    // report once the boost is up. Each of the last four may be none: no user,
    // not under review and no refresh, no report, no network check.
    struct Parts {
        ConnectionFactory &connections;
        RouteCatalogue &lines;
        XrayAuthClient &auth;
        ProxyChannelClient &proxy;
        GlobalNetworkService &network;
        Lookup<UserSession> user;
        ServiceInit *init = nullptr;
        AccessLogReport *accessLog = nullptr;
        NetworkStatus *networkCheck = nullptr;
    };

    explicit VpnConnectHandle(Parts parts, QObject *parent = nullptr);
    ~VpnConnectHandle() override;

    // BoostConnector
    void setEvents(BoostEngineEvents *events) override { _events = events; }
    QCoro::Task<> connectVpn(RouteInfo route) override;
    QCoro::Task<> disConnectVpn() override;
    void cancelCurrentConnect() override;
    void abandonAttempt() override;
    QCoro::Task<> takeProxyDown() override;
    void markUserRequestedDisconnect() override;
    void setupVpnChannelListener() override;
    void shutdown() override;
    void setConnectStartTime(std::optional<QDateTime> time) override { _connectStartTime = std::move(time); }
    std::optional<QDateTime> connectStartTime() const override { return _connectStartTime; }
    QString connectSuccessTime() const override { return _connectSuccessTime; }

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
    // Under review the configuration also blocks the review domains.
    static QCoro::Task<CompletedConnection> _checkInboundsPort(ConnectionInfoModel connection, bool underReview);
    // Only while a loaded start-up configuration says so.
    bool _underReview() const;
    QCoro::Task<ProxyStartRequest> _startRequest(const ConnectionInfoModel &connection, std::optional<int> localPort);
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
    static QCoro::Task<> _takeDownAndNotify(Parts parts, std::optional<BoostNotices> notices);

    void _reportFailure(ConnectFailure failure);
    nlohmann::ordered_json _lineFields() const;
    quint64 _nextBoost() { return ++_boost; }

    Parts _parts;
    BoostEngineEvents *_events = nullptr;

    std::shared_ptr<vrel::async::TimerHandle> _heartbeatTimer;
    std::shared_ptr<vrel::async::TimerHandle> _stopCountdownTimer;
    std::shared_ptr<vrel::async::TimerHandle> _logUploadTimer;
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
