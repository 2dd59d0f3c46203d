#include "network/service_domain_manager.h"

#include "core/event_const.h"
#include "core/seams/usage_events.h"
#include "network/http_client.h"
#include "network/http_utils.h"
#include "utils/app_settings.h"
#include "utils/json_reader.h"
#include "utils/log.h"
#include "utils/sp_utils.h"
#include "vrel_async/completion.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

using vrel::async::CancelToken;
using vrel::async::Clock;
using Json = nlohmann::ordered_json;

namespace {

std::string utf8(const QString &text)
{
    return text.toStdString();
}

QString orNull(const std::optional<qint64> &value)
{
    return value ? QString::number(*value) : QStringLiteral("null");
}

// The host of an origin; absent when it does not parse or has none.
std::optional<QString> hostOf(const QString &origin)
{
    const QUrl url(origin, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url.host();
}

Json jsonHost(const QString &origin)
{
    auto host = hostOf(origin);
    return host ? Json(utf8(*host)) : Json(nullptr);
}

} // namespace

// The type name of a caught error, for the lines that name it.
QString ServiceDomainManager::_errorTypeName(std::exception_ptr error)
{
    auto demangled = [](const std::type_info &type) {
        int status = 0;
        char *name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
        QString text = status == 0 && name != nullptr ? QString::fromUtf8(name) : QString::fromUtf8(type.name());
        std::free(name);
        return text;
    };
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return demangled(typeid(e));
    } catch (...) {
        const std::type_info *type = abi::__cxa_current_exception_type();
        return type != nullptr ? demangled(*type) : QStringLiteral("unknown");
    }
}

ServiceDomainOrigins ServiceDomainOrigins::fromSettings()
{
    const AppSettings &settings = AppSettings::instance();
    return ServiceDomainOrigins{settings.text("api.origin"), settings.text("api.backupOrigin"),
                                settings.text("web.origin"), settings.text("web.backupOrigin"),
                                settings.text("domains.emergencyListUrl")};
}

ServiceDomainManager &ServiceDomainManager::instance()
{
    // Lives for the whole process.
    static std::shared_ptr<ServiceDomainManager> shared = create(ServiceDomainOrigins::fromSettings());
    return *shared;
}

std::shared_ptr<ServiceDomainManager> ServiceDomainManager::create(ServiceDomainOrigins origins)
{
    return std::shared_ptr<ServiceDomainManager>(new ServiceDomainManager(std::move(origins)));
}

ServiceDomainManager::ServiceDomainManager(ServiceDomainOrigins origins) : _origins(std::move(origins))
{
    _addManagedHost(_origins.primaryH5);
    _addManagedHost(_origins.backupH5);
}

ServiceDomainManager::~ServiceDomainManager()
{
    _stopPrimaryRecoveryTimer();
}

QString ServiceDomainManager::apiBaseUrl() const
{
    if (_activeSet == kBackup)
        return _origins.backupApi;
    if (_activeSet == kEmergency && _emergencyGroup)
        return _emergencyGroup->api;
    return _origins.primaryApi;
}

QString ServiceDomainManager::h5BaseUrl() const
{
    if (_activeSet == kBackup)
        return _origins.backupH5;
    if (_activeSet == kEmergency && _emergencyGroup)
        return _emergencyGroup->h5;
    return _origins.primaryH5;
}

bool ServiceDomainManager::isManagedH5Uri(const QUrl &uri) const
{
    return !uri.host().isEmpty() && _managedH5Hosts.contains(uri.host());
}

void ServiceDomainManager::_addManagedHost(const QString &origin)
{
    if (auto host = hostOf(origin))
        _managedH5Hosts.insert(*host);
}

bool ServiceDomainManager::recoveryTimerRunning() const
{
    return _recoveryTimer && _recoveryTimer->isActive();
}

QString ServiceDomainManager::_serviceLabel(const QString &set)
{
    if (set == kPrimary)
        return QStringLiteral("主服务");
    if (set == kEmergency)
        return QStringLiteral("应急服务");
    return QStringLiteral("备服务");
}

QString ServiceDomainManager::_serviceLabelForApiBaseUrl(const QString &origin) const
{
    if (origin == _origins.primaryApi)
        return QStringLiteral("主服务");
    if (origin == _origins.backupApi)
        return QStringLiteral("备服务");
    return QStringLiteral("应急服务");
}

