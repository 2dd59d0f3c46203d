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
//  - checkPrimaryRecovery(): while another set is active, the primary API
//    origin is probed at most once per recovery period (by a timer and on
//    every return to the foreground) and the primary set is taken back as
//    soon as it answers. A return to primary is never reported.
//
// Health probe: GET <api origin>/heath with 1.5 s per phase; healthy only on
// status 200.
//
// Set changes (diagnoses, the start-up choice, recovery checks) run one at a
// time under one asynchronous lock. Every activation raises a state version;
// so does a diagnosis that finds the active origin healthy. Results computed
// under an older version (the start-up choice, the diagnosis event) are
// dropped.
//
// Time comes from the library clock (vrel_async/clock.h). Main thread only.
// The manager is created through create() (tests) or instance() (the app);
// its pending work keeps it alive until it ends.

#include "network/emergency_domains.h"
#include "network/service_domain_group.h"
#include "vrel_async/async_lock.h"
#include "vrel_async/cancel_token.h"
#include "vrel_async/clock.h"
#include "vrel_async/completion.h"

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

// The built-in origins and the emergency list location.
struct ServiceDomainOrigins {
    QString primaryApi;
    QString backupApi;
    QString primaryH5;
    QString backupH5;
    QString emergencyListUrl;

    // "api.origin", "api.backupOrigin", "web.origin", "web.backupOrigin" and
    // "domains.emergencyListUrl" of AppSettings.
    static ServiceDomainOrigins fromSettings();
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
    static inline const QString kConsentKey = QStringLiteral("is_agree_agreement");

    static constexpr std::chrono::milliseconds kProbePhaseLimit{1500};
    static constexpr std::chrono::milliseconds kRecheckPause{200};
    static constexpr std::chrono::milliseconds kEmergencyListCooldown{15000};
    static constexpr std::chrono::milliseconds kRecoveryPeriod{300000};
    // How much earlier than a full period a recovery check may come and still
    // probe: a repeating timer's tick may follow a late one by a little less
    // than the period.
    static constexpr std::chrono::milliseconds kRecoveryTolerance{5000};

    // What the diagnosis event asks before it is recorded: whether the wider
    // internet answers, with details for the event. Without one the
    // reachability counts as unconfirmed and no event is recorded.
    struct Reachability {
        bool reachable = false;
        Json details = Json::object();
    };
    using ReachabilityCheck = std::function<QCoro::Task<Reachability>()>;

    // The one manager of the process, on the origins of the settings.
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

    // ---- the steps, open to tests ----

    struct Health {
        std::optional<qint64> errorCode;
        std::optional<QString> errorMsg;
        bool healthy = false;
    };
    using Checks = std::shared_ptr<Json>; // a JSON array of health-check entries

    QCoro::Task<Health> _probeHealth(QString apiOrigin, std::optional<vrel::async::CancelToken> cancelToken = {});
    QCoro::Task<Health> _checkHealth(QString apiOrigin, Checks checks = {},
                                     std::optional<vrel::async::CancelToken> cancelToken = {});
    QCoro::Task<bool> _isHealthy(QString apiOrigin, Checks checks = {},
                                 std::optional<vrel::async::CancelToken> cancelToken = {});
    QCoro::Task<Health> _isCurrentServiceHealthy(Checks checks);
    QCoro::Task<> _setActiveDomainSet(QString set, std::optional<ServiceDomainGroup> emergencyGroup = std::nullopt);
    QCoro::Task<EmergencyListResult> _findCdnFallback();
    QCoro::Task<EmergencyListResult> _loadHealthyCdnGroup(qint64 epochMs);
    QCoro::Task<std::optional<ServiceDomainGroup>> _firstHealthyCdnGroup(std::vector<ServiceDomainGroup> groups,
                                                                         Checks checks);
    void _restorePersistedDomainSet();
    void _startPrimaryRecoveryTimer();

    static QString _appendHealthError(const QString &message, const std::optional<QString> &healthError);
    static QString _serviceLabel(const QString &set);
    QString _serviceLabelForApiBaseUrl(const QString &origin) const;

private:
    explicit ServiceDomainManager(ServiceDomainOrigins origins);

    static QString _errorTypeName(std::exception_ptr error);
    void _addManagedHost(const QString &origin);
    void _stopPrimaryRecoveryTimer();
    // A recovery check; `tolerance`: how much short of a full period since the
    // last probe still counts as a period (the timer's ticks).
    QCoro::Task<> _checkPrimaryRecovery(std::chrono::milliseconds tolerance);
    QCoro::Task<> _reportDomainSwitch(QString newApiBaseUrl, std::optional<qint64> errorCode, QString failedBaseUrl,
                                      QString message);
    QCoro::Task<> _showBlockedIfNetworkAvailable(Json record, qint64 version, qint64 startedMicros,
                                                 qint64 startedMonotonicMs);
    void _startReport(QString newApiBaseUrl, std::optional<qint64> errorCode, QString failedBaseUrl, QString message);
    void _startDiagnosisEvent(Json record, qint64 version, qint64 startedMicros, qint64 startedMonotonicMs);

    ServiceDomainOrigins _origins;
    vrel::async::AsyncLock _lock;
    qint64 _stateVersion = 0;
    std::shared_ptr<vrel::async::Completion<EmergencyListResult>> _emergencyListTask;
    QString _activeSet = kPrimary;
    std::optional<ServiceDomainGroup> _emergencyGroup;
    std::optional<qint64> _lastEmergencyListAttemptMs; // monotonic
    QSet<QString> _managedH5Hosts;
    std::optional<qint64> _lastRecoveryProbeMs; // monotonic
    std::shared_ptr<vrel::async::TimerHandle> _recoveryTimer;
    ReachabilityCheck _reachability;
};
