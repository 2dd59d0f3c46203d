// ServiceDomainManager, second half: the emergency list, the start-up choice
// and the return to the primary set.

#include "network/service_domain_manager.h"

#include "utils/log.h"
#include "utils/sp_utils.h"
#include "vrel_async/completion.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

using vrel::async::CancelToken;
using vrel::async::Clock;
using vrel::async::Completion;
using Json = nlohmann::ordered_json;

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

Json jsonHost(const QString &origin)
{
    const QUrl url(origin, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return Json(nullptr);
    return Json(url.host().toStdString());
}

} // namespace

// ---- Emergency list ------------------------------------------------------------

QCoro::Task<EmergencyListResult> ServiceDomainManager::_findCdnFallback()
{
    // Holding a strong reference keeps the manager alive across every suspension below, even if
    // the composition root lets go of it meanwhile.
    auto self = shared_from_this();
    // A load still in flight is shared, so a diagnosis and the start-up choice that both reach the
    // emergency list await one fetch and one round of probes instead of starting two.
    if (_emergencyListTask && !_emergencyListTask->isDone()) {
        Log::network(QStringLiteral("[ServiceDomain][CDN] 复用进行中的配置获取及候选检查"));
        auto shared = _emergencyListTask;
        co_return co_await shared->wait();
    }
    const qint64 now = Clock::instance().monotonicMs();
    // Inside the cooldown after the last attempt an empty result is returned: no group and
    // allCandidatesFailed false, so a skipped check is never taken as proof that every candidate
    // failed.
    if (_lastEmergencyListAttemptMs && now - *_lastEmergencyListAttemptMs < kEmergencyListCooldown.count()) {
        Log::network(QStringLiteral("[ServiceDomain][CDN] 冷却期内跳过检查，不判定候选全部不可用"));
        co_return EmergencyListResult{};
    }
    // The attempt time is stored before the load starts, so a load that throws or finds nothing
    // also starts a cooldown.
    _lastEmergencyListAttemptMs = now;
    auto task = vrel::async::completionOf<EmergencyListResult>(_loadHealthyCdnGroup(Clock::instance().epochMs()));
    _emergencyListTask = task;
    EmergencyListResult result = co_await task->wait();
    // Only a slot that still holds this task is cleared, so a newer load stored there is left in
    // place.
    if (_emergencyListTask == task)
        _emergencyListTask.reset();
    co_return result;
}

QCoro::Task<EmergencyListResult> ServiceDomainManager::_loadHealthyCdnGroup(qint64 epochMs)
{
    auto self = shared_from_this();
    std::exception_ptr error;
    // Any exception from the fetch, the parse or the probes lands in the catch and yields an empty
    // result, so a failure never counts as all candidates having failed.
    try {
        const qint64 started = Clock::instance().monotonicMs();
        const QString text = co_await EmergencyDomains::fetch(_origins.emergencyListUrl, epochMs);
        const qint64 fetchElapsedMs = Clock::instance().monotonicMs() - started;
        const std::vector<ServiceDomainGroup> groups = EmergencyDomains::parse(text);
        QStringList apis;
        for (const auto &group : groups)
            apis.append(group.api);
        Log::network(QStringLiteral("[ServiceDomain][CDN] 配置解析完成: 有效候选数=") + QString::number(groups.size()) +
                     QStringLiteral(", API=[") + apis.join(QStringLiteral(", ")) + QLatin1Char(']'));
        // A list without a usable group also gives an empty result, because nothing was probed
        // that could prove every candidate down.
        if (groups.empty()) {
            Log::_log(QStringLiteral("[ServiceDomain][CDN] 无有效候选，无法确认应急域名全部不可用"));
            co_return EmergencyListResult{};
        }
        // One shared array collects the record of every candidate probe and is copied into the
        // diagnostics afterwards.
        Checks checks = std::make_shared<Json>(Json::array());
        std::optional<ServiceDomainGroup> group = co_await _firstHealthyCdnGroup(groups, checks);
        if (!group)
            Log::_log(QStringLiteral("[ServiceDomain] 内置主备及应急候选均不可用，保持当前服务组"));
        EmergencyListResult result;
        // This is true only when at least one parsed group was probed and none answered healthy.
        result.allCandidatesFailed = !group;
        result.group = group;
        result.diagnostics = Json::object();
        result.diagnostics["fetchHost"] = jsonHost(_origins.emergencyListUrl);
        // The fetch fields are written as fixed values because this point is reached only when the
        // fetch returned text without throwing.
        result.diagnostics["fetchStatus"] = "success";
        result.diagnostics["fetchHttpStatus"] = 200;
        result.diagnostics["fetchElapsedMs"] = fetchElapsedMs;
        result.diagnostics["candidateCount"] = groups.size();
        result.diagnostics["allCandidatesFailed"] = result.allCandidatesFailed;
        result.diagnostics["checks"] = *checks;
        co_return result;
    } catch (...) {
        error = std::current_exception();
    }
    Log::_log(QStringLiteral("[ServiceDomain][CDN] 配置获取、解析或候选检查失败，保持当前服务组：") +
              vrel::async::describeError(error));
    co_return EmergencyListResult{};
}