QString ServiceDomainManager::_appendHealthError(const QString &message, const std::optional<QString> &healthError)
{
    if (!healthError || healthError->isEmpty())
        return message;
    if (message.isEmpty())
        return QStringLiteral("source=unknown;stage=health;") + *healthError;
    QString health = *healthError;
    health.replace(QLatin1Char(';'), QLatin1Char(','));
    return message + QStringLiteral(";health=") + health;
}

// ---- Health ----------------------------------------------------------------

QCoro::Task<ServiceDomainManager::Health> ServiceDomainManager::_probeHealth(QString apiOrigin,
                                                                             std::optional<CancelToken> cancelToken)
{
    auto self = shared_from_this();
    const QString url = apiOrigin + QStringLiteral("/heath");
    const QString tag =
        QStringLiteral("[ServiceDomain][") + _serviceLabelForApiBaseUrl(apiOrigin) + QStringLiteral("] ");
    CancelToken token = cancelToken ? *cancelToken : CancelToken();
    auto client = HttpClient::create(HttpLimits{kProbePhaseLimit, kProbePhaseLimit, kProbePhaseLimit});
    Log::network(tag + QStringLiteral("开始健康检查: URL=") + url + QStringLiteral(", 连接/发送/接收各阶段超时=") +
                 QString::number(kProbePhaseLimit.count()) + QStringLiteral("ms"));

    Health result;
    std::exception_ptr unexpected;
    try {
        HttpRequest request;
        request.method = "GET";
        request.url = QUrl(url);
        request.cancelToken = token;
        HttpOutcome outcome = co_await client->send(std::move(request));
        if (auto *response = std::get_if<HttpResponse>(&outcome)) {
            Log::network(tag + QStringLiteral("健康检查结果: URL=") + url + QStringLiteral(", code=") +
                         QString::number(response->statusCode));
            if (response->statusCode == 200) {
                result.healthy = true;
            } else {
                result.errorCode = response->statusCode;
                result.errorMsg = QStringLiteral("type=http;code=") + QString::number(response->statusCode);
            }
        } else {
            const HttpFailure &failure = std::get<HttpFailure>(outcome);
            Log::network(tag + QStringLiteral("健康检查catch URL=") + url + QStringLiteral(", error=") +
                         failure.toString());
            if (failure.isTransport() && failure.kind == TransportKind::cancel) {
                Log::network(tag + QStringLiteral("健康检查已取消: URL=") + url + QStringLiteral(", reason=") +
                             token.reason());
            } else {
                const QString kind = failure.isTransport() ? transportKindName(failure.kind) : failure.typeName;
                Log::network(tag + QStringLiteral("健康检查失败: URL=") + url + QStringLiteral(", type=") + kind +
                             QStringLiteral(", code=") + orNull(HttpUtils::getDomainSwitchErrorCode(failure)));
            }
            result.errorCode = HttpUtils::getDomainSwitchErrorCode(failure);
            result.errorMsg = HttpUtils::getDomainSwitchErrorMessage(failure);
        }
    } catch (...) {
        unexpected = std::current_exception();
    }
    if (unexpected) {
        const HttpFailure failure =
            HttpFailure::other(vrel::async::describeError(unexpected), _errorTypeName(unexpected));
        Log::_log(tag + QStringLiteral("健康检查发生异常: URL=") + url + QStringLiteral(", error=") + failure.message);
        result = Health{HttpUtils::getDomainSwitchErrorCode(failure), HttpUtils::getDomainSwitchErrorMessage(failure),
                        false};
    }
    if (!token.isCancelled())
        token.cancel(QStringLiteral("健康检查已结束"));
    co_return result;
}

QCoro::Task<ServiceDomainManager::Health> ServiceDomainManager::_checkHealth(QString apiOrigin, Checks checks,
                                                                             std::optional<CancelToken> cancelToken)
{
    auto self = shared_from_this();
    const qint64 started = Clock::instance().monotonicMs();
    Health health = co_await _probeHealth(apiOrigin, std::move(cancelToken));
    if (checks) {
        try {
            Json entry = Json::object();
            entry["host"] = jsonHost(apiOrigin);
            entry["healthy"] = health.healthy;
            entry["elapsedMs"] = Clock::instance().monotonicMs() - started;
            if (health.healthy)
                entry["httpStatus"] = 200;
            if (health.errorCode)
                entry["errorCode"] = *health.errorCode;
            if (health.errorMsg)
                entry["errorMsg"] = utf8(*health.errorMsg);
            checks->push_back(std::move(entry));
        } catch (...) {
            Log::_log(QStringLiteral("[ServiceDomain] 忽略健康检查诊断写入失败：type=") +
                      _errorTypeName(std::current_exception()));
        }
    }
    co_return health;
}

