/*
 * Builds a boost connection in two stages. First the service's configInfo call returns the route
 * and its candidate nodes. Then each node is tried in turn through XrayAuthClient, and its config
 * gets the route's routing merged in. Overlapping callers share one running creation, which can be
 * cancelled. Failures come back as coded results; on a timeout a short TCP probe decides whether
 * to blame the user's network. The file also sends the start, ping and end calls for a boost on
 * the service, and all its log lines carry the "[VpnService] " tag.
 */
#include "vpn/connection_factory.h"

#include "core/seams/network_status.h"
#include "core/seams/user_session.h"
#include "network/http_utils.h"
#include "utils/json_reader.h"
#include "utils/log.h"
#include "vpn/network_detector_utils.h"
#include "vpn/xray_auth_client.h"
#include "vrel_async/clock.h"
#include "vrel_async/errors.h"

#include <QHostAddress>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

#include <exception>
#include <stdexcept>

using Json = nlohmann::ordered_json;
using vrel::async::CancelToken;
using vrel::async::SharedFuture;

namespace {

const QString kConnectionFactoryTag = QStringLiteral("[VpnService] ");
const QString kCancelled = QStringLiteral("请求已取消: ");
const QString kNodeError = QStringLiteral("请求节点配置异常: ");
const QString kNodeTimeout = QStringLiteral("请求节点配置超时: ");
const QString kNodeJsonError = QStringLiteral("节点配置 JSON 解析或修改失败: ");
const QString kBusinessError = QStringLiteral("请求业务 configInfo 异常: ");

// looksLikeTimeout treats these client codes as timeouts by themselves; isConnectionCode adds
// three more codes to them.
bool isTimeoutCode(qint64 code)
{
    return code == -1001 || code == -1002 || code == -1003 || code == -1011;
}

// The client codes of a request that may have failed for want of a network.
bool isConnectionCode(qint64 code)
{
    return isTimeoutCode(code) || code == -1004 || code == -1007 || code == -1008;
}

// Besides the code, the message counts too: either timeout word in it (the Latin one in any case)
// sends the failure to the reachability diagnosis instead of the plain network check.
bool looksLikeTimeout(const ApiResponse<Json> &response)
{
    return isTimeoutCode(response.code) || response.message.contains(QLatin1String("timeout"), Qt::CaseInsensitive) ||
           response.message.contains(QStringLiteral("超时"));
}

CreateConnectResult failure(qint64 code, const QString &message, CreateConnectFailureSource source)
{
    return CreateConnectResult{ApiResponse<ConnectionInfoModel>::error(code, message), source};
}

QCoro::Task<bool> systemReportsNoNetwork(NetworkStatus *network)
{
    // Without a network status nothing can report a missing network, so failures keep their own
    // source.
    if (network == nullptr)
        co_return false;
    const bool none = co_await network->isNoNetwork();
    co_return none;
}

// A host name of letters, digits and hyphens in dot-separated labels.
bool isHostName(const QString &text)
{
    // The whole name is 1 to 253 characters; each label is 1 to 63 letters, digits or hyphens,
    // beginning and ending with a letter or digit. "a-b.example" matches; "-a.example" and "a..b"
    // do not.
    static const QRegularExpression pattern(QStringLiteral("^(?=.{1,253}$)[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?"
                                                           "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$"));
    return pattern.match(text).hasMatch();
}

Json body(const QString &serial)
{
    return Json{{"serial", serial.toStdString()}};
}

} // namespace

ConnectionFactory::ConnectionFactory(XrayAuthClient &authClient, Parts parts, QObject *parent)
    : QObject(parent), _authClient(authClient), _parts(std::move(parts))
{
}

// ---- Sharing and cancelling ---------------------------------------------------------

QCoro::Task<CreateConnectResult> ConnectionFactory::createConnectNew(RouteInfo route)
{
    // A second caller waits on the running creation instead of starting another, and gets the same
    // result; the route it passed is not used.
    if (_currentCreation) {
        Log::i(kConnectionFactoryTag + QStringLiteral("createConnectNew 正在执行，复用上一次请求"));
        const SharedFuture<CreateConnectResult> shared = *_currentCreation;
        CreateConnectResult result = co_await shared;
        co_return result;
    }
    Log::i(kConnectionFactoryTag + QStringLiteral("createConnectNew 立刻执行"));
    // The token is kept so that cancelCurrentConnect can reach the running creation, and the count
    // tags this creation for _runCreation's check.
    CancelToken cancelToken;
    _currentCancelToken = cancelToken;
    const quint64 creation = ++_creationCount;
    const SharedFuture<CreateConnectResult> started =
        SharedFuture<CreateConnectResult>::start(_runCreation(creation, std::move(route), cancelToken));
    // A creation that ended at once is not kept.
    if (!started.isDone())
        _currentCreation = started;
    CreateConnectResult result = co_await started;
    co_return result;
}

