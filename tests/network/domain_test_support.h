#pragma once

// The service-domain tests: three fake origins (primary, backup, an emergency
// one) and the emergency list on loopback, a store in memory with consent
// given, a manual clock, captured log lines and usage events, and a manager
// of its own on those origins. Everything installed is put back at the end.
// ServiceDomainManagerTestAccess drives the manager's own steps.

#include "api_test_support.h"
#include "fakes/fake_domains.h"
#include "network/service_domain_access.h"
#include "network/service_domain_manager.h"
#include "utils/agreement_key.h"
#include "vrel_async/completion.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

using namespace std::chrono_literals;
using vrel::async::Completion;

class ServiceDomainManagerTestAccess {
public:
    static QCoro::Task<> setActiveDomainSet(ServiceDomainManager &manager, QString set,
                                            std::optional<ServiceDomainGroup> emergencyGroup = std::nullopt)
    {
        return manager._setActiveDomainSet(std::move(set), std::move(emergencyGroup));
    }
    static void restorePersistedDomainSet(ServiceDomainManager &manager) { manager._restorePersistedDomainSet(); }
    static QString serviceLabel(const QString &set) { return ServiceDomainManager::_serviceLabel(set); }
    static QString appendHealthError(const QString &message, const std::optional<QString> &healthError)
    {
        return ServiceDomainManager::_appendHealthError(message, healthError);
    }
};

// Usage events that reach the registry's EventReporter.
struct EventCapture final : EventReporter {
    struct Event {
        QString name;
        QString description;
        std::optional<Json> params;
    };
    std::vector<Event> events;

    void report(const EventPair &event, std::optional<Json> params, bool) override
    {
        events.push_back({event.first, event.second, std::move(params)});
    }
};

class DomainTest : public ::testing::Test {
protected:
    static inline const QString kPrimaryH5 = QStringLiteral("https://h5.primary.test");
    static inline const QString kBackupH5 = QStringLiteral("https://h5.backup.test");
    static inline const QString kEmergencyH5 = QStringLiteral("https://h5.emergency.test");

    void SetUp() override
    {
        ASSERT_TRUE(primary.start());
        ASSERT_TRUE(backup.start());
        ASSERT_TRUE(emergency.start());
        ASSERT_TRUE(list.start());
        setConsent(true);
        manager = newManager();
    }

    ServiceDomainOrigins origins() const
    {
        return {primary.origin(), backup.origin(), kPrimaryH5, kBackupH5, list.url()};
    }

    std::shared_ptr<ServiceDomainManager> newManager()
    {
        auto created = ServiceDomainManager::create(origins());
        created->setReachabilityCheck(reachability);
        return created;
    }

    static void setConsent(bool given) { runSync(SPUtils::setBool(kAgreementKey, given)); }
    static QString stored(const QString &key) { return SPUtils::getString(key); }
    static void store(const QString &key, const QString &value) { runSync(SPUtils::setString(key, value)); }

    static QCoro::Task<ServiceDomainManager::Reachability> reachabilityAnswer(bool reachable)
    {
        co_return ServiceDomainManager::Reachability{reachable, Json{{"probe", "fake"}}};
    }

    // The emergency list with the emergency origin as its one group.
    void listTheEmergencyOrigin() { list.setText(FakeEmergencyList::listOf({{emergency.origin(), kEmergencyH5}})); }

    // Waits for the count-th log line that starts with `prefix`, then moves
    // the clock on by `by` (a pause the manager is waiting out).
    void advanceAfter(const QString &prefix, int count, std::chrono::milliseconds by)
    {
        ASSERT_TRUE(waitUntil([&] { return log.count(prefix) >= count; })) << prefix.toStdString();
        clock.advance(by);
    }

    static QString failedProbe(const QString &label)
    {
        return QStringLiteral("[ServiceDomain][") + label + QStringLiteral("] 健康检查失败");
    }

    // Activates `set` on the fixture's manager.
    void activate(const QString &set, std::optional<ServiceDomainGroup> emergencyGroup = std::nullopt)
    {
        runSync(ServiceDomainManagerTestAccess::setActiveDomainSet(*manager, set, std::move(emergencyGroup)));
    }

    // A manager's start-up choice or diagnosis may be waiting for the 200 ms
    // re-check of an unhealthy active origin labelled `label`.
    void passRecheckPause(const QString &label, int failedProbesBefore = 0)
    {
        advanceAfter(failedProbe(label), failedProbesBefore + 1, ServiceDomainManager::kRecheckPause);
    }

    LogCapture log;
    ScopedMemoryStore memoryStore;
    ScopedFixedIdentity identity;
    vrel::async::ManualClock clock;
    vrel::async::ScopedClock useClock{clock};
    EventCapture events;
    ScopedRegistration<EventReporter> eventHook{&events};
    ScopedRegistration<UserSession> noUser = registerNone<UserSession>();
    FakeOrigin primary{QStringLiteral("primary")};
    FakeOrigin backup{QStringLiteral("backup")};
    FakeOrigin emergency{QStringLiteral("emergency")};
    FakeEmergencyList list;
    int reachabilityChecks = 0;
    bool internetReachable = true;
    ServiceDomainManager::ReachabilityCheck reachability = [this] {
        ++reachabilityChecks;
        return reachabilityAnswer(internetReachable);
    };
    std::shared_ptr<ServiceDomainManager> manager;
};
