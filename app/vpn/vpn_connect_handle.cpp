/*
 * Runs one VPN boost session from request to stop. connectVpn asks the connection factory for a
 * node configuration, rewrites its socks inbound onto a free loopback port, builds a start request
 * and hands it to the proxy client. The proxy's status events, received through
 * setupVpnChannelListener, then drive the session: connected asks the service to start the boost
 * and arms the heartbeat and access-log timers, and idle tears the session down. The counters
 * _boost and _coreStops are captured before each co_await, and a QPointer guards the handle, so a
 * coroutine that resumes after a stop, a newer start or destruction drops its result. _notices
 * holds what a begun boost owes the node and the service; each stop path takes it with
 * std::exchange, so one path sends it.
 */
#include "vpn/vpn_connect_handle.h"

#include "core/event_const.h"
#include "core/seams/network_status.h"
#include "core/seams/service_init.h"
#include "core/seams/usage_events.h"
#include "core/seams/user_session.h"
#include "extension/string_extension.h"
#include "network/http_utils.h"
#include "utils/app_settings.h"
#include "utils/device_utils.h"
#include "utils/json_reader.h"
#include "utils/log.h"
#include "utils/mask.h"
#include "utils/sp_utils.h"
#include "utils/string_utils.h"
#include "vpn/connection_factory.h"
#include "vpn/geo_manager_v2.h"
#include "vpn/global_network_service.h"
#include "vpn/log_path_manager.h"
#include "vpn/network_detector_utils.h"
#include "vpn/port_checker.h"
#include "vpn/proxy_channel_client.h"
#include "vpn/route_catalogue.h"
#include "vpn/xray_auth_client.h"
#include "vrel_async/clock.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

#include <QHostAddress>
#include <QPointer>

#include <cmath>
#include <stdexcept>

using Json = nlohmann::ordered_json;
using vrel::async::Clock;

namespace {

// Prefix for every log line this code writes, so the session's lines can be filtered together.
const QString kVpnConnectHandleTag = QStringLiteral("[VpnConnectHandle] ");

// Logs the failure of a coroutine that nobody awaits, with the description vrel::async gives for
// the captured exception.
void logDetachedFailure(const QString &what, std::exception_ptr error)
{
    Log::e(kVpnConnectHandleTag + what + vrel::async::describeError(error));
}

// Starts a task without awaiting it. An exception that ends the task is logged with the given text
// as a prefix instead of reaching the caller.
template<typename T>
void detach(QCoro::Task<T> task, const QString &what)
{
    vrel::async::startDetached(std::move(task), [what](std::exception_ptr error) { logDetachedFailure(what, error); });
}

// Converts a QString into the std::string that the JSON report fields take.
std::string text(const QString &value)
{
    return value.toStdString();
}

QString authIp(const std::optional<ConnectionInfoModel> &connection)
{
    if (!connection)
        return QString();
    return desensitizeIp(connection->address().value_or(QStringLiteral("null"))) + QLatin1Char('_') +
           connection->requestPort().value_or(QStringLiteral("null"));
}

// The GeoManagerV2 is held in a shared_ptr so it outlives the co_await. The result is "null" when
// no local versions are found.
QCoro::Task<QString> geoVersionText()
{
    auto geo = std::make_shared<GeoManagerV2>();
    const std::optional<GeoManagerV2::Versions> versions = co_await geo->getLocalGeoVersion();
    co_return versions ? GeoManagerV2::versionsText(*versions) : QStringLiteral("null");
}

bool isLoopbackListen(const Json &inbound)
{
    auto listen = inbound.find("listen");
    if (listen == inbound.end() || !listen->is_string())
        return false;
    QHostAddress address;
    return address.setAddress(QString::fromStdString(listen->get<std::string>())) && address.isLoopback();
}

// Writes a review domain in routing-rule form; for example, example.com becomes
// "domain:example.com".
QString reviewDomainRuleText(const QString &domain)
{
    return QStringLiteral("domain:") + domain;
}

// The blacklist preference defaults to true, and it also reads as true when reading the setting
// throws.
bool blackListSetting()
{
    try {
        return SPUtils::getBool(VpnConnectHandle::kBlackListKey, true);
    } catch (const std::exception &) {
        return true;
    }
}

} // namespace

// ---- The instance -----------------------------------------------------------------------

VpnConnectHandle::VpnConnectHandle(Parts parts, QObject *parent) : QObject(parent), _parts(std::move(parts)) {}

// Without a loaded start-up configuration the review rule is off: it would
// block the exit checks' own hosts.
bool VpnConnectHandle::_underReview() const
{
    return _parts.init != nullptr && _parts.init->isUnderReview();
}

// Cancels whichever of the three timers still exist, so none of their callbacks, which capture
// this, fires for a destroyed handle.
VpnConnectHandle::~VpnConnectHandle()
{
    for (const auto &timer : {_heartbeatTimer, _stopCountdownTimer, _logUploadTimer}) {
        if (timer)
            timer->cancel();
    }
}

// Gives _boost a new value first, so every coroutine still waiting finds its attempt stale. The
// handles are then cancelled and reset, so the *Running queries report false afterwards.
void VpnConnectHandle::shutdown()
{
    _nextBoost();
    for (auto *timer : {&_heartbeatTimer, &_stopCountdownTimer, &_logUploadTimer}) {
        if (*timer)
            (*timer)->cancel();
        timer->reset();
    }
}

// Without an event sink, the failure is dropped here; the usage reports are sent separately by the
// callers.
void VpnConnectHandle::_reportFailure(ConnectFailure failure)
{
    if (_events != nullptr)
        _events->connectFailed(std::move(failure));
}

