#pragma once

// ServiceDomainManager: which set of service origins the client works with.
//
// Three sets: "primary" and "backup" (API and web origins from the settings)
// and "emergency" (a ServiceDomainGroup taken from the remote emergency list).
// Every API request takes its origin from apiBaseUrl() and every hosted page
// its base from h5BaseUrl().
//
//  - diagnoseAndSwitch(): a request on the active API origin failed in a way
//    that suggests the origin is unreachable or blocked. The active origin is
//    probed (twice, 200 ms apart); when it is healthy the failure stands
//    alone. Otherwise the other built-in set, then the emergency list, is
//    tried; the first healthy one becomes active, is stored and reported to
//    the service, and the caller repeats its request.
//  - initialize(): the start-up choice, once per process after consent: the
//    stored set is restored, the built-in origins are probed in parallel and
//    the set to work with is chosen.
//  - checkPrimaryRecovery(): while another set is active, the primary set is
//    taken back as soon as its API origin answers (PrimaryRecovery says when
//    to probe: by a timer and on every return to the foreground). A return to
//    primary is never reported.
//
// The probes are ServiceHealthProbe's, the emergency list is
// EmergencyListLoader's. The manager holds the active set and switches it:
// set changes (diagnoses, the start-up choice, recovery checks) run one at a
// time under one asynchronous lock. Every activation raises a state version;
// so does a diagnosis that finds the active origin healthy. Results computed
// under an older version (the start-up choice, the diagnosis event) are
// dropped.
//
// Time comes from the library clock (vrel_async/clock.h). Main thread only.
// The manager is created through create(); the composition root holds the
// process's one, on the origins of the settings (instance() forwards to it
// while callers move). Its pending work keeps it alive until that work ends.

#include "network/emergency_list_loader.h"
#include "network/primary_recovery.h"
#include "network/service_domain_group.h"
#include "network/service_health_probe.h"
#include "vrel_async/async_lock.h"

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AppSettings;

// The built-in origins and the emergency list location.
struct ServiceDomainOrigins {
    QString primaryApi;
    QString backupApi;
    QString primaryH5;
    QString backupH5;
    QString emergencyListUrl;

    // "api.origin", "api.backupOrigin", "web.origin", "web.backupOrigin" and
    // "domains.emergencyListUrl" of the settings.
    static ServiceDomainOrigins fromSettings(const AppSettings &settings);
};

class ServiceDomainManager : public std::enable_shared_from_this<ServiceDomainManager> {
public:
    using Json = nlohmann::ordered_json;

    static inline const QString kPrimary = QStringLiteral("primary");
    static inline const QString kBackup = QStringLiteral("backup");
    static inline const QString kEmergency = QStringLiteral("emergency");

    // Stored keys.
    static inline const QString kActiveSetKey = QStringLiteral("active_service_domain_set");
    static inline const QString kEmergencyGroupKey = QStringLiteral("cached_emergency_service_domain");

    // The pause before an unhealthy active origin is probed once more.
    static constexpr std::chrono::milliseconds kRecheckPause{200};

    // What the diagnosis event asks before it is recorded: whether the wider
    // internet answers, with details for the event. Without one the
    // reachability counts as unconfirmed and no event is recorded.
    struct Reachability {
        bool reachable = false;
        Json details = Json::object();
    };
    using ReachabilityCheck = std::function<QCoro::Task<Reachability>()>;

    // The process's manager.
    static ServiceDomainManager &instance();
    static std::shared_ptr<ServiceDomainManager> create(ServiceDomainOrigins origins);
    ~ServiceDomainManager();

    ServiceDomainManager(const ServiceDomainManager &) = delete;
    ServiceDomainManager &operator=(const ServiceDomainManager &) = delete;

    QString apiBaseUrl() const;
    QString h5BaseUrl() const;
    bool isUsingPrimary() const { return _activeSet == kPrimary; }
    // The URI's host is one of the service's own web hosts: the built-in web
    // origins' and those of every emergency group activated in this process.
    bool isManagedH5Uri(const QUrl &uri) const;
    // The URI is on exactly one of the service's own web origins over https:
    // scheme, host and port (443 when unnamed) equal those of the primary or
    // backup web origin, or of the emergency group's while the emergency set
    // is active.
    bool isOwnWebOrigin(const QUrl &uri) const;

    QString activeSet() const { return _activeSet; }
    qint64 stateVersion() const { return _stateVersion; }
    const std::optional<ServiceDomainGroup> &emergencyGroup() const { return _emergencyGroup; }
    bool recoveryTimerRunning() const;
    const ServiceDomainOrigins &origins() const { return _origins; }

    // True when the caller should repeat its request on the active API
    // origin. `canShowBlocked` false: no diagnosis event even when nothing
    // answers.
    QCoro::Task<bool> diagnoseAndSwitch(QString message, QString failedBaseUrl,
                                        std::optional<qint64> errorCode = std::nullopt, bool canShowBlocked = true);
    QCoro::Task<> initialize();
    QCoro::Task<> checkPrimaryRecovery();

    void setReachabilityCheck(ReachabilityCheck check) { _reachability = std::move(check); }

private:
    friend class ServiceDomainManagerTestAccess;
    using Health = ServiceHealthProbe::Health;
    using Checks = ServiceHealthProbe::Checks;

    explicit ServiceDomainManager(ServiceDomainOrigins origins);

    // The active API origin, probed once more after kRecheckPause when the
    // first probe fails.
    QCoro::Task<Health> _isCurrentServiceHealthy(Checks checks);
    // Activates `set` (with its group for "emergency"), raises the state
    // version, starts or stops the recovery timer and stores the set.
    QCoro::Task<> _setActiveDomainSet(QString set, std::optional<ServiceDomainGroup> emergencyGroup = std::nullopt);
    // The stored set becomes active (without storing or starting the timer).
    void _restorePersistedDomainSet();
    void _startPrimaryRecoveryTimer();
    // A recovery check; `tolerance`: how much short of a full period since the
    // last probe still counts as a period (the timer's ticks).
    QCoro::Task<> _checkPrimaryRecovery(std::chrono::milliseconds tolerance);

    static QString _appendHealthError(const QString &message, const std::optional<QString> &healthError);
    static QString _serviceLabel(const QString &set);
    void _addManagedHost(const QString &origin);

    QCoro::Task<> _reportDomainSwitch(QString newApiBaseUrl, std::optional<qint64> errorCode, QString failedBaseUrl,
                                      QString message);
    QCoro::Task<> _showBlockedIfNetworkAvailable(Json record, qint64 version, qint64 startedMicros,
                                                 qint64 startedMonotonicMs);
    void _startReport(QString newApiBaseUrl, std::optional<qint64> errorCode, QString failedBaseUrl, QString message);
    void _startDiagnosisEvent(Json record, qint64 version, qint64 startedMicros, qint64 startedMonotonicMs);

    ServiceDomainOrigins _origins;
    ServiceHealthProbe _probe;
    std::shared_ptr<EmergencyListLoader> _emergencyList;
    PrimaryRecovery _recovery;
    vrel::async::AsyncLock _lock;
    qint64 _stateVersion = 0;
    QString _activeSet = kPrimary;
    std::optional<ServiceDomainGroup> _emergencyGroup;
    QSet<QString> _managedH5Hosts;
    ReachabilityCheck _reachability;
};
