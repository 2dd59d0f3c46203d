#pragma once

// Stand-ins of the seams (core/seams/) that several suites register for a
// scope with ScopedRegistration, and a registration of "none at the moment"
// that hides whatever the process has registered.

#include "core/dependency_registry.h"
#include "core/seams/login_entry.h"
#include "core/seams/platform.h"
#include "core/seams/service_domains.h"
#include "core/seams/usage_events.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

// The window's frames as a test draws them: work queued for the next frame
// waits until drawn().
struct HeldFrames final : FrameSchedule {
    std::vector<std::function<void()>> waiting;

    void afterNextFrame(std::function<void()> work) override { waiting.push_back(std::move(work)); }
    void drawn()
    {
        auto due = std::exchange(waiting, {});
        for (auto &work : due)
            work();
    }
};

// Every reported event, in order.
struct RecordingEvents final : EventReporter {
    struct Event {
        EventPair event;
        std::optional<nlohmann::ordered_json> params;
        bool immediate = false;
    };
    std::vector<Event> events;

    void report(const EventPair &event, std::optional<nlohmann::ordered_json> params, bool immediate) override
    {
        events.push_back({event, std::move(params), immediate});
    }

    QStringList names() const
    {
        QStringList out;
        for (const Event &e : events)
            out << e.event.first;
        return out;
    }

    // The parameters (as JSON text, empty when none) of each event of that
    // name, in order.
    QStringList paramsOf(const QString &name) const
    {
        QStringList out;
        for (const Event &e : events) {
            if (e.event.first == name)
                out << (e.params ? QString::fromStdString(e.params->dump()) : QString());
        }
        return out;
    }
};

// Every login asked for (its jumpFrom) and every one-key login set-up.
struct RecordingLogin final : LoginEntry {
    QStringList starts;
    int oneKeyInits = 0;

    void startLogin(const QString &jumpFrom) override { starts << jumpFrom; }
    void initOneKeyLoginSdk() override { ++oneKeyInits; }
};

// The service's origin for the API client, fixed; no diagnosis, no switch.
struct FixedOrigin final : ServiceDomains {
    QString origin;
    QString apiBaseUrl() const override { return origin; }
    QCoro::Task<bool> diagnoseAndSwitch(QString, QString, std::optional<qint64>, bool) override { co_return false; }
    QCoro::Task<> initialize() override { co_return; }
    QCoro::Task<> checkPrimaryRecovery() override { co_return; }
};

// An API origin that cannot be used: asking for it throws, as a malformed
// base address does.
struct UnusableOrigin final : ServiceDomains {
    QString apiBaseUrl() const override { throw std::invalid_argument("invalid service base URL: https://"); }
    QCoro::Task<bool> diagnoseAndSwitch(QString, QString, std::optional<qint64>, bool) override { co_return false; }
    QCoro::Task<> initialize() override { co_return; }
    QCoro::Task<> checkPrimaryRecovery() override { co_return; }
};

// Registered, but finding no implementation: callers take their fallback.
template<typename I>
ScopedRegistration<I> registerNone()
{
    return ScopedRegistration<I>(std::function<I *()>([]() -> I * { return nullptr; }));
}