QCoro::Task<CreateConnectResult> ConnectionFactory::_runCreation(quint64 creation, RouteInfo route,
                                                                 CancelToken cancelToken)
{
    QPointer<ConnectionFactory> self(this);
    CreateConnectResult result =
        co_await _createConnect(std::move(route), std::move(cancelToken), &_authClient, _parts);
    // The slot is cleared only if this is still the newest creation and the factory still exists;
    // a cancel or a later creation raises the count, so a stale run leaves the newer shared future
    // in place.
    if (!self.isNull() && _creationCount == creation)
        _currentCreation.reset();
    co_return result;
}

bool ConnectionFactory::cancelCurrentConnect()
{
    // Returns false when nothing is running; otherwise the token is cancelled and both slots are
    // emptied, so the next createConnectNew starts afresh.
    if (!_currentCancelToken && !_currentCreation)
        return false;
    if (_currentCancelToken)
        _currentCancelToken->cancel(QStringLiteral("cancelCurrentConnect"));
    _currentCancelToken.reset();
    _currentCreation.reset();
    // A creation still running no longer clears the slot of a newer one.
    ++_creationCount;
    return true;
}

// ---- Creation -------------------------------------------------------------------------

QCoro::Task<CreateConnectResult> ConnectionFactory::_createConnect(RouteInfo route, CancelToken cancelToken,
                                                                   XrayAuthClient *authClient, Parts parts)
{
    CreateConnectResult business = co_await _requestBusinessConfig(std::move(route), cancelToken, parts);
    // A business-stage failure is returned unchanged, with its source.
    if (!business.response.isSuccess() || !business.response.data)
        co_return business;
    ConnectionInfoModel connection = std::move(*business.response.data);
    const std::vector<ConnectionNodeInfo> nodes = connection.nodes();
    if (nodes.empty()) {
        co_return failure(-6, QStringLiteral("业务线路配置 v2 的 nodes 字段为空"),
                          CreateConnectFailureSource::business);
    }

    QString uid;
    // Without a user the node request goes out with an empty uid.
    if (UserSession *session = parts.user())
        uid = session->currentUid().value_or(QString());

    // Only the first kMaxTriedNodes nodes are tried: with three nodes and a limit of two, the
    // third is never asked.
    const std::size_t tried = std::min<std::size_t>(nodes.size(), kMaxTriedNodes);
    CreateConnectResult result;
    for (std::size_t i = 0; i < tried; ++i) {
        connection.currentNode = nodes[i];
        result = co_await _requestNodeConfig(connection, nodes[i], uid, cancelToken, authClient, parts.network);
        // Success ends the loop. So does a failure blamed on the user's network, since another
        // node cannot help with that, and so does cancellation. Any other failure moves on to the
        // next node, and after the last node tried its failure is returned.
        if (result.response.isSuccess() || result.source == CreateConnectFailureSource::userNetwork)
            co_return result;
        if (cancelToken.isCancelled())
            co_return result;
        if (i + 1 < tried)
            Log::i(kConnectionFactoryTag + QStringLiteral("当前节点 `/auth` 失败，切换下一个候选节点"));
    }
    co_return result;
}

// ---- Service stage --------------------------------------------------------------------