namespace {

// State shared by all candidate probes: the completion the race waiter awaits, and how many probes
// have not yet finished.
struct Race {
    std::shared_ptr<Completion<std::optional<ServiceDomainGroup>>> decided =
        Completion<std::optional<ServiceDomainGroup>>::create();
    std::size_t remaining = 0;
};

// One candidate's probe; everything it uses lives in its own frame, since it
// may still be ending after the race has been decided.
QCoro::Task<> probeCandidate(std::shared_ptr<ServiceDomainManager> manager, ServiceDomainGroup group,
                             ServiceDomainManager::Checks checks, CancelToken token, std::shared_ptr<Race> race)
{
    const bool healthy = co_await manager->_isHealthy(group.api, checks, token);
    // A healthy probe completes the race with its group; the last probe to finish completes it
    // with no group, so the waiter is woken even when no candidate is healthy.
    if (healthy)
        race->decided->complete(group);
    if (--race->remaining == 0)
        race->decided->complete(std::nullopt);
}

} // namespace

QCoro::Task<std::optional<ServiceDomainGroup>>
ServiceDomainManager::_firstHealthyCdnGroup(std::vector<ServiceDomainGroup> groups, Checks checks)
{
    auto self = shared_from_this();
    if (groups.empty())
        co_return std::nullopt;
    // The race lives behind a shared pointer held by every probe frame, so probes that end after
    // the winner is known still touch live state.
    auto race = std::make_shared<Race>();
    race->remaining = groups.size();
    std::vector<CancelToken> tokens;
    // All probes at once; the first healthy answer decides.
    for (const ServiceDomainGroup &group : groups) {
        CancelToken token;
        tokens.push_back(token);
        // Probes are detached so none waits for another; each gets its own cancel token, which is
        // kept so the losers can be stopped.
        vrel::async::startDetached(probeCandidate(self, group, checks, token, race));
    }
    std::optional<ServiceDomainGroup> winner = co_await race->decided->wait();
    // Once decided, every token not yet cancelled is cancelled, so probes still running stop after
    // the winner or the last failure.
    for (CancelToken &token : tokens) {
        if (!token.isCancelled())
            token.cancel(QStringLiteral("CDN 候选检查已结束"));
    }
    co_return winner;
}

// ---- Start-up choice -------------------------------------------------------------