// Fields that describe the currently selected route, used as the base of every usage report below.
Json VpnConnectHandle::_lineFields() const
{
    return boostLineFields(_parts.lines.selectedRoute());
}

void VpnConnectHandle::cancelCurrentConnect()
{
    _parts.connections.cancelCurrentConnect();
}

// A timer counts as running only while its handle exists and is active; stopping it resets the
// handle, so a stopped timer reads false.
bool VpnConnectHandle::heartbeatRunning() const
{
    return _heartbeatTimer && _heartbeatTimer->isActive();
}

bool VpnConnectHandle::accessLogUploadRunning() const
{
    return _logUploadTimer && _logUploadTimer->isActive();
}

bool VpnConnectHandle::stopCountdownRunning() const
{
    return _stopCountdownTimer && _stopCountdownTimer->isActive();
}

// ---- Connect ----------------------------------------------------------------------------

QCoro::Task<> VpnConnectHandle::connectVpn(RouteInfo route)
{
    // Lets every resume point below detect that the handle was destroyed during the await.
    QPointer<VpnConnectHandle> self(this);
    // This attempt's number. Any later call to _nextBoost, whether from a stop, an abandon or a
    // newer connect, makes it stale.
    const quint64 boost = _nextBoost();
    // A countdown left by an earlier boost would otherwise stop this new one when it fires.
    stopStopCountdown();
    Log::i(kVpnConnectHandleTag + QStringLiteral("开始新的连接尝试，已清理旧断开超时定时器"));

    // A stop or a newer start while this attempt waited ends it there: no
    // failure of it is shown and nothing of it reaches the program.
    const auto superseded = [&self, this, boost] {
        // A destroyed handle counts as superseded, so nothing on it is touched again.
        if (self.isNull())
            return true;
        if (boost == _boost)
            return false;
        Log::i(kVpnConnectHandleTag + QStringLiteral("连接尝试已被新的操作取代，不再连接"));
        return true;
    };

    // Notices an earlier boost still owes go now.
    if (std::optional<BoostNotices> owed = std::exchange(_notices, std::nullopt))
        detach(_sendNotices(_parts, std::move(*owed)), QStringLiteral("结束通知失败: "));
    // The user is read before the first await, so the notices name the user who started the
    // attempt even if the session changes meanwhile.
    UserSession *attemptUser = _parts.user();
    const std::optional<QString> uid = attemptUser != nullptr ? attemptUser->currentUid() : std::nullopt;

    // A response code of -99 is treated as a cancelled request; it ends the attempt quietly
    // further down.
    CreateConnectResult result = co_await _parts.connections.createConnectNew(std::move(route));
    if (self.isNull())
        co_return;
    if (result.response.isSuccess() && result.response.data) {
        // The node gave this attempt its configuration and the service its
        // serial: from here a stop tells both, with this attempt's values.
        _notices = BoostNotices{result.response.data->authId.value_or(QString()),
                                result.response.data->serial.value_or(QString()), uid};
    }
    // Notices just stored by a stale attempt are sent at once, because any later stop belongs to
    // another attempt and would not send them. A -99 result skips this test and returns at the
    // cancellation branch below.
    if (result.response.code != -99 && superseded()) {
        if (std::optional<BoostNotices> begun = std::exchange(_notices, std::nullopt))
            detach(_sendNotices(_parts, std::move(*begun)), QStringLiteral("结束通知失败: "));
        co_return;
    }
    // The failure path covers both a response that is not a success and a successful response that
    // carries no data.
    if (!result.response.isSuccess() || !result.response.data) {
        if (result.response.code == -99) {
            Log::i(kVpnConnectHandleTag + QStringLiteral("createConnectNew 被取消，跳过失败弹窗"));
            co_return;
        }
        // Partial data is kept so that the failure report's auth_ip can name the node.
        if (result.response.data)
            _connectionInfo = result.response.data;
        Log::e(kVpnConnectHandleTag + QStringLiteral("创建加速配置失败: resp=") + result.response.toString());
        co_await _connectFailed(std::move(result));
        co_return;
    }

    // From here on, the response is known to hold a successful configuration.
    ConnectionInfoModel connection = std::move(*result.response.data);
    Log::i(kVpnConnectHandleTag + QStringLiteral("创建加速配置成功: ") +
           connection.address().value_or(QStringLiteral("null")));
    // The free-trial update is awaited, so the attempt is checked again afterwards.
    if (connection.freeTrial) {
        if (UserSession *user = _parts.user())
            co_await user->updateFreeTrial(*connection.freeTrial);
        if (superseded())
            co_return;
    }
    // This exception leaves connectVpn and reaches whoever awaits it; no ConnectFailure is
    // reported for it.
    if (!connection.router || connection.router->isEmpty())
        throw std::runtime_error("config接口返回的关键字段为空");

    if (_events != nullptr)
        _events->connectionCreated();
    // The node's own proxy address, before the local port takes its place.
    _node.reset();
    // The node is probed later by _checkNode only when both the address and the port are usable. A
    // port of "8443" gives 8443, while "abc", "0" or "70000" leave _node empty, and the probe is
    // then skipped.
    if (const std::optional<QString> address = connection.address()) {
        bool ok = false;
        const uint port = connection.port().value_or(QString()).toUInt(&ok);
        if (ok && port > 0 && port <= 65535 && !address->isEmpty())
            _node = NodeAddress{*address, quint16(port)};
    }
    // The connection is moved in and taken back out, because the check may rewrite its
    // configuration and port.
    CompletedConnection completed = co_await _checkInboundsPort(std::move(connection), _underReview());
    if (superseded())
        co_return;
    connection = std::move(completed.connection);

    // The serial is used by the start, heartbeat and end calls of this boost.
    _serial = connection.serial.value_or(QString());
    // The model holds the period within 0 to a day: whole seconds of it fit an int.
    _beatSeconds = connection.beatTime ? static_cast<int>(std::trunc(*connection.beatTime)) : kDefaultBeatSeconds;
    // The authId serves both as the request's node id and, through the notices, as the id passed
    // to closeClient.
    _nodeId = connection.authId.value_or(QString());
    _connectionInfo = connection;
    // This stays empty when the configuration has no usable socks inbound; the exit checks after
    // success are then skipped.
    _socksPort = completed.localPort;

    // The request reads _serial and _nodeId, so it must be built after they are set above.
    const ProxyStartRequest request = co_await _startRequest(connection, completed.localPort);
    if (superseded())
        co_return;
    Log::i(kVpnConnectHandleTag + QStringLiteral("连接参数: ") + request.logText());
    // Marks the boost to which the proxy's coming status events belong; _handleStatusChanged
    // compares it with _boost to tell a core that stopped unasked from one that was stopped on
    // purpose.
    _proxyBoost = boost;
    // The proxy answers with the port that the core actually listens on, when it reports one.
    const std::optional<int> used = (co_await _parts.proxy.connectProxy(request)).port;
    // Nothing changes when the attempt is stale, when no port is reported, or when the port is the
    // one already chosen.
    if (self.isNull() || boost != _boost || !used || used == _socksPort)
        co_return;
    // The program moved the core to another port (the chosen one was taken
    // meanwhile): every later check goes through the one the core listens on.
    Log::i(kVpnConnectHandleTag + QStringLiteral("核心实际监听端口: ") + QString::number(*used));
    _socksPort = used;
    if (_connectionInfo)
        _connectionInfo->setPort(QString::number(*used));
}

