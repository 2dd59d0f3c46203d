/*
 * Runs the emergency-list fallback. findCdnFallback first gates each call: a caller joins a run
 * still in progress, or gets an empty result inside the cooldown. Otherwise it starts
 * _loadHealthyCdnGroup, which fetches and parses the list and hands the groups to
 * _firstHealthyCdnGroup. That method starts one detached probeCandidate per group, all sharing one
 * Race, and its completion gives the winner or no group. Fetch, parse and probe exceptions are
 * caught in _loadHealthyCdnGroup, logged and turned into the default result.
 */
#include "network/emergency_list_loader.h"

#include "utils/log.h"
#include "vrel_async/clock.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

#include <QStringList>

using vrel::async::CancelToken;
using vrel::async::Clock;
using vrel::async::Completion;
using Json = nlohmann::ordered_json;

std::shared_ptr<EmergencyListLoader> EmergencyListLoader::create(QString listUrl, ServiceHealthProbe probe)
{
    // Plain new because the constructor is private and std::make_shared cannot reach it;
    // shared_from_this in the methods below needs the object to be owned by a shared_ptr.
    return std::shared_ptr<EmergencyListLoader>(new EmergencyListLoader(std::move(listUrl), std::move(probe)));
}

EmergencyListLoader::EmergencyListLoader(QString listUrl, ServiceHealthProbe probe)
    : _listUrl(std::move(listUrl)), _probe(std::move(probe))
{
}

QCoro::Task<EmergencyListResult> EmergencyListLoader::findCdnFallback()
{
    // Holding self keeps the loader alive across the suspensions below, even when the caller drops
    // its own pointer.
    auto self = shared_from_this();
    // A pending run is joined rather than repeated: this caller waits on the same completion, gets
    // the same result and does not touch the cooldown.
    if (_running && !_running->isDone()) {
        Log::network(QStringLiteral("[ServiceDomain][CDN] 复用进行中的配置获取及候选检查"));
        // Local copy, so the wait keeps its own reference even if _running is reset or replaced
        // while suspended.
        auto shared = _running;
        co_return co_await shared->wait();
    }
    const qint64 now = Clock::instance().monotonicMs();
    // Example: last attempt at 100000 ms, call at 110000 ms; 10000 < 15000, so the default result
    // (no group, allCandidatesFailed false) comes back without any fetch.
    if (_lastAttemptMs && now - *_lastAttemptMs < kCooldown.count()) {
        Log::network(QStringLiteral("[ServiceDomain][CDN] 冷却期内跳过检查，不判定候选全部不可用"));
        co_return EmergencyListResult{};
    }
    // Set before the run starts, so the cooldown counts from the start of the attempt, and failed
    // runs count too.
    _lastAttemptMs = now;
    auto task = vrel::async::completionOf<EmergencyListResult>(_loadHealthyCdnGroup(Clock::instance().epochMs()));
    _running = task;
    EmergencyListResult result = co_await task->wait();
    // Cleared only while it still points at this run, so a run started after this one finished,
    // before this waiter resumed, stays joinable.
    if (_running == task)
        _running.reset();
    co_return result;
}

QCoro::Task<EmergencyListResult> EmergencyListLoader::_loadHealthyCdnGroup(qint64 epochMs)
{
    auto self = shared_from_this();
    std::exception_ptr error;
    try {
        const qint64 started = Clock::instance().monotonicMs();
        const QString text = co_await EmergencyDomains::fetch(_listUrl, epochMs);
        // Only the fetch is timed; parsing and probing are not part of fetchElapsedMs.
        const qint64 fetchElapsedMs = Clock::instance().monotonicMs() - started;
        const std::vector<ServiceDomainGroup> groups = EmergencyDomains::parse(text);
        QStringList apis;
        for (const auto &group : groups)
            apis.append(group.api);
        Log::network(QStringLiteral("[ServiceDomain][CDN] 配置解析完成: 有效候选数=") + QString::number(groups.size()) +
                     QStringLiteral(", API=[") + apis.join(QStringLiteral(", ")) + QLatin1Char(']'));
        // An empty list does not count as every candidate failing: the default result keeps
        // allCandidatesFailed false.
        if (groups.empty()) {
            Log::_log(QStringLiteral("[ServiceDomain][CDN] 无有效候选，无法确认应急域名全部不可用"));
            co_return EmergencyListResult{};
        }
        // One array shared by every probe for their entries; its contents are copied into the
        // diagnostics once the race is decided.
        Checks checks = std::make_shared<Json>(Json::array());
        std::optional<ServiceDomainGroup> group = co_await _firstHealthyCdnGroup(groups, checks);
        if (!group)
            Log::_log(QStringLiteral("[ServiceDomain] 内置主备及应急候选均不可用，保持当前服务组"));
        EmergencyListResult result;
        result.allCandidatesFailed = !group;
        result.group = group;
        result.diagnostics = Json::object();
        result.diagnostics["fetchHost"] = ServiceHealthProbe::recordedHost(_listUrl);
        result.diagnostics["fetchStatus"] = "success";
        // Written as constants: this point is reached only after fetch returned a text.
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

struct Race {
    std::shared_ptr<Completion<std::optional<ServiceDomainGroup>>> decided =
        Completion<std::optional<ServiceDomainGroup>>::create();
    std::size_t remaining = 0;
};

// One candidate's probe; everything it uses lives in its own frame, since it
// may still be ending after the race has been decided.
QCoro::Task<> probeCandidate(ServiceHealthProbe probe, ServiceDomainGroup group, ServiceHealthProbe::Checks checks,
                             CancelToken token, std::shared_ptr<Race> race)
{
    const bool healthy = co_await probe.isHealthy(group.api, checks, token);
    if (healthy)
        race->decided->complete(group);
    // Every probe decrements, healthy or not, so this completion with no group comes only from the
    // last probe to end; the loader is main-thread only, so a plain counter is enough.
    if (--race->remaining == 0)
        race->decided->complete(std::nullopt);
}

} // namespace

QCoro::Task<std::optional<ServiceDomainGroup>>
EmergencyListLoader::_firstHealthyCdnGroup(std::vector<ServiceDomainGroup> groups, Checks checks)
{
    auto self = shared_from_this();
    // Needed because with no groups remaining stays 0 and no probe would ever complete the race.
    if (groups.empty())
        co_return std::nullopt;
    auto race = std::make_shared<Race>();
    race->remaining = groups.size();
    std::vector<CancelToken> tokens;
    // All probes at once; the first healthy answer decides.
    for (const ServiceDomainGroup &group : groups) {
        CancelToken token;
        tokens.push_back(token);
        // Detached: the probe coroutine holds its own copies of the probe, group, checks, token
        // and race, and may outlive this frame.
        vrel::async::startDetached(probeCandidate(_probe, group, checks, token, race));
    }
    std::optional<ServiceDomainGroup> winner = co_await race->decided->wait();
    // Once decided, every probe token not yet cancelled is cancelled, stopping the probes that are
    // still running.
    for (CancelToken &token : tokens) {
        if (!token.isCancelled())
            token.cancel(QStringLiteral("CDN 候选检查已结束"));
    }
    co_return winner;
}
