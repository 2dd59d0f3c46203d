#pragma once

// VpnService: the line catalogue of the boost.
//  - getCanUseRoute() fetches the lines the current user may use
//    (POST /s/v1/line/list). A refusal by the service is asked again at once,
//    at most three times per fetch; each fetch counts its own retries, so
//    fetches running side by side never share or reset each other's count.
//    An answer that cannot be read shows the retry prompt "暂无可用线路".
//    It never fails outward: the result is empty then.
//  - recommendRoute: the first line of the last list with lines;
//    selectedRoute: the line a connect uses. A list with lines selects the
//    line the stored choice (`current_node`, the sortId's decimal text) names,
//    else the recommended line; the same rule serves the line picker
//    (routeForStoredChoice). An empty list changes neither.
//  - setSelectedRoute() selects a line and remembers it as the stored choice,
//    which carries the user's pick into the next start; nothing else of a
//    line is stored.
//  - shouldUpdateRouteList(): true once more than 3,599,999 ms have passed
//    since the last fetch began. Before any fetch the last fetch time is the
//    time of its first read, so the first check of a process answers false.
//
// Connection creation (vpn_connect.cpp):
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
//    failover). A refusal is asked again at once while the process-wide
//    start retry count is below 3; only a started boost sets it back to 0.
//  - pingConnect(serial): POST /s/v1/line/boost/ping without the domain
//    failover; 4003 gives BoostResponseModel::tokenExpire, other failures def.
//  - endConnect(serial): POST /s/v1/line/boost/end; a refusal is asked again
//    at once, at most three times per call; each call counts its own retries.
// Times come from vrel::async::Clock. Main thread only.
//
// VpnServiceCatalogue: the process-wide VpnService as the LineCatalogue seam.

#include "core/seams/boost.h"
#include "network/api_response.h"
#include "vpn/connection_models.h"
#include "vpn/route_info.h"
#include "vrel_async/cancel_token.h"
#include "vrel_async/shared_task.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class XrayAuthClient;

class VpnService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap selectedRoute READ selectedRouteMap NOTIFY selectedRouteChanged)
    Q_PROPERTY(QVariantMap recommendRoute READ recommendRouteMap NOTIFY recommendRouteChanged)

public:
    static inline const QString kLineListPath = QStringLiteral("/s/v1/line/list");
    static inline const QString kCurrentNodeKey = QStringLiteral("current_node");
    static inline const QString kRetryFlag = QStringLiteral("getCanUseRouteNetError");
    // Retries of a refused fetch: at most four requests per fetch.
    static constexpr int kMaxRetries = 3;
    // The list is stale once more than this has passed since the last fetch.
    static constexpr qint64 kFreshForMs = 3'599'999;

    explicit VpnService(QObject *parent = nullptr);

    // The process-wide service; use() installs another (null: a new one) and
    // gives the previous one.
    static VpnService &instance();
    static std::shared_ptr<VpnService> use(std::shared_ptr<VpnService> service);

    QCoro::Task<RouteList> getCanUseRoute();
    bool shouldUpdateRouteList() const;
    // Selects `route` and stores its sortId's text as the choice (a line
    // without a sortId leaves the stored choice as it is). Completes once
    // stored.
    QCoro::Task<> setSelectedRoute(RouteInfo route);
    // Selects `route` without touching the stored choice.
    void updateSelectedRoute(RouteInfo route);

    const RouteInfo &selectedRoute() const { return _selectedRoute; }
    const RouteInfo &recommendRoute() const { return _recommendRoute; }
    QVariantMap selectedRouteMap() const { return _selectedRoute.toVariantMap(); }
    QVariantMap recommendRouteMap() const { return _recommendRoute.toVariantMap(); }
    // Milliseconds since the epoch when the last fetch began; the time of the
    // first read when no fetch has begun yet.
    qint64 lastTime() const;

    // The first line whose sortId's decimal text equals `stored`; `fallback`
    // when none does or `stored` is empty.
    static RouteInfo routeForStoredChoice(const std::vector<RouteInfo> &lines, const QString &stored,
                                          const RouteInfo &fallback);

    // ---- Connection creation and the boost on the service ----
    static inline const QString kConfigInfoPath = QStringLiteral("/s/v1/line/config/info/v3");
    static inline const QString kBoostStartPath = QStringLiteral("/s/v1/line/boost/start");
    static inline const QString kBoostPingPath = QStringLiteral("/s/v1/line/boost/ping");
    static inline const QString kBoostEndPath = QStringLiteral("/s/v1/line/boost/end");
    // Nodes of a configuration that are tried.
    static constexpr int kMaxTriedNodes = 2;
    static constexpr std::chrono::milliseconds kBusinessRetryDelay{200};
    // Retries of a refused boost start (process-wide) and boost end (per call).
    static constexpr int kStartRetries = 3;
    static constexpr int kEndRetries = 3;
    static constexpr std::chrono::milliseconds kPublicProbeLimit{700};
    static constexpr std::chrono::milliseconds kTargetProbeLimit{1200};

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

signals:
    void selectedRouteChanged();
    void recommendRouteChanged();

private:
    QCoro::Task<RouteList> _fetch();
    void _setRecommendRoute(RouteInfo route);

    using CancelToken = vrel::async::CancelToken;

    QCoro::Task<CreateConnectResult> _runCreation(quint64 creation, RouteInfo route, CancelToken cancelToken);
    static QCoro::Task<CreateConnectResult> _createConnect(RouteInfo route, CancelToken cancelToken,
                                                           XrayAuthClient *authClient);
    static QCoro::Task<CreateConnectResult> _requestBusinessConfig(RouteInfo route, CancelToken cancelToken);
    static QCoro::Task<CreateConnectResult> _requestNodeConfig(ConnectionInfoModel connection,
                                                               ConnectionNodeInfo node, QString uid,
                                                               CancelToken cancelToken, XrayAuthClient *authClient);
    static QCoro::Task<ApiResponse<nlohmann::ordered_json>>
    _fetchXrayConfig(XrayAuthClient *authClient, QString baseUrl, ConnectionNodeInfo node, QString uid,
                     QString expire, CancelToken cancelToken);
    static QCoro::Task<CreateConnectResult> _resultError(qint64 code, QString message,
                                                         CreateConnectFailureSource source,
                                                         bool checkUserNetwork = false);
    static QCoro::Task<CreateConnectResult> _resultTimeout(qint64 code, QString message,
                                                           CreateConnectFailureSource source,
                                                           CreateConnectTimeoutStage stage, QString target);
    static QCoro::Task<CreateConnectTimeoutDiagnosis> _diagnoseTimeout(CreateConnectTimeoutStage stage,
                                                                       QString target);

    RouteInfo _selectedRoute;
    RouteInfo _recommendRoute;
    mutable std::optional<qint64> _lastTime;

    std::optional<vrel::async::SharedFuture<CreateConnectResult>> _currentCreation;
    quint64 _creationCount = 0;
    std::optional<CancelToken> _currentCancelToken;
    int _startRetryCount = 0;
};

class VpnServiceCatalogue final : public LineCatalogue {
public:
    bool shouldUpdateRouteList() const override;
    QCoro::Task<QVariantList> getCanUseRoute() override;
    // The selected line's address and port; none while no line is selected.
    std::optional<ReportNode> selectedLine() const override;
};