// Builds the start request from fields of the connection and the handle, plus device values
// awaited one after another. Every service URL is the active API base joined with a fixed path.
// With no user session, the token and user id are empty and the model is "0".
QCoro::Task<ProxyStartRequest> VpnConnectHandle::_startRequest(const ConnectionInfoModel &connection,
                                                               std::optional<int> localPort)
{
    const QString origin = HttpUtils::activeApiBaseUrl();
    const QString appVer = co_await DeviceUtils::getAppVer();
    const QString reportInfo = co_await DeviceUtils::getBoostReportInfo();
    const QString uuid = co_await DeviceUtils::getUuid();
    UserSession *user = _parts.user();
    XrayAuthClient &auth = _parts.auth;
    ProxyStartRequest request;
    request.config = connection.configText();
    request.token = user != nullptr ? user->token() : QString();
    request.beatTime = connection.beatTime;
    request.beatUrl = origin + ConnectionFactory::kBoostPingPath;
    request.closeUrl = origin + ConnectionFactory::kBoostEndPath;
    request.startUrl = origin + ConnectionFactory::kBoostStartPath;
    request.boostLogUrl = origin + QStringLiteral("/s/v1/boost/log");
    // An empty value when _checkInboundsPort found no socks inbound to place.
    request.inboundsPort = localPort ? QString::number(*localPort) : QString();
    request.model = QString::number(user != nullptr ? user->selectModel() : 0);
    request.address = connection.address().value_or(QString());
    request.port = connection.port().value_or(QString());
    request.tunnel = QString();
    request.serial = _serial;
    request.boostReportInfo = reportInfo;
    request.userId = user != nullptr ? user->currentUid().value_or(QString()) : QString();
    request.uuid = uuid;
    request.clientCloseUrl = auth.clientCloseUrlString();
    request.xToken = auth.rememberedToken();
    request.salt = auth.rememberedSalt();
    request.clientVer = appVer;
    request.nodeId = _nodeId;
    // Read at each start, so a change to the setting applies from the next connection.
    request.isBlackList = blackListSetting();
    co_return request;
}