QCoro::Task<bool> ServiceDomainManager::_isHealthy(QString apiOrigin, Checks checks,
                                                   std::optional<CancelToken> cancelToken)
{
    auto self = shared_from_this();
    Health health = co_await _checkHealth(std::move(apiOrigin), std::move(checks), std::move(cancelToken));
    co_return health.healthy;
}

QCoro::Task<ServiceDomainManager::Health> ServiceDomainManager::_isCurrentServiceHealthy(Checks checks)
{
    auto self = shared_from_this();
    const QString origin = apiBaseUrl();
    Health first = co_await _checkHealth(origin, checks);
    if (first.healthy)
        co_return first;
    co_await Clock::instance().sleep(kRecheckPause);
    co_return co_await _checkHealth(origin, checks);
}

// ---- Set activation ------------------------------------------------------------

QCoro::Task<> ServiceDomainManager::_setActiveDomainSet(QString set, std::optional<ServiceDomainGroup> emergencyGroup)
{
    auto self = shared_from_this();
    const QString oldSet = _activeSet;
    const QString oldApi = apiBaseUrl();
    const QString oldH5 = h5BaseUrl();
    if (set == kEmergency) {
        if (!emergencyGroup) {
            Log::e(QStringLiteral("[ServiceDomain] 应急服务组缺少 API/H5 配对，保持当前服务组"));
            co_return;
        }
        _emergencyGroup = emergencyGroup;
        _addManagedHost(emergencyGroup->h5);
    }
    _activeSet = set;
    ++_stateVersion;
    const bool changed = oldSet != _activeSet || oldApi != apiBaseUrl() || oldH5 != h5BaseUrl();
    Log::network(QStringLiteral("[ServiceDomain] ") +
                 (changed ? QStringLiteral("服务组切换生效") : QStringLiteral("服务组保持不变")) +
                 QStringLiteral("：") + _serviceLabel(oldSet) + QStringLiteral(" -> ") + _serviceLabel(_activeSet) +
                 QStringLiteral(", API=") + oldApi + QStringLiteral(" -> ") + apiBaseUrl() + QStringLiteral(", H5=") +
                 h5BaseUrl());
    if (set == kPrimary)
        _stopPrimaryRecoveryTimer();
    else
        _startPrimaryRecoveryTimer();

    QString storeError;
    try {
        if (set == kEmergency) {
            const QString cached = QString::fromStdString(vrel::json::dumpUtf8(emergencyGroup->toJson()));
            const bool saved = co_await SPUtils::setString(kEmergencyGroupKey, cached);
            if (!saved) {
                Log::_log(QStringLiteral("[ServiceDomain] 应急缓存保存失败，仅本进程使用当前应急组"));
                co_return;
            }
        }
        const bool stored = co_await SPUtils::setString(kActiveSetKey, set);
        if (!stored)
            storeError = QStringLiteral("写入未成功");
    } catch (const std::exception &e) {
        storeError = vrel::async::describeError(e);
    }
    if (!storeError.isEmpty())
        Log::_log(QStringLiteral("[ServiceDomain] 服务组保存失败，保留当前进程已切换的服务组：") + storeError);
}

// ---- Diagnosis -------------------------------------------------------------------

