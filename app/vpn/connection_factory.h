#pragma once

// ConnectionFactory: what a boost needs from the service and the node, and
// the boost's calls on the service.
//  - createConnectNew(route) gets what a boost of `route` needs: the line's
//    business configuration from the service (POST /s/v1/line/config/info/v3
//    {id, boostMode}) and the proxy-core configuration of one node (the
//    node's authentication endpoint, at most the first two candidates), with
//    the business "router" as the core configuration's routing. Every failure
//    becomes a result that says where it happened (CreateConnectFailureSource);
//    it never fails outward. A creation in progress is shared: later callers
//    get the same result without a second request. cancelCurrentConnect()
//    ends the requests of the creation in progress (-99).
//  - The service stage: no uid -1; 4601 (no time left) and 4701 (line
//    withdrawn) at once; any other failure is asked once more after 200 ms,
//    then classified: a time-out (client codes -1001/-1002/-1003/-1011, or a
//    message with "timeout" or "超时") runs the short TCP probes; the
//    connection failures ask whether there is a network at all.
//  - The node stage: the base URL "https://<address>:<requestPort>/v2" only
//    for a node whose address is a host name or IP address and whose
//    requestPort is a port number (1 to 65535); any other node is refused
//    without a request. The node's certificate is checked like every other
//    server's.
// The boost on the service:
//  - startConnect(serial): POST /s/v1/line/boost/start (with the domain
//    failover). A refusal is asked again at once while the start retry count
//    (one for the factory, so one for the process) is below 3; only a started
//    boost sets it back to 0.
//  - pingConnect(serial): POST /s/v1/line/boost/ping without the domain
//    failover; 4003 gives BoostResponseModel::tokenExpire, other failures def.
//  - endConnect(serial): POST /s/v1/line/boost/end; a refusal is asked again
//    at once, at most three times per call; each call counts its own retries.
// Made and owned by the composition root, with the node authentication
// client it asks and its Parts: the user a boost is for (none: no uid, -1)
// and the network check (none: a network is taken to be there). Times come
// from vrel::async::Clock. Main thread only.

#include "core/dependency_registry.h"
#include "network/api_response.h"
#include "vpn/connection_models.h"
#include "vpn/route_info.h"
#include "vrel_async/cancel_token.h"
#include "vrel_async/shared_task.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

class NetworkStatus;
class UserSession;
class XrayAuthClient;

class ConnectionFactory : public QObject {
    Q_OBJECT

public:
    static inline const QString kConfigInfoPath = QStringLiteral("/s/v1/line/config/info/v3");
    static inline const QString kBoostStartPath = QStringLiteral("/s/v1/line/boost/start");
    static inline const QString kBoostPingPath = QStringLiteral("/s/v1/line/boost/ping");
    static inline const QString kBoostEndPath = QStringLiteral("/s/v1/line/boost/end");
    // Nodes of a configuration that are tried.
    static constexpr int kMaxTriedNodes = 2;
    static constexpr std::chrono::milliseconds kBusinessRetryDelay{200};
    // Retries of a refused boost start (for the factory) and boost end (per call).
    static constexpr int kStartRetries = 3;
    static constexpr int kEndRetries = 3;
    static constexpr std::chrono::milliseconds kPublicProbeLimit{700};
    static constexpr std::chrono::milliseconds kTargetProbeLimit{1200};

    // Besides node authentication: the user a boost is for (a lookup: the
    // user store ends before the boost) and whether there is a network.
    struct Parts {
        Lookup<UserSession> user;
        NetworkStatus *network = nullptr;
    };

    ConnectionFactory(XrayAuthClient &authClient, Parts parts, QObject *parent = nullptr);

    QCoro::Task<CreateConnectResult> createConnectNew(RouteInfo route);
    // True when there was a creation or a cancel handle to drop.
    bool cancelCurrentConnect();
    // True when the service confirmed the end.
    QCoro::Task<bool> endConnect(QString serial);
    QCoro::Task<BoostResponseModel> startConnect(QString serial);
    QCoro::Task<BoostResponseModel> pingConnect(QString serial);

    // "https://<address>:<requestPort>/v2" (an IPv6 address in brackets);
    // nullopt when the address is no host name or IP address, or the
    // requestPort no port number.
    static std::optional<QString> nodeBaseUrl(const ConnectionNodeInfo &node);

private:
    using CancelToken = vrel::async::CancelToken;

    QCoro::Task<CreateConnectResult> _runCreation(quint64 creation, RouteInfo route, CancelToken cancelToken);
    static QCoro::Task<CreateConnectResult> _createConnect(RouteInfo route, CancelToken cancelToken,
                                                           XrayAuthClient *authClient, Parts parts);
    static QCoro::Task<CreateConnectResult> _requestBusinessConfig(RouteInfo route, CancelToken cancelToken,
                                                                   Parts parts);
    static QCoro::Task<CreateConnectResult> _requestNodeConfig(ConnectionInfoModel connection, ConnectionNodeInfo node,
                                                               QString uid, CancelToken cancelToken,
                                                               XrayAuthClient *authClient, NetworkStatus *network);
    static QCoro::Task<ApiResponse<nlohmann::ordered_json>> _fetchXrayConfig(XrayAuthClient *authClient,
                                                                             QString baseUrl, ConnectionNodeInfo node,
                                                                             QString uid, QString expire,
                                                                             CancelToken cancelToken);
    static QCoro::Task<CreateConnectResult> _resultError(NetworkStatus *network, qint64 code, QString message,
                                                         CreateConnectFailureSource source,
                                                         bool checkUserNetwork = false);
    static QCoro::Task<CreateConnectResult> _resultTimeout(NetworkStatus *network, qint64 code, QString message,
                                                           CreateConnectFailureSource source,
                                                           CreateConnectTimeoutStage stage, QString target);
    static QCoro::Task<CreateConnectTimeoutDiagnosis> _diagnoseTimeout(NetworkStatus *network,
                                                                       CreateConnectTimeoutStage stage, QString target);

    XrayAuthClient &_authClient;
    Parts _parts;
    std::optional<vrel::async::SharedFuture<CreateConnectResult>> _currentCreation;
    quint64 _creationCount = 0;
    std::optional<CancelToken> _currentCancelToken;
    int _startRetryCount = 0;
};
