/*
 * Chooses which service-domain set supplies the API and web origins: primary, backup, or an
 * emergency group from the remote list. It also stores that choice. initialize restores the stored
 * set and then probes for a start set. diagnoseAndSwitch reacts to a failed request by rechecking
 * the current origin and moving to a healthy alternative or to a group from the CDN emergency
 * list. A recovery timer moves back to primary once it answers. _lock serialises these decisions,
 * and _stateVersion lets late results and detached diagnosis events notice that the state has
 * moved on.
 */
#include "network/service_domain_manager.h"

#include "core/dependency_registry.h"
#include "core/event_const.h"
#include "core/seams/usage_events.h"
#include "extension/string_extension.h"
#include "network/emergency_domains.h"
#include "network/http_utils.h"
#include "utils/agreement_key.h"
#include "utils/app_settings.h"
#include "utils/json_reader.h"
#include "utils/log.h"
#include "utils/sp_utils.h"
#include "vrel_async/completion.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

using vrel::async::Clock;
using vrel::async::Completion;
using vrel::async::describeError;
using vrel::async::errorTypeName;
using Json = nlohmann::ordered_json;

namespace {

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// The host of an origin; absent when it does not parse or has none.
std::optional<QString> hostOf(const QString &origin)
{
    const QUrl url(origin, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url.host();
}

} // namespace

ServiceDomainOrigins ServiceDomainOrigins::fromSettings(const AppSettings &settings)
{
    return ServiceDomainOrigins{settings.apiOrigin(), settings.apiBackupOrigin(), settings.webOrigin(),
                                settings.webBackupOrigin(), settings.emergencyListUrl()};
}

ServiceDomainManager &ServiceDomainManager::instance()
{
    return DependencyRegistry::instance().required<ServiceDomainManager>();
}

std::shared_ptr<ServiceDomainManager> ServiceDomainManager::create(ServiceDomainOrigins origins)
{
    return std::shared_ptr<ServiceDomainManager>(new ServiceDomainManager(std::move(origins)));
}

ServiceDomainManager::ServiceDomainManager(ServiceDomainOrigins origins)
    : _origins(std::move(origins)), _probe(_origins.primaryApi, _origins.backupApi),
      _emergencyList(EmergencyListLoader::create(_origins.emergencyListUrl, _probe)),
      _recovery(_origins.primaryApi, _probe)
{
    // The primary and backup web hosts are managed from the start. This file adds an emergency
    // host when a group is activated or restored, and never removes one.
    _addManagedHost(_origins.primaryH5);
    _addManagedHost(_origins.backupH5);
}

ServiceDomainManager::~ServiceDomainManager() = default;

QString ServiceDomainManager::apiBaseUrl() const
{
    if (_activeSet == kBackup)
        return _origins.backupApi;
    // Emergency without a stored group falls back to the primary origin. _setActiveDomainSet
    // refuses to activate that combination, so this only guards.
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
    // Matches by host alone, whatever the scheme, port or path, and keeps matching an emergency
    // host after the active set has left emergency.
    return !uri.host().isEmpty() && _managedH5Hosts.contains(uri.host());
}

bool ServiceDomainManager::isOwnWebOrigin(const QUrl &uri) const
{
    const auto https = QStringLiteral("https");
    if (uri.scheme() != https || uri.host().isEmpty())
        return false;
    const auto same = [&](const QString &origin) {
        const QUrl own(origin, QUrl::StrictMode);
        return own.isValid() && own.scheme() == https && !own.host().isEmpty() &&
               own.host().compare(uri.host(), Qt::CaseInsensitive) == 0 && own.port(443) == uri.port(443);
    };
    if (same(_origins.primaryH5) || same(_origins.backupH5))
        return true;
    return _activeSet == kEmergency && _emergencyGroup && same(_emergencyGroup->h5);
}

void ServiceDomainManager::_addManagedHost(const QString &origin)
{
    if (auto host = hostOf(origin))
        _managedH5Hosts.insert(*host);
}

bool ServiceDomainManager::recoveryTimerRunning() const
{
    return _recovery.timerRunning();
}

// Any value other than primary or emergency is labelled backup, including an empty one.
QString ServiceDomainManager::_serviceLabel(const QString &set)
{
    if (set == kPrimary)
        return QStringLiteral("主服务");
    if (set == kEmergency)
        return QStringLiteral("应急服务");
    return QStringLiteral("备服务");
}

// For example, message "x" with health "a;b" gives "x;health=a,b". Semicolons are swapped because
// the message uses ';' between its fields. With an empty message, the health text is kept as is
// after the prefix.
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

QCoro::Task<ServiceDomainManager::Health> ServiceDomainManager::_isCurrentServiceHealthy(Checks checks)
{
    // Holding a strong reference keeps the manager alive across suspensions even if the registry
    // drops it meanwhile.
    auto self = shared_from_this();
    const QString origin = apiBaseUrl();
    // A failed first check gets one recheck after kRecheckPause. Both checks append their entries
    // to the shared checks array.
    Health first = co_await _probe.checkHealth(origin, checks);
    if (first.healthy)
        co_return first;
    co_await Clock::instance().sleep(kRecheckPause);
    co_return co_await _probe.checkHealth(origin, checks);
}

// ---- Set activation ------------------------------------------------------------

QCoro::Task<> ServiceDomainManager::_setActiveDomainSet(QString set, std::optional<ServiceDomainGroup> emergencyGroup)
{
    auto self = shared_from_this();
    // Captured before the change so the log can tell a real switch from a reactivation of the same
    // origins.
    const QString oldSet = _activeSet;
    const QString oldApi = apiBaseUrl();
    const QString oldH5 = h5BaseUrl();
    if (set == kEmergency) {
        // Emergency without a group returns here before touching the set, the version or the
        // timer.
        if (!emergencyGroup) {
            Log::e(QStringLiteral("[ServiceDomain] 应急服务组缺少 API/H5 配对，保持当前服务组"));
            co_return;
        }
        _emergencyGroup = emergencyGroup;
        _addManagedHost(emergencyGroup->h5);
    }
    _activeSet = set;
    // Bumped even when nothing changes, so diagnosis events captured earlier are dropped.
    ++_stateVersion;
    const bool changed = oldSet != _activeSet || oldApi != apiBaseUrl() || oldH5 != h5BaseUrl();
    Log::network(QStringLiteral("[ServiceDomain] ") +
                 (changed ? QStringLiteral("服务组切换生效") : QStringLiteral("服务组保持不变")) +
                 QStringLiteral("：") + _serviceLabel(oldSet) + QStringLiteral(" -> ") + _serviceLabel(_activeSet) +
                 QStringLiteral(", API=") + oldApi + QStringLiteral(" -> ") + apiBaseUrl() + QStringLiteral(", H5=") +
                 h5BaseUrl());
    // The recovery timer runs exactly while a non-primary set has been activated here; a second
    // start while it runs is ignored.
    if (set == kPrimary)
        _recovery.stopTimer();
    else
        _startPrimaryRecoveryTimer();

    QString storeError;
    try {
        // The group is saved before the set key, so a stored "emergency" always has a stored
        // group. If saving the group fails, the set key is left as it was and the switch holds
        // only for this process.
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
        storeError = describeError(e);
    }
    // A storage failure is only logged; the in-memory switch stays in force.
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
    // One array shared by every probe of this diagnosis; it becomes the record's healthChecks.
    Checks checks = std::make_shared<Json>(Json::array());
    Json record = Json::object();
    record["source"] = "runtime";
    record["failedHost"] = ServiceHealthProbe::recordedHost(failedBaseUrl);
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
        // Another call already moved off failedBaseUrl while this one waited for the lock. That
        // counts as switched (true) and is not reported again.
        if (failedBaseUrl != apiBaseUrl()) {
            Log::network(QStringLiteral("[ServiceDomain] 域名切换汇报跳过：其他请求已切换，不重复汇报；errorDomain=") +
                         failedBaseUrl + QStringLiteral(", 当前API=") + apiBaseUrl());
            answer = true;
        } else {
            Health current = co_await _isCurrentServiceHealthy(checks);
            // A healthy current origin leaves answer false, so the caller gets false after the
            // skip log below. The version bump drops any pending diagnosis event.
            if (current.healthy) {
                ++_stateVersion;
                Log::network(QStringLiteral("[ServiceDomain][") + _serviceLabel(_activeSet) +
                             QStringLiteral("] 当前服务健康，忽略单次业务请求失败"));
            } else {
                healthError = current.errorMsg;
                std::vector<QString> candidates;
                // Emergency tries primary and then backup; primary tries backup; backup tries
                // primary. The first candidate that answers is activated.
                if (_activeSet == kEmergency)
                    candidates = {kPrimary, kBackup};
                else if (_activeSet == kPrimary)
                    candidates = {kBackup};
                else
                    candidates = {kPrimary};
                for (const QString &candidate : candidates) {
                    const QString origin = candidate == kPrimary ? _origins.primaryApi : _origins.backupApi;
                    const bool healthy = co_await _probe.isHealthy(origin, checks);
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
                    // Reached only when no fixed candidate answers; the CDN emergency list is the
                    // last resort.
                    EmergencyListResult fallback = co_await _emergencyList->findCdnFallback();
                    record["cdn"] = fallback.diagnostics;
                    if (fallback.group) {
                        co_await _setActiveDomainSet(kEmergency, fallback.group);
                        // The CDN group may share the failed API origin. It is still activated and
                        // still returns true, but no report is sent.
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
    // Started after the lock is released, because the event takes the lock itself.
    if (eventVersion)
        _startDiagnosisEvent(std::move(record), *eventVersion, startedMicros, startedMonotonicMs);
    // Reports only an actual change of API origin, carrying the health error of the failed origin.
    if (switchedTo && *switchedTo != failedBaseUrl) {
        _startReport(*switchedTo, errorCode, failedBaseUrl, _appendHealthError(message, healthError));
        co_return answer;
    }
    if (answer)
        co_return true;
    Log::network(QStringLiteral("[ServiceDomain] 域名切换汇报跳过：本次未实际切换API域名；errorCode=") +
                 numberOrNull(errorCode) + QStringLiteral(", errorDomain=") + failedBaseUrl +
                 QStringLiteral(", 当前API=") + apiBaseUrl());
    co_return false;
}

// ---- Switch report ------------------------------------------------------------

namespace {

bool hasConsent()
{
    try {
        // With no consent stored, the result depends on SPUtils::getBool's default; only a throw
        // is mapped to false here.
        return SPUtils::getBool(kAgreementKey);
    } catch (const std::exception &) {
        return false; // the store is not open yet: no consent is known
    }
}

} // namespace

// Runs the report detached. An exception that escapes it is logged by type only, and the caller
// never waits for it.
void ServiceDomainManager::_startReport(QString newApiBaseUrl, std::optional<qint64> errorCode, QString failedBaseUrl,
                                        QString message)
{
    vrel::async::startDetached(
        _reportDomainSwitch(std::move(newApiBaseUrl), errorCode, std::move(failedBaseUrl), std::move(message)),
        [](std::exception_ptr error) {
            Log::_log(QStringLiteral("[ServiceDomain] 域名切换汇报异常：type=") + errorTypeName(error));
        });
}

QCoro::Task<> ServiceDomainManager::_reportDomainSwitch(QString newApiBaseUrl, std::optional<qint64> errorCode,
                                                        QString failedBaseUrl, QString message)
{
    auto self = shared_from_this();
    const QString summary = QStringLiteral("URL=") + newApiBaseUrl + QStringLiteral("/s/v1/domain/switch") +
                            QStringLiteral(", errorCode=") + numberOrNull(errorCode) + QStringLiteral(", errorMsg=") +
                            message + QStringLiteral(", errorDomain=") + failedBaseUrl +
                            QStringLiteral(", backupDomain=") + newApiBaseUrl;
    // Consent is checked before any body is built or request is sent.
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
        // Posted to the new origin itself, the one that has just been chosen as working.
        const HttpUtils client = HttpUtils::withBaseUrl(newApiBaseUrl);
        ApiResponse<Json> answer = co_await client.post(QStringLiteral("/s/v1/domain/switch"), std::move(body));
        // Codes 0 and 200 count as accepted; any other code is logged as a failed report.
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
        Log::_log(QStringLiteral("[ServiceDomain] 域名切换汇报异常：type=") + errorTypeName(error) +
                  QStringLiteral("；") + summary);
}

// ---- Diagnosis event ------------------------------------------------------------

void ServiceDomainManager::_startDiagnosisEvent(Json record, qint64 version, qint64 startedMicros,
                                                qint64 startedMonotonicMs)
{
    vrel::async::startDetached(
        _showBlockedIfNetworkAvailable(std::move(record), version, startedMicros, startedMonotonicMs),
        [](std::exception_ptr error) {
            Log::_log(QStringLiteral("[ServiceDomain] 域名不可用诊断记录失败：type=") + errorTypeName(error));
        });
}

QCoro::Task<> ServiceDomainManager::_showBlockedIfNetworkAvailable(Json record, qint64 version, qint64 startedMicros,
                                                                   qint64 startedMonotonicMs)
{
    auto self = shared_from_this();
    std::exception_ptr error;
    try {
        // The version is checked before the reachability wait, again under the lock and once more
        // with consent after it. A set change or a confirmed-healthy diagnosis at any of these
        // points drops the event.
        if (_stateVersion != version)
            co_return;
        Reachability internet;
        // With no reachability function set, the default Reachability is used, and the event goes
        // on only if that value reports reachable.
        if (_reachability)
            internet = co_await _reachability();
        if (!internet.reachable) {
            Log::_log(QStringLiteral("[ServiceDomain] 外网可达性未确认，不记录域名不可用诊断"));
            co_return;
        }
        Json params = record;
        // For example, startedMicros 5000000 and version 7 give diagnosisId "5000000-7" and
        // startedAtMs 5000.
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
        // Only the event is recorded; nothing is shown from here.
        Log::_log(QStringLiteral("[ServiceDomain] 原弹窗条件成立，已记录诊断事件，暂不展示弹窗"));
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        Log::_log(QStringLiteral("[ServiceDomain] 域名不可用诊断记录失败：type=") + errorTypeName(error));
}

// ---- Start-up choice -------------------------------------------------------------

void ServiceDomainManager::_restorePersistedDomainSet()
{
    // A read failure leaves the text empty, which selects primary below.
    QString stored;
    try {
        stored = SPUtils::getString(kActiveSetKey);
    } catch (const std::exception &e) {
        Log::e(QStringLiteral("[ServiceDomain] 读取服务组失败：") + describeError(e));
    }
    if (stored == kBackup) {
        _activeSet = kBackup;
    } else if (stored == kEmergency) {
        try {
            // Parsing without exceptions yields a discarded value on bad text, which tryParse is
            // never given.
            const Json cached = Json::parse(SPUtils::getString(kEmergencyGroupKey).toStdString(), nullptr, false);
            auto group = cached.is_discarded() ? std::nullopt : ServiceDomainGroup::tryParse(cached);
            if (!group)
                throw EmergencyListError(QStringLiteral("应急缓存缺少 API/H5 配对"));
            QString why;
            if (!group->isUsable(&why))
                throw EmergencyListError(why);
            _emergencyGroup = group;
            _addManagedHost(group->h5);
            _activeSet = kEmergency;
        } catch (const std::exception &e) {
            Log::_log(QStringLiteral("[ServiceDomain] 应急缓存不可用，恢复默认主服务：") + describeError(e));
            // A bad cache switches only the in-memory choice to primary; the stored keys are left
            // as they are.
            _activeSet = kPrimary;
        }
    } else {
        _activeSet = kPrimary;
    }
    Log::network(QStringLiteral("[ServiceDomain][") + _serviceLabel(_activeSet) +
                 QStringLiteral("] 恢复服务组，后台继续健康检查"));
}

QCoro::Task<> ServiceDomainManager::initialize()
{
    auto self = shared_from_this();
    const qint64 startedMicros = Clock::instance().epochMicros();
    const qint64 startedMonotonicMs = Clock::instance().monotonicMs();
    Checks checks = std::make_shared<Json>(Json::array());
    Json record = Json::object();
    record["source"] = "startup";
    record["healthChecks"] = Json::array();

    std::exception_ptr error;
    try {
        qint64 startVersion = 0;
        QString startSet;
        QString startOrigin;
        std::optional<QString> restoredEmergency;
        {
            auto guard = co_await _lock.lock();
            // Restored under the lock. The version bump marks the start-up; any later decision
            // before the results arrive makes those results stale.
            _restorePersistedDomainSet();
            startVersion = ++_stateVersion;
            startSet = _activeSet;
            startOrigin = apiBaseUrl();
            if (_activeSet == kEmergency)
                restoredEmergency = apiBaseUrl();
        }
        record["failedHost"] = ServiceHealthProbe::recordedHost(startOrigin);

        auto primaryProbe = vrel::async::completionOf<Health>(_probe.checkHealth(_origins.primaryApi, checks));
        auto backupProbe = vrel::async::completionOf<Health>(_probe.checkHealth(_origins.backupApi, checks));
        std::shared_ptr<Completion<Health>> emergencyProbe;
        if (restoredEmergency)
            emergencyProbe = vrel::async::completionOf<Health>(_probe.checkHealth(*restoredEmergency, checks));
        const Health primary = co_await primaryProbe->wait();
        const Health backup = co_await backupProbe->wait();
        std::optional<Health> emergency;
        if (emergencyProbe)
            emergency = co_await emergencyProbe->wait();
        Log::network(QStringLiteral("[ServiceDomain] 启动连通性检测结果: 主服务=") + Log::boolText(primary.healthy) +
                     QStringLiteral("; 备服务=") + Log::boolText(backup.healthy) +
                     (emergency ? QStringLiteral("; 缓存应急服务=") + Log::boolText(emergency->healthy) : QString()));

        const auto staleLine = [this, startVersion] {
            Log::network(QStringLiteral("[ServiceDomain] 状态已更新，忽略启动检查结果：启动版本=") +
                         QString::number(startVersion) + QStringLiteral(", 当前版本=") +
                         QString::number(_stateVersion) + QStringLiteral(", 当前API=") + apiBaseUrl());
        };
        // Results that arrive after another diagnosis or recovery changed the state are discarded.
        if (_stateVersion != startVersion) {
            staleLine();
        } else {
            std::optional<QString> choice;
            std::optional<ServiceDomainGroup> group;
            bool allCandidatesFailed = false;
            // Preference is primary, then backup, then the CDN emergency list. A healthy primary
            // is preferred even when a restored backup or emergency set also answers.
            if (primary.healthy) {
                choice = kPrimary;
            } else if (backup.healthy) {
                choice = kBackup;
            } else {
                EmergencyListResult fallback = co_await _emergencyList->findCdnFallback();
                record["cdn"] = fallback.diagnostics;
                allCandidatesFailed = fallback.allCandidatesFailed;
                if (fallback.group) {
                    choice = kEmergency;
                    group = fallback.group;
                }
            }

            std::optional<QString> switchedFrom;
            std::optional<qint64> eventVersion;
            {
                auto guard = co_await _lock.lock();
                // Checked again under the lock, because the CDN lookup above may have taken long.
                if (_stateVersion != startVersion) {
                    staleLine();
                } else if (!choice) {
                    // With no choice the current set stays. A non-primary set still needs the
                    // recovery timer, since nothing here activated it.
                    if (_activeSet != kPrimary)
                        _startPrimaryRecoveryTimer();
                    Log::_log(QStringLiteral("[ServiceDomain] 启动时无可用候选，保持当前服务组"));
                    // A blocked event is prepared only when every CDN candidate failed and a
                    // restored emergency origin did not answer.
                    if (allCandidatesFailed && !(emergency && emergency->healthy))
                        eventVersion = startVersion;
                } else {
                    const QString oldOrigin = apiBaseUrl();
                    co_await _setActiveDomainSet(*choice, group);
                    // Switching to a set with the same API origin is not reported.
                    if (apiBaseUrl() == oldOrigin)
                        Log::network(QStringLiteral("[ServiceDomain] 域名切换汇报跳过：启动检查未改变API域名；API=") +
                                     oldOrigin);
                    else
                        switchedFrom = oldOrigin;
                }
            }

            if (switchedFrom) {
                std::optional<Health> old;
                // The health of the set the process started on. For emergency it is the restored
                // group's probe, which may be absent if that group did not survive the restore.
                if (startSet == kPrimary)
                    old = primary;
                else if (startSet == kBackup)
                    old = backup;
                else
                    old = emergency;
                // A healthy old set means the switch was a preference, such as returning to
                // primary, not a failure, so it is not reported.
                if (old && old->healthy) {
                    Log::network(
                        QStringLiteral("[ServiceDomain] 域名切换汇报跳过：启动主组优先回切，原服务健康；errorDomain=") +
                        *switchedFrom + QStringLiteral(", backupDomain=") + apiBaseUrl());
                } else {
                    // For example, an old set whose check had no error message reports
                    // "source=startup;stage=health;type=unknown".
                    const QString why = old && old->errorMsg ? *old->errorMsg : QStringLiteral("type=unknown");
                    _startReport(apiBaseUrl(), old ? old->errorCode : std::nullopt, *switchedFrom,
                                 QStringLiteral("source=startup;stage=health;") + why);
                }
            }
            if (eventVersion) {
                record["healthChecks"] = *checks;
                _startDiagnosisEvent(record, *eventVersion, startedMicros, startedMonotonicMs);
            }
        }
    } catch (...) {
        error = std::current_exception();
    }
    // Any exception ends the start-up choice with the current set kept; only the log records it.
    if (error)
        Log::_log(QStringLiteral("[ServiceDomain] 启动健康检查失败，保持当前服务组：") + describeError(error));
    Log::network(QStringLiteral("[ServiceDomain] 启动选域名结束：服务组=") + _serviceLabel(_activeSet) +
                 QStringLiteral(", API=") + apiBaseUrl() + QStringLiteral(", H5=") + h5BaseUrl());
}

// ---- Primary recovery ------------------------------------------------------------

void ServiceDomainManager::_startPrimaryRecoveryTimer()
{
    // The callback holds a weak reference, so the timer does not keep the manager alive and ticks
    // after its destruction do nothing.
    std::weak_ptr<ServiceDomainManager> weak = weak_from_this();
    _recovery.startTimer([weak] {
        if (auto self = weak.lock())
            vrel::async::startDetached(self->_checkPrimaryRecovery(PrimaryRecovery::kTickTolerance));
    });
}

QCoro::Task<> ServiceDomainManager::checkPrimaryRecovery()
{
    // A manual check (for example a return to the foreground) has zero tolerance, so it probes
    // only after a full 300 s since the last probe.
    return _checkPrimaryRecovery(std::chrono::milliseconds(0));
}

QCoro::Task<> ServiceDomainManager::_checkPrimaryRecovery(std::chrono::milliseconds tolerance)
{
    auto self = shared_from_this();
    // The period counts from when a check was asked for, not from when it got
    // the lock: a check that waited behind a diagnosis must not push the next
    // tick's check out of its period.
    const qint64 requested = Clock::instance().monotonicMs();
    auto guard = co_await _lock.lock();
    // Checked under the lock, so a diagnosis that just activated primary ends this check without a
    // probe.
    if (_activeSet == kPrimary)
        co_return;
    const bool primaryHealthy = co_await _recovery.primaryAnswers(requested, tolerance);
    if (!primaryHealthy)
        co_return;
    // Activating primary also stops the recovery timer and stores the set.
    co_await _setActiveDomainSet(kPrimary);
    Log::network(
        QStringLiteral("[ServiceDomain][主服务] 主服务已恢复，切回主服务组；域名切换汇报跳过：恢复切回不汇报"));
}
