#include "service/bootstrap_wiring.h"

#include "event/event_sdk.h"
#include "network/api_hooks.h"
#include "pages/user/user_manager.h"
#include "track/track_common_event.h"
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
    events.report = [](QString name, QString description, std::optional<nlohmann::ordered_json> params) {
        EventSdk::report(EventPair{std::move(name), std::move(description)}, std::move(params));
    };
    ApiHooks::install(std::move(events));
}
