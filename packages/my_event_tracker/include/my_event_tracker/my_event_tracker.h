#pragma once

// MyEventTracker: the package's facade, one per process.
//  - preInit(config): makes a new core with the configuration and opens its
//    store; events tracked from then on are stored but not uploaded;
//  - init(provider): starts the core's uploads (only after preInit);
//  - trackEvent: stores the event before returning and throws when it could
//    not be stored; flushEvents uploads one batch now;
//  - setUserInfo/clearUserInfo: the user sent with every upload (an upload
//    without a user fails and keeps its batch for later).
//
// The facade holds its core in a replaceable state (use()), so that tests
// can start from a fresh tracker.

#include "my_event_tracker/event_tracker_impl.h"
#include "my_event_tracker/my_device_info_provider.h"
#include "my_event_tracker/tracker_config.h"

#include <QCoroTask>

#include <memory>
#include <optional>

class MyEventTracker {
public:
    using Json = nlohmann::ordered_json;

    struct State {
        std::shared_ptr<EventTrackerImpl> _impl;
        bool preInitialized = false;
    };

    static QCoro::Task<> preInit(TrackerConfig config);
    static QCoro::Task<> init(std::shared_ptr<MyDeviceInfoProvider> provider);
    static void trackEvent(const QString &eventName, std::optional<QString> eventDesc = std::nullopt,
                           std::optional<bool> isImmediateReport = std::nullopt,
                           std::optional<Json> params = std::nullopt);
    static QCoro::Task<> flushEvents();
    static void setUserInfo(Json userInfo);
    static void clearUserInfo();

    static bool isPreInitialized() { return state()->preInitialized; }
    static std::shared_ptr<EventTrackerImpl> impl() { return state()->_impl; }

    static std::shared_ptr<State> state();
    // Installs `state` (null: a fresh one); gives the previous one.
    static std::shared_ptr<State> use(std::shared_ptr<State> state);
};