// Adjusts a copy of the node configuration for local use. It sets the core's log section, appends
// the review block rule when asked, moves the first inbound tagged "socksIn" onto a free loopback
// port, and stores the copy only after all of that succeeds. Any std::exception thrown before that
// point is logged, and the connection is returned as received with no local port.
QCoro::Task<VpnConnectHandle::CompletedConnection> VpnConnectHandle::_checkInboundsPort(ConnectionInfoModel connection,
                                                                                        bool underReview)
{
    std::optional<int> localPort;
    try {
        if (!connection.config || !connection.config->is_object())
            throw std::runtime_error("the configuration is not a JSON object");
        // Working on a copy leaves the original configuration untouched whenever a step below
        // throws.
        Json config = *connection.config;
        Json *socksIn = nullptr;
        auto inbounds = config.find("inbounds");
        // The log section and the review rule are added only when there is a non-empty inbounds
        // array.
        if (inbounds != config.end() && inbounds->is_array() && !inbounds->empty()) {
            const std::optional<QString> logDir = LogPathManager::getLogDir();
            const std::optional<QString> accessLog = LogPathManager::getXrayAccessLogPath(logDir);
            // Without a log folder the core's access log stays unset: it
            // writes none rather than one at a path "null".
            Json log{{"loglevel", "info"}};
            if (accessLog)
                log["access"] = text(*accessLog);
            // The error log path is set to an empty string, while DNS logging is turned on.
            log["error"] = "";
            log["dnsLog"] = true;
            config["log"] = std::move(log);
            // The block rule goes last in routing.rules and sends every listed review domain to
            // the "block" outbound. A missing rules list is created, while a rules value that is
            // not a list throws and is caught below.
            if (underReview) {
                Json domains = Json::array();
                for (const QString &domain : AppSettings::instance().reviewBlockDomains())
                    domains.push_back(text(reviewDomainRuleText(domain)));
                Json &rules = config["routing"]["rules"];
                if (rules.is_null())
                    rules = Json::array();
                if (!rules.is_array())
                    throw std::runtime_error("\"routing.rules\" is not a list");
                rules.push_back(Json{{"type", "field"}, {"outboundTag", "block"}, {"domain", std::move(domains)}});
            }
            // Adding "log" and "routing" to an ordered_json can invalidate the earlier iterator,
            // so inbounds is looked up again.
            inbounds = config.find("inbounds");
            for (Json &inbound : *inbounds) {
                // Only the first object tagged "socksIn" is used.
                if (inbound.is_object() && inbound.value("tag", Json()) == "socksIn") {
                    socksIn = &inbound;
                    break;
                }
            }
        }
        // Without a socks inbound or a port on it, the received connection is returned and the
        // edited copy is not kept.
        if (socksIn == nullptr || !socksIn->contains("port") || (*socksIn)["port"].is_null())
            co_return CompletedConnection{std::move(connection), std::nullopt};

        const Json &raw = (*socksIn)["port"];
        // A string port is parsed, falling back to kSearchStart, and an integer is taken as it is;
        // any other type keeps kSearchStart. For example, "10808" gives 10808 and "abc" gives
        // kSearchStart.
        qint64 configured = PortChecker::kSearchStart;
        if (raw.is_string())
            configured = StringUtils::stringToIntWithDefault(QString::fromStdString(raw.get<std::string>()),
                                                             PortChecker::kSearchStart);
        else if (raw.is_number_integer())
            configured = raw.get<qint64>();
        Log::i(kVpnConnectHandleTag + QStringLiteral("配置中的入站端口为=") + QString::fromStdString(raw.dump()) +
               QStringLiteral("，转换类型后的端口为=") + QString::number(configured));
        // An out-of-range value is passed to the search as 0; for example, 70000 or -5 both become
        // 0.
        const int preferred = configured > 0 && configured <= 65535 ? static_cast<int>(configured) : 0;
        const int chosen = co_await PortChecker::findAvailablePort(preferred);
        Log::i(kVpnConnectHandleTag + QStringLiteral("即将使用的端口: ") + QString::number(chosen));
        (*socksIn)["port"] = chosen;
        // The local proxy serves this machine only.
        if (!isLoopbackListen(*socksIn))
            (*socksIn)["listen"] = "127.0.0.1";
        // The rewritten configuration and the new port are stored together, so the connection's
        // port names the local inbound from here on.
        connection.config = std::move(config);
        connection.setPort(QString::number(chosen));
        localPort = chosen;
    } catch (const std::exception &error) {
        Log::e(kVpnConnectHandleTag + QStringLiteral("JSON解析或修改失败: ") + QString::fromUtf8(error.what()));
    }
    co_return CompletedConnection{std::move(connection), localPort};
}

// ---- Failures -----------------------------------------------------------------------------

QCoro::Task<> VpnConnectHandle::_connectFailed(CreateConnectResult result)
{
    // Handles a failed creation. Code 4601 (no time left) refreshes the user info before
    // reporting. Code 4701 reports a withdrawn line. Every other code is reported with a label
    // chosen from the failure source. Each branch checks that the handle still exists before it
    // tells the event sink.
    QPointer<VpnConnectHandle> self(this);
    if (_events != nullptr)
        _events->creationFailed();
    const qint64 code = result.response.code;
    const QString message = result.response.message;
    if (code == 4601) {
        reportEvent(EventConst::accelerateFailNotQualified,
                    Json{{"error_code", 4601}, {"error_description", text(QStringLiteral("无加速时长：") + message)}});
        // The refresh is awaited first, so user info is current when the failure is shown.
        if (ServiceInit *init = _parts.init)
            co_await init->updateUserInfo();
        if (self.isNull())
            co_return;
        _reportFailure(ConnectFailure{ConnectFailure::Stage::noTimeLeft, code, message, false, std::nullopt});
        co_return;
    }
    if (code == 4701) {
        co_await _reportConnectFailed(4701, QStringLiteral("线路被下线：") + message);
        if (self.isNull())
            co_return;
        _reportFailure(ConnectFailure{ConnectFailure::Stage::lineWithdrawn, code, message, false, std::nullopt});
        co_return;
    }
    // The default label covers failures of the service's own API; the node, node-timeout and
    // user-network sources replace it.
    QString sourceName = QStringLiteral("业务接口失败");
    if (result.source == CreateConnectFailureSource::nodeTimeout)
        sourceName = QStringLiteral("节点接口超时");
    else if (result.source == CreateConnectFailureSource::node)
        sourceName = QStringLiteral("节点接口失败");
    else if (result.source == CreateConnectFailureSource::userNetwork)
        sourceName = QStringLiteral("用户网络异常");
    co_await _reportConnectFailed(code, sourceName + QStringLiteral("：") + message);
    if (self.isNull())
        co_return;
    // Only the user's own network is worth another try at once.
    const bool retryable = result.source == CreateConnectFailureSource::userNetwork;
    _reportFailure(ConnectFailure{ConnectFailure::Stage::creation, code, message, retryable, result.source});
}

// The failure report carries the route fields, the masked node address, the local geo versions,
// the platform, the code and the description.
QCoro::Task<> VpnConnectHandle::_reportConnectFailed(qint64 code, QString description)
{
    Json params = _lineFields();
    params["auth_ip"] = text(authIp(_connectionInfo));
    const QString geo = co_await geoVersionText();
    params["geo_ver"] = text(geo);
    params["platform"] = "windows";
    params["error_code"] = code;
    params["error_description"] = text(description);
    reportEvent(EventConst::accelerateFailConnection, std::move(params));
}