void ServiceDomainManager::_restorePersistedDomainSet()
{
    QString stored;
    try {
        // A failed read leaves the stored value empty, which falls through to the primary set
        // below.
        stored = SPUtils::getString(kActiveSetKey);
    } catch (const std::exception &e) {
        Log::e(QStringLiteral("[ServiceDomain] 读取服务组失败：") + vrel::async::describeError(e));
    }
    if (stored == kBackup) {
        _activeSet = kBackup;
    } else if (stored == kEmergency) {
        try {
            // Parsing without exceptions returns a discarded value on bad JSON; that, a group
            // without an API/H5 pair, or an unusable group all throw into the catch and restore
            // primary.
            const Json cached = Json::parse(SPUtils::getString(kEmergencyGroupKey).toStdString(), nullptr, false);
            auto group = cached.is_discarded() ? std::nullopt : ServiceDomainGroup::tryParse(cached);
            if (!group)
                throw EmergencyListError(QStringLiteral("应急缓存缺少 API/H5 配对"));
            QString why;
            if (!group->isUsable(&why))
                throw EmergencyListError(why);
            _emergencyGroup = group;
            // The cached group's web host is recorded so isManagedH5Uri accepts pages served from
            // it in this process.
            _addManagedHost(group->h5);
            _activeSet = kEmergency;
        } catch (const std::exception &e) {
            Log::_log(QStringLiteral("[ServiceDomain] 应急缓存不可用，恢复默认主服务：") +
                      vrel::async::describeError(e));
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
            // Restoring and raising the version happen under the lock, so a diagnosis that
            // activates a set while the probes run raises the version again and this start-up
            // result is dropped as stale.
            auto guard = co_await _lock.lock();
            _restorePersistedDomainSet();
            startVersion = ++_stateVersion;
            startSet = _activeSet;
            startOrigin = apiBaseUrl();
            if (_activeSet == kEmergency)
                restoredEmergency = apiBaseUrl();
        }
        record["failedHost"] = jsonHost(startOrigin);

        // The probes start together and are then awaited in turn, so the total wait is that of the
        // slowest probe rather than their sum.
        auto primaryProbe = vrel::async::completionOf<Health>(_checkHealth(_origins.primaryApi, checks));
        auto backupProbe = vrel::async::completionOf<Health>(_checkHealth(_origins.backupApi, checks));
        std::shared_ptr<Completion<Health>> emergencyProbe;
        if (restoredEmergency)
            emergencyProbe = vrel::async::completionOf<Health>(_checkHealth(*restoredEmergency, checks));
        const Health primary = co_await primaryProbe->wait();
        const Health backup = co_await backupProbe->wait();
        std::optional<Health> emergency;
        if (emergencyProbe)
            emergency = co_await emergencyProbe->wait();
        Log::network(QStringLiteral("[ServiceDomain] 启动连通性检测结果: 主服务=") + boolText(primary.healthy) +
                     QStringLiteral("; 备服务=") + boolText(backup.healthy) +
                     (emergency ? QStringLiteral("; 缓存应急服务=") + boolText(emergency->healthy) : QString()));

        const auto staleLine = [this, startVersion] {
            Log::network(QStringLiteral("[ServiceDomain] 状态已更新，忽略启动检查结果：启动版本=") +
                         QString::number(startVersion) + QStringLiteral(", 当前版本=") +
                         QString::number(_stateVersion) + QStringLiteral(", 当前API=") + apiBaseUrl());
        };
        // The version is checked before the emergency list is consulted, so a stale start-up does
        // not fetch the list at all.
        if (_stateVersion != startVersion) {
            staleLine();
        } else {
            std::optional<QString> choice;
            std::optional<ServiceDomainGroup> group;
            bool allCandidatesFailed = false;
            // Preference is primary, then backup, then a new emergency group; a healthy cached
            // emergency origin is never chosen here, but with no choice the restored set simply
            // stays active.
            if (primary.healthy) {
                choice = kPrimary;
            } else if (backup.healthy) {
                choice = kBackup;
            } else {
                EmergencyListResult fallback = co_await _findCdnFallback();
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
                // The version is checked again under the lock because the emergency list fetch
                // suspended this coroutine.
                if (_stateVersion != startVersion) {
                    staleLine();
                } else if (!choice) {
                    // Keeping a non-primary set needs the recovery timer, since the start-up
                    // restore does not start it.
                    if (_activeSet != kPrimary)
                        _startPrimaryRecoveryTimer();
                    Log::_log(QStringLiteral("[ServiceDomain] 启动时无可用候选，保持当前服务组"));
                    // A diagnosis event is recorded only when every emergency candidate failed and
                    // the cached emergency origin was not healthy: with primary and backup down,
                    // every list candidate failing and the cached origin healthy, the client stays
                    // on emergency and records nothing.
                    if (allCandidatesFailed && !(emergency && emergency->healthy))
                        eventVersion = startVersion;
                } else {
                    const QString oldOrigin = apiBaseUrl();
                    co_await _setActiveDomainSet(*choice, group);
                    // Choosing the set already restored, for instance a restored backup with
                    // primary down and backup healthy, changes no origin and is not reported.
                    if (apiBaseUrl() == oldOrigin)
                        Log::network(QStringLiteral("[ServiceDomain] 域名切换汇报跳过：启动检查未改变API域名；API=") +
                                     oldOrigin);
                    else
                        switchedFrom = oldOrigin;
                }
            }

            if (switchedFrom) {
                std::optional<Health> old;
                // The health of the set active at start-up decides whether leaving it is reported.
                if (startSet == kPrimary)
                    old = primary;
                else if (startSet == kBackup)
                    old = backup;
                else
                    old = emergency;
                // Leaving a healthy set is only the preference for primary, such as a restored
                // backup abandoned because primary answers, so it is not reported as a failure.
                if (old && old->healthy) {
                    Log::network(
                        QStringLiteral("[ServiceDomain] 域名切换汇报跳过：启动主组优先回切，原服务健康；errorDomain=") +
                        *switchedFrom + QStringLiteral(", backupDomain=") + apiBaseUrl());
                } else {
                    // The report carries the failed probe's error message, or "type=unknown" when
                    // that set was not probed or gave no message.
                    const QString why = old && old->errorMsg ? *old->errorMsg : QStringLiteral("type=unknown");
                    _startReport(apiBaseUrl(), old ? old->errorCode : std::nullopt, *switchedFrom,
                                 QStringLiteral("source=startup;stage=health;") + why);
                }
            }
            if (eventVersion) {
                // The probe records are copied only now, after every probe and candidate check has
                // written to the shared array.
                record["healthChecks"] = *checks;
                _startDiagnosisEvent(record, *eventVersion, startedMicros, startedMonotonicMs);
            }
        }
    } catch (...) {
        error = std::current_exception();
    }
    // An exception anywhere in the start-up choice leaves the current set as it is; the closing
    // line logs the set and origins in use either way.
    if (error)
        Log::_log(QStringLiteral("[ServiceDomain] 启动健康检查失败，保持当前服务组：") +
                  vrel::async::describeError(error));
    Log::network(QStringLiteral("[ServiceDomain] 启动选域名结束：服务组=") + _serviceLabel(_activeSet) +
                 QStringLiteral(", API=") + apiBaseUrl() + QStringLiteral(", H5=") + h5BaseUrl());
}