QCoro::Task<CreateConnectResult> ConnectionFactory::_requestBusinessConfig(RouteInfo route, CancelToken cancelToken,
                                                                           Parts parts)
{
    UserSession *session = parts.user();
    const QString uid = session != nullptr ? session->currentUid().value_or(QString()) : QString();
    // Without a user or uid the stage fails with -1 before any request is sent.
    if (uid.isEmpty())
        co_return failure(-1, QStringLiteral("用户ID为空"), CreateConnectFailureSource::business);

    // The body carries the route's id, or an empty string when it has none, and the session's
    // selectModel value.
    const Json request{{"id", route.id ? Json(*route.id) : Json("")}, {"boostMode", session->selectModel()}};
    ApiResponse<Json> response;
    // At most two requests are sent. If the first fails, it is logged and the loop sleeps
    // kBusinessRetryDelay; if the second fails too (retryCount 1), an error is logged and the loop
    // breaks. Cancellation is checked before and after each request and returns -99.
    for (int retryCount = 0;; ++retryCount) {
        if (cancelToken.isCancelled())
            co_return failure(-99, kCancelled + cancelToken.reason(), CreateConnectFailureSource::business);
        response = co_await HttpUtils::instance().post(kConfigInfoPath, request, cancelToken);
        if (cancelToken.isCancelled())
            co_return failure(-99, kCancelled + response.message, CreateConnectFailureSource::business);
        // Codes 4601 and 4701 end the loop without a retry and are returned below with their own
        // code and message.
        if (response.isSuccess() || response.code == 4601 || response.code == 4701)
            break;
        if (retryCount >= 1) {
            Log::e(kConnectionFactoryTag + QStringLiteral("创建用户链接接口失败，重试次数: ") +
                   QString::number(retryCount));
            break;
        }
        Log::i(kConnectionFactoryTag + QStringLiteral("创建用户链接接口失败，") +
               QString::number(kBusinessRetryDelay.count()) + QStringLiteral("ms 后进行第 ") +
               QString::number(retryCount + 1) + QStringLiteral(" 次重试"));
        co_await vrel::async::Clock::instance().sleep(kBusinessRetryDelay);
    }

    if (response.code == 4601 || response.code == 4701) {
        Log::e(kConnectionFactoryTag + QStringLiteral("创建用户链接接口失败，直接return，code=") +
               QString::number(response.code) + QStringLiteral(", message=") + response.message);
        co_return failure(response.code, response.message, CreateConnectFailureSource::business);
    }
    if (!response.isSuccess()) {
        // A timeout is diagnosed against the active API base. Any other failure checks the system
        // network only for the connection codes.
        if (looksLikeTimeout(response)) {
            CreateConnectResult timedOut = co_await _resultTimeout(
                parts.network, response.code, response.message, CreateConnectFailureSource::business,
                CreateConnectTimeoutStage::controlService, HttpUtils::activeApiBaseUrl());
            co_return timedOut;
        }
        CreateConnectResult failed =
            co_await _resultError(parts.network, response.code, response.message, CreateConnectFailureSource::business,
                                  isConnectionCode(response.code));
        co_return failed;
    }

    // A success that still cannot be used fails the stage: no data gives -6, a model that will not
    // parse gives -9 with the parser's error, and a missing or empty router gives -3, because the
    // node stage needs that router.
    if (!response.data) {
        co_return failure(-6, QStringLiteral("response.data 为空：") + response.toString(),
                          CreateConnectFailureSource::business);
    }
    QString error;
    std::optional<ConnectionInfoModel> connection = ConnectionInfoModel::fromJson(*response.data, &error);
    if (!connection) {
        Log::e(kConnectionFactoryTag + kBusinessError + error);
        co_return failure(-9, kBusinessError + error, CreateConnectFailureSource::business);
    }
    if (!connection->router || connection->router->isEmpty())
        co_return failure(-3, QStringLiteral("router 字段为空"), CreateConnectFailureSource::business);
    // A success carries no failure source.
    co_return CreateConnectResult{ApiResponse<ConnectionInfoModel>::success(std::move(*connection), response.message),
                                  std::nullopt};
}

// ---- Node stage -----------------------------------------------------------------------

std::optional<QString> ConnectionFactory::nodeBaseUrl(const ConnectionNodeInfo &node)
{
    const QString address = node.address.value_or(QString());
    const QString portText = node.requestPort.value_or(QString());
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    if (!digits.match(portText).hasMatch())
        return std::nullopt;
    const int port = portText.toInt();
    if (port < 1 || port > 65535)
        return std::nullopt;

    QString host;
    QHostAddress ip;
    // An address with a '%' zone suffix is refused as an IP here and then fails the host-name
    // pattern as well.
    if (ip.setAddress(address) && !address.contains(QLatin1Char('%')))
        host = ip.protocol() == QAbstractSocket::IPv6Protocol ? QLatin1Char('[') + ip.toString() + QLatin1Char(']')
                                                              : ip.toString();
    else if (isHostName(address))
        host = address;
    else
        return std::nullopt;
    return QStringLiteral("https://") + host + QLatin1Char(':') + QString::number(port) + QStringLiteral("/v2");
}