// A coroutine so it can be detached like the other reports; the code and the description are fixed
// values.
QCoro::Task<> VpnConnectHandle::_reportConnectTimeout()
{
    Json params = _lineFields();
    params["auth_ip"] = text(authIp(_connectionInfo));
    params["error_code"] = -902;
    params["error_description"] = "到达超时时间：20s";
    reportEvent(EventConst::accelerateFailConnection, std::move(params));
    co_return;
}

// ---- The session's watchdogs ----------------------------------------------------------------

void VpnConnectHandle::abandonAttempt()
{
    // Nothing of the abandoned attempt goes on: a late boost-start answer is
    // ignored, and a core the program already started is stopped with its
    // system proxy.
    _nextBoost();
    stopHeartbeatTimer();
    stopAccessLogUploadTimer();
    stopStopCountdown();
    _parts.connections.cancelCurrentConnect();
    // The notices are taken now, so a later stop cannot send them a second time. The teardown runs
    // detached, from a copy of the parts.
    detach(_takeDownAndNotify(_parts, std::exchange(_notices, std::nullopt)), QStringLiteral("连接超时断开代理失败: "));
    detach(_reportConnectTimeout(), QStringLiteral("连接超时上报失败: "));
}

// Takes down only the proxy; no notices are sent and no timer is touched.
QCoro::Task<> VpnConnectHandle::takeProxyDown()
{
    co_await _parts.proxy.disconnectProxy();
}

// ---- Stop ---------------------------------------------------------------------------------

QCoro::Task<> VpnConnectHandle::disConnectVpn()
{
    // The boost is made stale first, so coroutines still waiting drop their results. After that,
    // the notices are taken once, the timers stop, the proxy goes down, and only then are the node
    // and the service told.
    _nextBoost();
    // What the boost being stopped owes the node and the service, if it got
    // that far.
    std::optional<BoostNotices> notices = std::exchange(_notices, std::nullopt);

    stopHeartbeatTimer();
    stopAccessLogUploadTimer();
    stopStopCountdown();
    co_await _parts.proxy.disconnectProxy();
    if (!notices) {
        Log::i(kVpnConnectHandleTag + QStringLiteral("本次加速未到达节点与服务，无需通知"));
        co_return;
    }
    co_await _sendNotices(_parts, std::move(*notices));
}

// Works from its own copy of the parts, so it does not read the handle's fields while it runs.
QCoro::Task<> VpnConnectHandle::_takeDownAndNotify(Parts parts, std::optional<BoostNotices> notices)
{
    co_await parts.proxy.disconnectProxy();
    if (notices)
        co_await _sendNotices(parts, std::move(*notices));
}

// The node is told first through closeClient. The service is told through endConnect only when
// there is a serial; for example, an attempt whose node answered without a serial gets closeClient
// alone.
QCoro::Task<> VpnConnectHandle::_sendNotices(Parts parts, BoostNotices notices)
{
    co_await parts.auth.closeClient(notices.nodeId, notices.uid);
    if (notices.serial.isEmpty()) {
        Log::i(kVpnConnectHandleTag + QStringLiteral("本次加速没有流水号，不发送结束加速"));
        co_return;
    }
    co_await parts.connections.endConnect(notices.serial);
}

void VpnConnectHandle::markUserRequestedDisconnect()
{
    _markKnownDisconnectCause(QStringLiteral("用户主动停止加速"));
}

// The flag is set by _connectSuccess. Only the first cause marked after a success is logged; later
// marks are ignored until the next success.
void VpnConnectHandle::_markKnownDisconnectCause(const QString &cause)
{
    if (!_knownCauseArmed)
        return;
    _knownCauseArmed = false;
    Log::i(kVpnConnectHandleTag + QStringLiteral("标记已知断开原因: ") + cause);
}

// ---- Statuses -----------------------------------------------------------------------------

void VpnConnectHandle::setupVpnChannelListener()
{
    // Registers the listener only once, however often this is called.
    if (_listening)
        return;
    _listening = true;
    Log::i(kVpnConnectHandleTag + QStringLiteral("设置VPN状态监听器"));
    _parts.proxy.onStatusChanged().listen(this, [this](const QVariantMap &event) {
        // The status is read from event["data"]["status"]; a missing key reads as 0 through toInt.
        const int status = event.value(QStringLiteral("data")).toMap().value(QStringLiteral("status")).toInt();
        // Each event runs in its own detached coroutine, so the handling of two events can overlap
        // at its awaits.
        detach(_handleStatusChanged(status), QStringLiteral("VPN状态处理失败: "));
    });
}