QCoro::Task<bool> ServiceDomainManager::diagnoseAndSwitch(QString message, QString failedBaseUrl,
                                                          std::optional<qint64> errorCode, bool canShowBlocked)
{
    auto self = shared_from_this();
    const qint64 startedMicros = Clock::instance().epochMicros();
    const qint64 startedMonotonicMs = Clock::instance().monotonicMs();
    Checks checks = std::make_shared<Json>(Json::array());
    Json record = Json::object();
    record["source"] = "runtime";
    record["failedHost"] = jsonHost(failedBaseUrl);
    if (errorCode)
        record["triggerErrorCode"] = *errorCode;
    record["triggerErrorMsg"] = utf8(message);
    record["healthChecks"] = Json::array();
    Log::network(QStringLiteral("[ServiceDomain][") + _serviceLabel(_activeSet) +
                 QStringLiteral("] diagnoseAndSwitch start"));

    bool answer = false;
    std::optional<QString> switchedTo;
    std::optional<QString> healthError;
    std::optional<qint64> eventVersion;
    {
        auto guard = co_await _lock.lock();
        Log::network(QStringLiteral("[ServiceDomain][") + _serviceLabel(_activeSet) +
                     QStringLiteral("] diagnoseAndSwitch,failedApiBaseUrl:") + failedBaseUrl +
                     QStringLiteral(",| apiBaseUrl:") + apiBaseUrl());
        if (failedBaseUrl != apiBaseUrl()) {
            Log::network(QStringLiteral("[ServiceDomain] 域名切换汇报跳过：其他请求已切换，不重复汇报；errorDomain=") +
                         failedBaseUrl + QStringLiteral(", 当前API=") + apiBaseUrl());
            answer = true;
        } else {
            Health current = co_await _isCurrentServiceHealthy(checks);
            if (current.healthy) {
                ++_stateVersion;
                Log::network(QStringLiteral("[ServiceDomain][") + _serviceLabel(_activeSet) +
                             QStringLiteral("] 当前服务健康，忽略单次业务请求失败"));
            } else {
                healthError = current.errorMsg;
                std::vector<QString> candidates;
                if (_activeSet == kEmergency)
                    candidates = {kPrimary, kBackup};
                else if (_activeSet == kPrimary)
                    candidates = {kBackup};
                else
                    candidates = {kPrimary};
                for (const QString &candidate : candidates) {
                    const QString origin = candidate == kPrimary ? _origins.primaryApi : _origins.backupApi;
                    const bool healthy = co_await _isHealthy(origin, checks);
                    if (!healthy)
                        continue;
                    co_await _setActiveDomainSet(candidate);
                    switchedTo = apiBaseUrl();
                    Log::_log(QStringLiteral("[ServiceDomain][") + _serviceLabel(_activeSet) +
                              QStringLiteral("] 当前服务不可用，已切换"));
                    answer = true;
                    break;
                }
                if (!answer) {
                    EmergencyListResult fallback = co_await _findCdnFallback();
                    record["cdn"] = fallback.diagnostics;
                    if (fallback.group) {
                        co_await _setActiveDomainSet(kEmergency, fallback.group);
                        if (apiBaseUrl() != failedBaseUrl)
                            switchedTo = apiBaseUrl();
                        else
                            Log::network(
                                QStringLiteral("[ServiceDomain] 域名切换汇报跳过：CDN选中地址与原API相同；API=") +
                                apiBaseUrl());
                        answer = true;
                    } else if (fallback.allCandidatesFailed && canShowBlocked) {
                        eventVersion = _stateVersion;
                    }
                }
            }
        }
    }

    record["healthChecks"] = *checks;
    if (eventVersion)
        _startDiagnosisEvent(std::move(record), *eventVersion, startedMicros, startedMonotonicMs);
    if (switchedTo && *switchedTo != failedBaseUrl) {
        _startReport(*switchedTo, errorCode, failedBaseUrl, _appendHealthError(message, healthError));
        co_return answer;
    }
    if (answer)
        co_return true;
    Log::network(QStringLiteral("[ServiceDomain] 域名切换汇报跳过：本次未实际切换API域名；errorCode=") +
                 orNull(errorCode) + QStringLiteral(", errorDomain=") + failedBaseUrl + QStringLiteral(", 当前API=") +
                 apiBaseUrl());
    co_return false;
}

// ---- Switch report ------------------------------------------------------------

namespace {

bool hasConsent()
{
    try {
        return SPUtils::getBool(ServiceDomainManager::kConsentKey);
    } catch (const std::exception &) {
        return false; // the store is not open yet: no consent is known
    }
}

} // namespace

void ServiceDomainManager::_startReport(QString newApiBaseUrl, std::optional<qint64> errorCode, QString failedBaseUrl,
                                        QString message)
{
    vrel::async::startDetached(
        _reportDomainSwitch(std::move(newApiBaseUrl), errorCode, std::move(failedBaseUrl), std::move(message)),
        [](std::exception_ptr error) {
            Log::_log(QStringLiteral("[ServiceDomain] 域名切换汇报异常：type=") + _errorTypeName(error));
        });
}

