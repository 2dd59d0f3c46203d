#pragma once

// Usage events as the parts that report them use them.
//  - EventReporter: reports one event (`immediate`: sent at once rather than
//    with the next batch). None: the event is not reported. reportEvent()
//    does both.
//  - EventQueue: the event gate's part of the start-up: the events queued
//    before consent brought back, reporting started after consent, the queue
//    flushed. None: none of them runs.
//  - DeviceTracking: the device information that goes with every event,
//    loaded ahead (`force`: loaded again). None: not loaded ahead.

#include "core/dependency_registry.h"
#include "core/event_const.h"

#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <optional>

class EventReporter {
public:
    virtual ~EventReporter() = default;
    virtual void report(const EventPair &event, std::optional<nlohmann::ordered_json> params, bool immediate) = 0;
};

inline void reportEvent(const EventPair &event, std::optional<nlohmann::ordered_json> params = std::nullopt,
                        bool immediate = false)
{
    if (EventReporter *events = DependencyRegistry::instance().find<EventReporter>())
        events->report(event, std::move(params), immediate);
}

// The params of a dialog's click: which way it went.
inline nlohmann::ordered_json eventAction(const char *value)
{
    return nlohmann::ordered_json{{"action", value}};
}

class EventQueue {
public:
    virtual ~EventQueue() = default;
    virtual QCoro::Task<> restorePendingEvents() = 0;
    virtual QCoro::Task<> initEventSdk() = 0;
    virtual QCoro::Task<> flushEvents() = 0;
};

class DeviceTracking {
public:
    virtual ~DeviceTracking() = default;
    virtual QCoro::Task<> preload(bool force) = 0;
};