QCoro::Task<> VpnConnectHandle::_handleStatusChanged(int status)
{
    QPointer<VpnConnectHandle> self(this);
    Log::i(kVpnConnectHandleTag + QStringLiteral("VPN状态变化 status=") + QString::number(status) +
           QStringLiteral(", message=null, reason=null, reasonCode=null, stage="));
    const std::optional<BoostState> state = boostStateFromCode(status);
    if (state == BoostState::idle) {
        // Counts core stops. A heartbeat or start answer that was awaited across a stop sees the
        // count change and is dropped, even when _boost is unchanged.
        ++_coreStops;
        // No stop of ours asked for it: the core ended on its own.
        const BoostState was = _events != nullptr ? _events->boostState() : BoostState::idle;
        // The stop is unasked only if no stop has changed _boost since connectProxy and the
        // session was starting or connected. disConnectVpn, for example, changes _boost first, so
        // the idle state that follows it is not unasked.
        const bool unasked = _proxyBoost == _boost && (was == BoostState::starting || was == BoostState::connected);
        if (unasked) {
            // The attempt is made stale, and what it owes is sent now, since no stop call will
            // take it.
            _nextBoost();
            if (std::optional<BoostNotices> begun = std::exchange(_notices, std::nullopt))
                detach(_sendNotices(_parts, std::move(*begun)), QStringLiteral("结束通知失败: "));
        }
        // Nothing of the stopped boost goes on.
        stopHeartbeatTimer();
        stopAccessLogUploadTimer();
        stopStopCountdown();
        // coreDown is awaited before any failure report, so the session is down when the failure
        // is shown.
        co_await _disConnectSuccess();
        if (self.isNull())
            co_return;
        // A core that stopped while starting is reported as failing to start; one that stopped
        // while connected is reported as stopping unexpectedly.
        if (unasked && was == BoostState::starting) {
            Log::e(kVpnConnectHandleTag + QStringLiteral("加速核心未能启动"));
            _reportFailure(ConnectFailure{ConnectFailure::Stage::coreFailed, status, QStringLiteral("加速核心未能启动"),
                                          false, std::nullopt});
        } else if (unasked) {
            Log::e(kVpnConnectHandleTag + QStringLiteral("加速核心意外停止"));
            _reportFailure(ConnectFailure{ConnectFailure::Stage::coreStopped, status,
                                          QStringLiteral("加速核心意外停止"), false, std::nullopt});
        }
        // The access log is checked for upload after every core stop, whether asked for or not.
        if (AccessLogReport *report = _parts.accessLog)
            detach(report->checkXrayAccessLogUpload(), QStringLiteral("分流日志上报失败: "));
    } else if (state == BoostState::starting) {
        if (_proxyBoost != _boost && _events != nullptr && _events->boostState() == BoostState::stopping) {
            // The attempt the program is starting was stopped meanwhile: the
            // stop goes on, the program's own stop report follows.
            Log::i(kVpnConnectHandleTag + QStringLiteral("加速已停止，忽略原生连接中状态"));
            co_return;
        }
        if (_events != nullptr)
            _events->coreStarting();
        Log::i(kVpnConnectHandleTag + QStringLiteral("收到原生连接中状态，已清理旧断开超时定时器"));
    } else if (state == BoostState::connected) {
        if (_events != nullptr)
            _events->coreUp();
        Log::i(kVpnConnectHandleTag + QStringLiteral("收到原生已连接状态，已清理旧断开超时定时器"));
        // The values are captured before the start request, so success is declared only if no stop
        // and no newer attempt came in between.
        const quint64 boost = _boost;
        const quint64 coreStops = _coreStops;
        const bool goOn = co_await _startRequest();
        if (self.isNull())
            co_return;
        if (goOn && boost == _boost && coreStops == _coreStops)
            _connectSuccess();
    }
}

// Asks the service to start the boost. The serial and the parts are copied before the await, so a
// late answer can still end that same serial when the session has moved on.
QCoro::Task<bool> VpnConnectHandle::_startRequest()
{
    QPointer<VpnConnectHandle> self(this);
    const quint64 boost = _boost;
    const quint64 coreStops = _coreStops;
    const QString serial = _serial;
    Parts parts = _parts;
    const BoostResponseModel answer = co_await _parts.connections.startConnect(serial);
    if (self.isNull() || boost != _boost || coreStops != _coreStops) {
        Log::i(kVpnConnectHandleTag + QStringLiteral("加速已停止，忽略开始加速的应答"));
        // The service took the start after the boost ended here: it is ended
        // there too.
        if (answer.code != 4003 && (answer.status == 0 || answer.status == 2) && !serial.isEmpty()) {
            Log::i(kVpnConnectHandleTag + QStringLiteral("加速已停止后服务端才开始加速，通知服务端结束"));
            detach(parts.connections.endConnect(serial), QStringLiteral("结束加速失败: "));
        }
        co_return false;
    }
    // With isStart set to true, a status of 0 also arms the heartbeat and log-upload timers.
    const bool goOn = co_await _handleBoostStatus(answer, true);
    if (!goOn && !self.isNull()) {
        // When the answer has no code, its status is used as the code instead.
        const qint64 code = answer.code.value_or(answer.status);
        _reportFailure(ConnectFailure{ConnectFailure::Stage::startRefused, code,
                                      QStringLiteral("开始加速失败: status=") + QString::number(answer.status), false,
                                      std::nullopt});
    }
    co_return goOn;
}

// Code 4003 is checked first and stops at once. For the status: 0 continues, 1 stops at once, a
// negative value stops at once only on a start, and 2 stops after answer.left seconds. The result
// is true only for a status of 0 or more other than 1. For example, status 2 with left 45 arms a
// 45 s countdown and returns true, while status -1 during a heartbeat changes nothing and returns
// false.
QCoro::Task<bool> VpnConnectHandle::_handleBoostStatus(BoostResponseModel answer, bool isStart)
{
    if (answer.code == 4003) {
        Log::i(kVpnConnectHandleTag + QStringLiteral("Token已失效，立即停止加速"));
        _startStopCountdown(0);
        detach(_refreshUserLater(), QStringLiteral("刷新用户信息失败: "));
        co_return false;
    }
    if (answer.status == 0) {
        Log::i(kVpnConnectHandleTag + QStringLiteral("继续加速"));
        if (isStart) {
            _startHeartbeatTimer();
            _startLogUploadTimer();
        }
    } else if (answer.status == 1) {
        Log::i(kVpnConnectHandleTag + QStringLiteral("立即结束加速"));
        _startStopCountdown(0);
    } else if (answer.status < 0 && isStart) {
        Log::i(kVpnConnectHandleTag + QStringLiteral("开始加速失败，停止加速"));
        _startStopCountdown(0);
    } else if (answer.status == 2) {
        Log::i(kVpnConnectHandleTag + QStringLiteral("一分钟内结束加速"));
        // A left value of 0 or less makes _startStopCountdown stop at once.
        _startStopCountdown(answer.left);
    }
    co_return answer.status != 1 && answer.status >= 0;
}