QCoro::Task<> ServiceDomainManager::_reportDomainSwitch(QString newApiBaseUrl, std::optional<qint64> errorCode,
                                                        QString failedBaseUrl, QString message)
{
    auto self = shared_from_this();
    const QString summary = QStringLiteral("URL=") + newApiBaseUrl + QStringLiteral("/s/v1/domain/switch") +
                            QStringLiteral(", errorCode=") + orNull(errorCode) + QStringLiteral(", errorMsg=") +
                            message + QStringLiteral(", errorDomain=") + failedBaseUrl +
                            QStringLiteral(", backupDomain=") + newApiBaseUrl;
    if (!hasConsent()) {
        Log::network(QStringLiteral("[ServiceDomain] 域名切换汇报跳过：隐私未同意；") + summary);
        co_return;
    }
    Log::network(QStringLiteral("[ServiceDomain] 域名切换汇报开始：") + summary);
    Json body = Json::object();
    if (errorCode)
        body["errorCode"] = *errorCode;
    if (!message.isEmpty())
        body["errorMsg"] = utf8(message);
    body["errorDomain"] = utf8(failedBaseUrl);
    body["backupDomain"] = utf8(newApiBaseUrl);

    std::exception_ptr error;
    try {
        const HttpUtils client = HttpUtils::withBaseUrl(newApiBaseUrl);
        ApiResponse<Json> answer = co_await client.post(QStringLiteral("/s/v1/domain/switch"), std::move(body));
        if (answer.code == 0 || answer.code == 200)
            Log::network(QStringLiteral("[ServiceDomain] 域名切换汇报成功：code=") + QString::number(answer.code) +
                         QStringLiteral("；") + summary);
        else
            Log::_log(QStringLiteral("[ServiceDomain] 域名切换汇报失败：code=") + QString::number(answer.code) +
                      QStringLiteral("；") + summary);
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        Log::_log(QStringLiteral("[ServiceDomain] 域名切换汇报异常：type=") + _errorTypeName(error) +
                  QStringLiteral("；") + summary);
}

// ---- Diagnosis event ------------------------------------------------------------

void ServiceDomainManager::_startDiagnosisEvent(Json record, qint64 version, qint64 startedMicros,
                                                qint64 startedMonotonicMs)
{
    vrel::async::startDetached(
        _showBlockedIfNetworkAvailable(std::move(record), version, startedMicros, startedMonotonicMs),
        [](std::exception_ptr error) {
            Log::_log(QStringLiteral("[ServiceDomain] 域名不可用诊断记录失败：type=") + _errorTypeName(error));
        });
}

QCoro::Task<> ServiceDomainManager::_showBlockedIfNetworkAvailable(Json record, qint64 version, qint64 startedMicros,
                                                                   qint64 startedMonotonicMs)
{
    auto self = shared_from_this();
    std::exception_ptr error;
    try {
        if (_stateVersion != version)
            co_return;
        Reachability internet;
        if (_reachability)
            internet = co_await _reachability();
        if (!internet.reachable) {
            Log::_log(QStringLiteral("[ServiceDomain] 外网可达性未确认，不记录域名不可用诊断"));
            co_return;
        }
        Json params = record;
        params["diagnosisId"] = utf8(QString::number(startedMicros) + QLatin1Char('-') + QString::number(version));
        params["startedAtMs"] = startedMicros / 1000;
        params["elapsedMs"] = Clock::instance().monotonicMs() - startedMonotonicMs;
        params["stateVersion"] = version;
        params["internet"] = internet.details;
        // Only plain JSON values go on.
        params = Json::parse(params.dump());

        std::optional<QString> activeGroup;
        {
            auto guard = co_await _lock.lock();
            if (_stateVersion != version) {
                Log::network(QStringLiteral("[ServiceDomain] 服务状态已更新，取消过时的域名不可用诊断"));
                co_return;
            }
            if (!hasConsent())
                co_return;
            activeGroup = _activeSet;
        }
        if (_stateVersion != version || !hasConsent())
            co_return;
        params["activeGroup"] = utf8(*activeGroup);
        reportEvent(EventConst::serviceDomainDiagnosisFailed, std::move(params));
        Log::_log(QStringLiteral("[ServiceDomain] 原弹窗条件成立，已记录诊断事件，暂不展示弹窗"));
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        Log::_log(QStringLiteral("[ServiceDomain] 域名不可用诊断记录失败：type=") + _errorTypeName(error));
}