QCoro::Task<CreateConnectResult>
ConnectionFactory::_requestNodeConfig(ConnectionInfoModel connection, ConnectionNodeInfo node, QString uid,
                                      CancelToken cancelToken, XrayAuthClient *authClient, NetworkStatus *network)
{
    const std::optional<QString> baseUrl = nodeBaseUrl(node);
    // An unusable address fails with -2 and source node, so the caller goes on to the next node.
    if (!baseUrl) {
        const QString message = kNodeError + QStringLiteral("节点地址无效: ") + node.address.value_or(QString()) +
                                QLatin1Char(':') + node.requestPort.value_or(QString());
        Log::e(kConnectionFactoryTag + message);
        co_return failure(-2, message, CreateConnectFailureSource::node);
    }
    // With no expiry the request sends "0".
    const QString expire = QString::number(connection.expireTime.value_or(0));

    std::optional<ApiResponse<Json>> answer;
    QString error;
    bool timedOut = false;
    bool cancelled = false;
    // Exceptions become text here. Only XrayAuthError can mark a timeout or a cancel; any other
    // exception counts as a plain error.
    try {
        answer = co_await _fetchXrayConfig(authClient, *baseUrl, node, uid, expire, cancelToken);
    } catch (const XrayAuthError &e) {
        error = QString::fromUtf8(e.what());
        timedOut = e.isTimeout();
        cancelled = e.isCancel();
    } catch (...) {
        error = vrel::async::describeError(std::current_exception());
    }
    if (!answer) {
        Log::e(kConnectionFactoryTag + kNodeError + error);
        // Cancellation is checked first, so a cancelled request is never diagnosed. Timeouts
        // become -10 with source nodeTimeout and are probed against this node's base URL; other
        // errors become -2 after the system network check.
        if (cancelled || cancelToken.isCancelled())
            co_return failure(-99, kCancelled + error, CreateConnectFailureSource::node);
        if (timedOut) {
            CreateConnectResult result =
                co_await _resultTimeout(network, -10, kNodeTimeout + error, CreateConnectFailureSource::nodeTimeout,
                                        CreateConnectTimeoutStage::nodeConfig, *baseUrl);
            co_return result;
        }
        CreateConnectResult result =
            co_await _resultError(network, -2, kNodeError + error, CreateConnectFailureSource::node, true);
        co_return result;
    }

    // A node answer without a config arrives here as a failure with its code and source node, so
    // the next node is tried.
    if (!answer->isSuccess()) {
        Log::e(kConnectionFactoryTag + QStringLiteral("节点配置接口获取失败，configResp=") + answer->toString());
        co_return failure(answer->code, answer->message, CreateConnectFailureSource::node);
    }
    Log::i(kConnectionFactoryTag + QStringLiteral("节点配置接口获取成功"));

    // Each check below throws, and any throw turns into a -5 failure with its reason, so a
    // malformed answer never reaches the engine half-filled.
    try {
        Json data = answer->data.value_or(Json::object());
        if (!data.is_object())
            throw std::runtime_error("the node's answer is not an object");
        auto config = data.find("config");
        if (config == data.end() || !config->is_object())
            throw std::runtime_error("the node's answer has no \"config\" object");
        // The route's router text is parsed and set as the config's routing member, replacing
        // whatever the node sent there.
        std::optional<Json> routing = vrel::json::parse(connection.router.value_or(QString()));
        if (!routing)
            throw std::runtime_error("\"router\" is not JSON");
        (*config)["routing"] = std::move(*routing);

        const auto id = vrel::json::readString(data, "id");
        const auto address = vrel::json::readString(data, "address");
        const auto port = vrel::json::readInt(data, "port");
        // Only a member of the wrong kind fails. Absent members pass, and their read values go
        // into the auth fields as they are.
        if (id.wrongType() || address.wrongType() || port.wrongType())
            throw std::runtime_error("a member of the node's answer has the wrong kind");
        // Handed on as the document: the engine completes it without reading
        // the text again, so what the client adds never meets the bounds of
        // outside input.
        connection.config = std::move(*config);
        connection.authId = id.value;
        connection.authAddress = address.value;
        connection.authPort = port.value;
    } catch (const std::exception &e) {
        const QString reason = QString::fromUtf8(e.what());
        Log::e(kConnectionFactoryTag + kNodeJsonError + reason);
        co_return failure(-5, kNodeJsonError + reason, CreateConnectFailureSource::node);
    }
    co_return CreateConnectResult{ApiResponse<ConnectionInfoModel>::success(std::move(connection), answer->message),
                                  std::nullopt};
}

