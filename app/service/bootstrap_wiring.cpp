/*
 * Installs every start-up hook, the API client's event reporter and the device report sources as
 * lambdas. Each lambda finds its target when it is called, not when it is installed, so parts
 * registered later are still reached.
 */
#include "service/bootstrap_wiring.h"

#include "event/event_sdk.h"
#include "network/api_hooks.h"
#include "pages/user/user_manager.h"
#include "routes/dependency_registry.h"
#include "track/track_common_event.h"
#include "utils/device_utils.h"
#include "utils/init_utils.h"

void BootstrapWiring::install()
{
    StartupHooks &hooks = InitUtils::hooks();
    hooks.restorePendingEvents = [] { return EventSdk::restorePendingEvents(); };
    hooks.registerUserManager = [] { UserManager::registerInstance(); };
    hooks.initEventSdk = [] { return EventSdk::init(); };
    hooks.preloadTrackDevice = [] { return TrackCommonEvent::preload(); };
    hooks.flushEvents = [] { return EventSdk::flushEvents(); };

    EventSdkHook events;
    // The name and description are wrapped into an EventPair and passed to the event SDK together
    // with the optional parameters.
    events.report = [](QString name, QString description, std::optional<nlohmann::ordered_json> params) {
        EventSdk::report(EventPair{std::move(name), std::move(description)}, std::move(params));
    };
    ApiHooks::install(std::move(events));

    // The report maps' user and proxy mode come from the user state store (the
    // selected line is the line catalogue's to add).
    DeviceReportSources reports;
    // Gives nullopt when no UserManager is registered or its user info has no uid. The registry is
    // asked on every call, so the uid follows sign-in and sign-out.
    reports.currentUid = []() -> std::optional<QString> {
        auto *user = DependencyRegistry::instance().find<UserManager>();
        if (user == nullptr || !user->userInfo().uid)
            return std::nullopt;
        return user->userInfo().uid;
    };
    // Gives nullopt only when no UserManager is registered; otherwise it gives its selectModel
    // value.
    reports.boostMode = []() -> std::optional<qint64> {
        auto *user = DependencyRegistry::instance().find<UserManager>();
        return user == nullptr ? std::nullopt : std::optional<qint64>(user->selectModel());
    };
    DeviceUtils::setReportSources(std::move(reports));
}