QCoro::Task<> VpnConnectHandle::_refreshUserLater()
{
    // The engine may be gone when the delay ends; the bootstrap is not.
    ServiceInit *init = _parts.init;
    co_await Clock::instance().sleep(kTokenExpiredRefreshDelay);
    if (init != nullptr)
        detach(init->updateUserInfo(), QStringLiteral("刷新用户信息失败: "));
}

// The heartbeat tick pings the service and probes the node. With a beat period of 0 or less,
// neither runs.
void VpnConnectHandle::_startHeartbeatTimer()
{
    stopHeartbeatTimer();
    if (_beatSeconds <= 0)
        return;
    Log::i(kVpnConnectHandleTag + QStringLiteral("心跳定时器启动，间隔: ") + QString::number(_beatSeconds) +
           QStringLiteral("s"));
    const quint64 boost = _boost;
    // A shared cell is filled with the handle after schedule returns, so each tick can pass its
    // own timer to _heartbeat. The cell holds a weak_ptr, so the callback does not keep its own
    // timer alive.
    auto timer = std::make_shared<std::weak_ptr<vrel::async::TimerHandle>>();
    // The count of consecutive node misses starts again with each new heartbeat.
    _nodeFailures = 0;
    _heartbeatTimer = Clock::instance().schedule(
        std::chrono::seconds(_beatSeconds),
        [this, boost, timer] {
            // _coreStops is read at each tick, so only a stop that happens during that tick's
            // awaits makes the tick's answer stale.
            detach(_heartbeat(boost, _coreStops, *timer), QStringLiteral("心跳失败: "));
            detach(_checkNode(boost, _coreStops), QStringLiteral("节点检测失败: "));
        },
        this, true);
    *timer = _heartbeatTimer;
}

QCoro::Task<> VpnConnectHandle::_heartbeat(quint64 boost, quint64 coreStops,
                                           std::weak_ptr<vrel::async::TimerHandle> timer)
{
    QPointer<VpnConnectHandle> self(this);
    const BoostResponseModel answer = co_await _parts.connections.pingConnect(_serial);
    if (self.isNull())
        co_return;
    const std::shared_ptr<vrel::async::TimerHandle> ticked = timer.lock();
    // The answer is dropped when the boost has changed, when the core has stopped since the tick,
    // or when this timer is no longer the live heartbeat because it was stopped or replaced.
    if (boost != _boost || coreStops != _coreStops || ticked == nullptr || ticked != _heartbeatTimer) {
        Log::i(kVpnConnectHandleTag + QStringLiteral("加速已停止，忽略心跳应答"));
        co_return;
    }
    // With isStart set to false, a status of 0 leaves the running timers as they are.
    co_await _handleBoostStatus(answer, false);
}

// Probes the node's own address over TCP within kNodeCheckLimit. Each answer resets the miss
// count. Once kNodeFailuresToStop misses come in a row, the count resets, a stop is ordered and a
// nodeUnreachable failure is reported.
QCoro::Task<> VpnConnectHandle::_checkNode(quint64 boost, quint64 coreStops)
{
    QPointer<VpnConnectHandle> self(this);
    if (!_node)
        co_return;
    const bool answers = co_await NetworkDetectorUtils::probeTcp(_node->address, _node->port, kNodeCheckLimit);
    if (self.isNull() || boost != _boost || coreStops != _coreStops)
        co_return;
    if (answers) {
        _nodeFailures = 0;
        co_return;
    }
    ++_nodeFailures;
    Log::e(kVpnConnectHandleTag + QStringLiteral("节点无响应，连续次数: ") + QString::number(_nodeFailures));
    if (_nodeFailures < kNodeFailuresToStop)
        co_return;
    _nodeFailures = 0;
    Log::e(kVpnConnectHandleTag + QStringLiteral("节点连续无响应，停止加速"));
    detach(_serverOrderedStop(), QStringLiteral("停止加速失败: "));
    _reportFailure(ConnectFailure{ConnectFailure::Stage::nodeUnreachable, -1, QStringLiteral("节点连续无响应"), false,
                                  std::nullopt});
}

// Resetting the handle is what makes heartbeatRunning report false, and it also makes a pending
// tick's answer stale.
void VpnConnectHandle::stopHeartbeatTimer()
{
    if (!_heartbeatTimer)
        return;
    _heartbeatTimer->cancel();
    _heartbeatTimer.reset();
    Log::i(kVpnConnectHandleTag + QStringLiteral("心跳定时器已停止"));
}

// The callback captures only the access-log reporter, not the handle; a null reporter just skips
// the upload.
void VpnConnectHandle::_startLogUploadTimer()
{
    stopAccessLogUploadTimer();
    Log::i(kVpnConnectHandleTag + QStringLiteral("启动加速日志分流上报定时器（每5分钟执行一次）"));
    _logUploadTimer = Clock::instance().schedule(
        kLogUploadPeriod,
        [report = _parts.accessLog] {
            Log::i(kVpnConnectHandleTag + QStringLiteral("执行定时分流日志采集和上报"));
            if (report != nullptr)
                detach(report->checkXrayAccessLogUpload(), QStringLiteral("分流日志上报失败: "));
        },
        this, true);
}