QCoro::Task<ApiResponse<Json>> ConnectionFactory::_fetchXrayConfig(XrayAuthClient *authClient, QString baseUrl,
                                                                   ConnectionNodeInfo node, QString uid, QString expire,
                                                                   CancelToken cancelToken)
{
    // A node without directLine sends 0; its other missing fields are sent as empty strings.
    const Json answer = co_await authClient->fetchConfig(
        baseUrl, node.directLine.value_or(0), expire, node.port.value_or(QString()),
        node.requestSalt.value_or(QString()), uid, node.requestToken.value_or(QString()), cancelToken);
    const auto text = vrel::json::readString(answer, "msg");
    // Only the presence of "config" decides success, and the answer's own code is read only when
    // the config is missing, falling back to -4 when that code is not an integer.
    if (!answer.contains("config")) {
        const auto code = vrel::json::readInt(answer, "code");
        co_return ApiResponse<Json>::error(code.ok() ? *code.value : -4,
                                           text.ok() ? *text.value : QStringLiteral("config 字段为空"));
    }
    co_return ApiResponse<Json>::success(answer, text.ok() ? *text.value : QStringLiteral("success"));
}

// ---- Failure results and the time-out diagnosis ---------------------------------------

QCoro::Task<CreateConnectResult> ConnectionFactory::_resultError(NetworkStatus *network, qint64 code, QString message,
                                                                 CreateConnectFailureSource source,
                                                                 bool checkUserNetwork)
{
    // Only when asked does a missing system network relabel the failure as the user's network; the
    // code and message stay.
    if (checkUserNetwork) {
        const bool none = co_await systemReportsNoNetwork(network);
        if (none)
            source = CreateConnectFailureSource::userNetwork;
    }
    co_return failure(code, message, source);
}

QCoro::Task<CreateConnectResult> ConnectionFactory::_resultTimeout(NetworkStatus *network, qint64 code, QString message,
                                                                   CreateConnectFailureSource source,
                                                                   CreateConnectTimeoutStage stage, QString target)
{
    const CreateConnectTimeoutDiagnosis diagnosis = co_await _diagnoseTimeout(network, stage, target);
    // The failure is laid on the user's network only when neither public host nor the target could
    // be reached; reaching either keeps the original source.
    if (!diagnosis.publicReachable && !diagnosis.targetReachable)
        source = CreateConnectFailureSource::userNetwork;
    co_return failure(code, message, source);
}

QCoro::Task<CreateConnectTimeoutDiagnosis>
ConnectionFactory::_diagnoseTimeout(NetworkStatus *network, CreateConnectTimeoutStage stage, QString target)
{
    const bool none = co_await systemReportsNoNetwork(network);
    // With no system network there is nothing to probe, so the default diagnosis is returned at
    // once.
    if (none) {
        Log::i(kConnectionFactoryTag + QStringLiteral("创建加速配置超时短探测跳过：系统未检测到网络连接"));
        co_return CreateConnectTimeoutDiagnosis{};
    }

    const NetworkDetectorUtils::ReachabilityOptions options = NetworkDetectorUtils::ReachabilityOptions::fromSettings();
    const QUrl url(target);
    int targetPort = url.port(-1);
    if (targetPort <= 0)
        targetPort = url.scheme() == QLatin1String("https") ? 443 : 80;

    // The three connects run side by side.
    auto probe = [](const QString &host, quint16 port, std::chrono::milliseconds limit) {
        // An empty host, including one missing from the settings list, resolves false at once
        // without a connect.
        if (host.isEmpty())
            return SharedFuture<bool>::start([]() -> QCoro::Task<bool> { co_return false; }());
        return SharedFuture<bool>::start(NetworkDetectorUtils::probeTcp(host, port, limit));
    };
    // All three probes start before the first await, so the wait is that of the slowest probe, not
    // their sum.
    const SharedFuture<bool> first = probe(options.hosts.value(0), options.port, kPublicProbeLimit);
    const SharedFuture<bool> second = probe(options.hosts.value(1), options.port, kPublicProbeLimit);
    const SharedFuture<bool> toTarget = probe(url.host(), static_cast<quint16>(targetPort), kTargetProbeLimit);
    const bool firstReached = co_await first;
    const bool secondReached = co_await second;
    const bool targetReached = co_await toTarget;

    const CreateConnectTimeoutDiagnosis diagnosis{firstReached || secondReached, targetReached};
    Log::i(kConnectionFactoryTag + QStringLiteral("创建加速配置超时短探测: stage=") + toString(stage) +
           QStringLiteral(", public1=") + Log::boolText(firstReached) + QStringLiteral(", public2=") +
           Log::boolText(secondReached) + QStringLiteral(", target=") + url.host() + QLatin1Char(':') +
           QString::number(targetPort) + QLatin1Char('=') + Log::boolText(targetReached));
    co_return diagnosis;
}

