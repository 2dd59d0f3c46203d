#pragma once

// EmergencyListLoader: a healthy service-domain group from the remote
// emergency list, for when no built-in origin answers.
//
// findCdnFallback() fetches and parses the list (EmergencyDomains), probes
// the `api` origin of every group at once and gives the first group whose
// probe is healthy; the other probes are cancelled. The result carries the
// diagnostics a diagnosis record keeps under "cdn" and says whether every
// candidate failed; a list that cannot be fetched or read, or has no usable
// group, gives no group and never "all failed".
//
// Callers that come while a run is going share it. A new run starts at most
// once per 15 s (monotonic clock); a call within that time gives no group
// without fetching.
//
// Time comes from the library clock. Main thread only. Created through
// create(); its pending work keeps it alive until it ends.

#include "network/emergency_domains.h"
#include "network/service_domain_group.h"
#include "network/service_health_probe.h"
#include "vrel_async/completion.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class EmergencyListLoader : public std::enable_shared_from_this<EmergencyListLoader> {
public:
    static constexpr std::chrono::milliseconds kCooldown{15000};

    // `listUrl`: the list location; `probe` probes the candidates.
    static std::shared_ptr<EmergencyListLoader> create(QString listUrl, ServiceHealthProbe probe);

    EmergencyListLoader(const EmergencyListLoader &) = delete;
    EmergencyListLoader &operator=(const EmergencyListLoader &) = delete;

    QCoro::Task<EmergencyListResult> findCdnFallback();

private:
    friend class EmergencyListLoaderTestAccess;
    using Checks = ServiceHealthProbe::Checks;

    EmergencyListLoader(QString listUrl, ServiceHealthProbe probe);

    // One run: the fetch of the list as of `epochMs`, its parse and the race.
    QCoro::Task<EmergencyListResult> _loadHealthyCdnGroup(qint64 epochMs);
    // The first of `groups` whose probe is healthy, each probe's entry in
    // `checks`; none when every probe failed.
    QCoro::Task<std::optional<ServiceDomainGroup>> _firstHealthyCdnGroup(std::vector<ServiceDomainGroup> groups,
                                                                         Checks checks);

    QString _listUrl;
    ServiceHealthProbe _probe;
    std::shared_ptr<vrel::async::Completion<EmergencyListResult>> _running;
    std::optional<qint64> _lastAttemptMs; // monotonic
};