void VpnConnectHandle::stopAccessLogUploadTimer()
{
    if (!_logUploadTimer)
        return;
    _logUploadTimer->cancel();
    _logUploadTimer.reset();
    Log::i(kVpnConnectHandleTag + QStringLiteral("分流日志上报定时器已停止"));
}

// A positive count arms a single timer, whose stop applies only if the boost is still the same
// one; for example, 30 stops the session 30 s later unless it was stopped or restarted first. A
// count of 0 or less stops at once.
void VpnConnectHandle::_startStopCountdown(qint64 seconds)
{
    stopStopCountdown();
    if (seconds > 0) {
        Log::i(QStringLiteral("启动停止加速倒计时，") + QString::number(seconds) + QStringLiteral("秒后结束"));
        const quint64 boost = _boost;
        _stopCountdownTimer = Clock::instance().schedule(
            std::chrono::seconds(seconds),
            [this, boost] {
                // The handle is reset before stopping, so stopCountdownRunning reports false once
                // the timer has fired.
                _stopCountdownTimer.reset();
                if (boost == _boost)
                    detach(_serverOrderedStop(), QStringLiteral("停止加速失败: "));
            },
            this);
        return;
    }
    Log::e(QStringLiteral("无需启动倒计时，直接停止加速，seconds=") + QString::number(seconds));
    detach(_serverOrderedStop(), QStringLiteral("停止加速失败: "));
}

void VpnConnectHandle::stopStopCountdown()
{
    if (!_stopCountdownTimer)
        return;
    _stopCountdownTimer->cancel();
    _stopCountdownTimer.reset();
}

// With an event sink, the program's own stop flow runs; without one, the handle disconnects by
// itself.
QCoro::Task<> VpnConnectHandle::_serverOrderedStop()
{
    if (_events == nullptr) {
        co_await disConnectVpn();
        co_return;
    }
    co_await _events->stopOrdered();
}

// Arms the known-cause flag, counts the success and tells the sink. It reports the time taken only
// when a start time was recorded; for example, a start at 10000 ms and success at 14700 ms report
// 4 s, since integer division truncates. It then schedules the exit checks.
void VpnConnectHandle::_connectSuccess()
{
    Log::i(kVpnConnectHandleTag + QStringLiteral("VPN连接成功"));
    _knownCauseArmed = true;
    ++_successCount;
    if (_events != nullptr)
        _events->boostConnected();
    const Clock &clock = Clock::instance();
    _connectSuccessTime = QString::number(clock.epochMs());
    UserSession *user = _parts.user();
    const qint64 freeTrial = user != nullptr ? user->freeTrial() : 0;
    Log::i(QStringLiteral("连接成功,记录连接成功时间戳:") + _connectSuccessTime + QStringLiteral(" | 体验时长:") +
           QString::number(freeTrial));
    if (_connectStartTime) {
        const qint64 seconds = (clock.epochMs() - _connectStartTime->toMSecsSinceEpoch()) / 1000;
        Log::i(QStringLiteral("加速成功耗时: ") + QString::number(seconds) + QStringLiteral("s"));
        detach(_reportConnectSuccess(_connectionInfo, seconds), QStringLiteral("加速成功上报失败: "));
    }
    // The exit checks of this boost a second later, through its own inbound.
    if (_connectionInfo && _socksPort) {
        const quint64 boost = _boost;
        // The port is read when the checks run: the program's answer with the
        // port the core listens on may come after its connected report.
        Clock::instance().schedule(
            kExitCheckDelay,
            [this, boost] {
                // The boost, the connection and the port are checked again when the timer fires,
                // since a stop or a new attempt may have come first.
                if (boost != _boost || !_connectionInfo || !_socksPort)
                    return;
                const ConnectionInfoModel info = *_connectionInfo;
                const quint16 port = quint16(*_socksPort);
                NetworkStatus *network = _parts.networkCheck;
                if (network == nullptr)
                    return;
                // The network service gets this boost's connection and inbound port before the
                // checks run through it.
                _parts.network.setConnectionInfo(info, port);
                detach(network->checkNetStatusAndUploadLog(QStringLiteral("启动成功")),
                       QStringLiteral("网络检测上报失败: "));
            },
            this);
    }
}

// Reports a successful boost with the masked outbound address and port (written as "null_null"
// with no connection), the geo versions, the startup time and a ping to the selected route's host.
QCoro::Task<> VpnConnectHandle::_reportConnectSuccess(std::optional<ConnectionInfoModel> connection, qint64 seconds)
{
    Json params = _lineFields();
    // operator[] on a missing key inserts a null value, so the erase removes an "ip" field that is
    // either absent or null.
    if (params["ip"].is_null())
        params.erase("ip");
    const QString address =
        connection ? desensitizeIp(connection->address().value_or(QStringLiteral("null"))) : QStringLiteral("null");
    const QString requestPort =
        connection ? connection->requestPort().value_or(QStringLiteral("null")) : QStringLiteral("null");
    params["outbound_ip"] = text(address + QLatin1Char('_') + requestPort);
    const QString geo = co_await geoVersionText();
    params["geo_ver"] = text(geo);
    params["startup_takes_time"] = seconds;
    const RouteInfo line = _parts.lines.selectedRoute();
    const qint64 ping = co_await line.pingHost();
    params["ping_time_ms"] = ping;
    reportEvent(EventConst::accelerateSuccess, std::move(params));
}

// Tells the sink that the core is down and awaits that; without a sink, it only logs.
QCoro::Task<> VpnConnectHandle::_disConnectSuccess()
{
    Log::i(kVpnConnectHandleTag + QStringLiteral("VPN已断开"));
    if (_events != nullptr)
        co_await _events->coreDown();
}

#include "moc_vpn_connect_handle.cpp"
