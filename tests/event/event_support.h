#pragma once

// Helpers of the usage-event tests: a manual clock and the packages' log
// bound to the test, fresh tracker and event-gate states, and a fixed
// device-information provider.
// Everything installed here is put back when it goes out of scope.

#include "core/dependency_registry.h"
#include "core/seams/service_domains.h"
#include "event/event_sdk.h"
#include "my_event_tracker/my_device_info_provider.h"
#include "my_event_tracker/my_event_tracker.h"
#include "my_http_client/my_log.h"
#include "support/event_sdk_test_access.h"
#include "utils/utils_support.h"
#include "vrel_async/clock.h"

#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

using Json = nlohmann::ordered_json;

// A manual clock, installed for the library and the packages alike.
class ManualTime {
public:
    ManualTime() : _scoped(_clock) {}
    ManualTime(const ManualTime &) = delete;
    ManualTime &operator=(const ManualTime &) = delete;

    vrel::async::ManualClock &clock() { return _clock; }
    void advance(std::chrono::milliseconds by) { _clock.advance(by); }

private:
    vrel::async::ManualClock _clock;
    vrel::async::ScopedClock _scoped;
};

// The packages' error lines.
struct MyLogCapture {
    QStringList lines;
    MYLog::Sink previous;

    MyLogCapture()
    {
        previous = MYLog::setSink([this](const QString &line) { lines.append(line); });
    }
    ~MyLogCapture() { MYLog::setSink(std::move(previous)); }

    int count(const QString &part) const
    {
        int n = 0;
        for (const QString &line : lines)
            n += line.contains(part) ? 1 : 0;
        return n;
    }
};

class ScopedTracker {
public:
    ScopedTracker() : _previous(MyEventTracker::use(nullptr)) {}
    ~ScopedTracker() { MyEventTracker::use(std::move(_previous)); }

private:
    std::shared_ptr<MyEventTracker::State> _previous;
};

class ScopedEventSdk {
public:
    explicit ScopedEventSdk(std::shared_ptr<EventSdk::State> state = std::make_shared<EventSdk::State>())
        : _state(state), _previous(EventSdk::use(std::move(state)))
    {
    }
    ~ScopedEventSdk() { EventSdk::use(std::move(_previous)); }
    EventSdk::State *operator->() const { return _state.get(); }

private:
    std::shared_ptr<EventSdk::State> _state;
    std::shared_ptr<EventSdk::State> _previous;
};

// The service's origins as the event gate sees them: the active origin, and
// the diagnoses asked for (answered with `switches`).
struct TestOrigins final : ServiceDomains {
    struct Diagnosis {
        QString message;
        QString base;
        std::optional<qint64> errorCode;
        bool canShowBlocked = true;
    };

    explicit TestOrigins(std::function<QString()> origin) : origin(std::move(origin)) {}

    std::function<QString()> origin;
    bool switches = false;
    std::vector<Diagnosis> diagnoses;

    QString apiBaseUrl() const override { return origin(); }
    QCoro::Task<bool> diagnoseAndSwitch(QString message, QString base, std::optional<qint64> errorCode,
                                        bool canShowBlocked) override
    {
        diagnoses.push_back({message, base, errorCode, canShowBlocked});
        co_return switches;
    }
    QCoro::Task<> initialize() override { co_return; }
    QCoro::Task<> checkPrimaryRecovery() override { co_return; }
};

// Device information with fixed values.
class FixedDeviceInfo : public MyDeviceInfoProvider {
public:
    QCoro::Task<std::optional<Json>> getDeviceInfo() override
    {
        co_return Json{{"os", 4}, {"deviceId", "device-1"}, {"net", 1}, {"loginType", 0}};
    }
};

// A tracker configuration against `origin` with the application's retry
// predicate and a hook that never switches.
inline TrackerConfig trackerConfig(const QString &folder, const QString &origin)
{
    TrackerConfig config;
    config.urlProvider = [origin] { return origin + QStringLiteral("/s/v1/event/log"); };
    config.retryPredicate = &EventSdkTestAccess::isRetryableDomainFailure;
    config.retryHook = [](QString, qint64) -> QCoro::Task<bool> { co_return false; };
    config.appVersion = QStringLiteral("1.12.1");
    config.appVersionCode = 201;
    config.appName = QStringLiteral("VrelPellora");
    config.storageFolder = folder;
    return config;
}