// ---- Primary recovery ------------------------------------------------------------

void ServiceDomainManager::_startPrimaryRecoveryTimer()
{
    // Calling this while the timer runs is a no-op, so repeated start-ups or switches never stack
    // timers.
    if (recoveryTimerRunning())
        return;
    // The callback holds only a weak reference, so a pending timer does not keep the manager alive
    // and does nothing once it is gone.
    std::weak_ptr<ServiceDomainManager> weak = weak_from_this();
    _recoveryTimer = Clock::instance().schedule(
        kRecoveryPeriod,
        [weak] {
            if (auto self = weak.lock())
                vrel::async::startDetached(self->_checkPrimaryRecovery(kRecoveryTolerance));
        },
        nullptr, true);
}

void ServiceDomainManager::_stopPrimaryRecoveryTimer()
{
    if (_recoveryTimer)
        _recoveryTimer->cancel();
    _recoveryTimer.reset();
}

QCoro::Task<> ServiceDomainManager::checkPrimaryRecovery()
{
    // Foreground checks use no tolerance: they probe only when at least a full period has passed
    // since the last probe.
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
    if (_activeSet == kPrimary)
        co_return;
    // The tolerance absorbs timer jitter: with a 60000 ms period and a 1000 ms tolerance, a timer
    // tick 59500 ms after the last probe still probes, while a foreground check at that moment
    // returns.
    if (_lastRecoveryProbeMs && requested - *_lastRecoveryProbeMs < (kRecoveryPeriod - tolerance).count())
        co_return;
    // The probe time is stored before probing, so a failed probe also waits out a period.
    _lastRecoveryProbeMs = requested;
    // The probe runs while the lock is held, so a diagnosis or start-up choice cannot switch sets
    // between this probe and the switch below.
    const bool primaryHealthy = co_await _isHealthy(_origins.primaryApi);
    if (!primaryHealthy)
        co_return;
    // Switching back raises the version and stops the recovery timer, since primary is now active.
    co_await _setActiveDomainSet(kPrimary);
    Log::network(
        QStringLiteral("[ServiceDomain][主服务] 主服务已恢复，切回主服务组；域名切换汇报跳过：恢复切回不汇报"));
}