// ---- The boost on the service ---------------------------------------------------------

QCoro::Task<BoostResponseModel> ConnectionFactory::startConnect(QString serial)
{
    QPointer<ConnectionFactory> self(this);
    for (;;) {
        // Each failure is followed by another request, with no pause, until _startRetryCount
        // reaches kStartRetries. The count belongs to the factory, so it carries across calls and
        // is reset only by a success.
        const ApiResponse<Json> response = co_await HttpUtils::instance().post(kBoostStartPath, body(serial));
        // A factory destroyed during the request returns the default model without touching its
        // members.
        if (self.isNull())
            co_return BoostResponseModel::def();
        if (response.isSuccess()) {
            const std::optional<BoostResponseModel> answer =
                response.data ? BoostResponseModel::fromJson(*response.data) : std::nullopt;
            // A success without a model that parses still returns the default model.
            if (!answer) {
                Log::e(kConnectionFactoryTag + QStringLiteral("加速连接异常: ") +
                       QStringLiteral("the answer has no integer left and status"));
                co_return BoostResponseModel::def();
            }
            Log::i(kConnectionFactoryTag + QStringLiteral("加速连接成功"));
            _startRetryCount = 0;
            co_return *answer;
        }
        Log::e(kConnectionFactoryTag + QStringLiteral("加速连接失败: ") + response.message);
        if (_startRetryCount >= kStartRetries)
            co_return BoostResponseModel::def();
        ++_startRetryCount;
    }
}

QCoro::Task<BoostResponseModel> ConnectionFactory::pingConnect(QString serial)
{
    // A single request with no retry; code 4003 maps to tokenExpire(4003), and any other failure
    // maps to the default model.
    const ApiResponse<Json> response =
        co_await HttpUtils::instance().post(kBoostPingPath, body(serial), std::nullopt, false);
    if (response.isSuccess()) {
        const std::optional<BoostResponseModel> answer =
            response.data ? BoostResponseModel::fromJson(*response.data) : std::nullopt;
        if (!answer) {
            Log::e(kConnectionFactoryTag + QStringLiteral("加速ping异常: ") +
                   QStringLiteral("the answer has no integer left and status"));
            co_return BoostResponseModel::def();
        }
        Log::i(kConnectionFactoryTag + QStringLiteral("加速ping成功"));
        co_return *answer;
    }
    Log::e(kConnectionFactoryTag + QStringLiteral("加速ping失败: ") + response.message);
    if (response.code == 4003)
        co_return BoostResponseModel::tokenExpire(4003);
    co_return BoostResponseModel::def();
}

QCoro::Task<bool> ConnectionFactory::endConnect(QString serial)
{
    // The retries of this call alone: overlapping stops never share a count.
    for (int retries = 0;; ++retries) {
        // At most kEndRetries + 1 requests are sent, one right after another, and the result is
        // true on the first success.
        const ApiResponse<Json> response = co_await HttpUtils::instance().post(kBoostEndPath, body(serial));
        if (response.isSuccess()) {
            Log::i(kConnectionFactoryTag + QStringLiteral("加速断开连接成功"));
            co_return true;
        }
        Log::e(kConnectionFactoryTag + QStringLiteral("加速断开连接失败: ") + response.message);
        if (retries >= kEndRetries)
            co_return false;
    }
}

#include "moc_connection_factory.cpp"
