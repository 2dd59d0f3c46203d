/*
 * Holds the process-wide set of callables the shell uses to reach services: defaults wires each
 * one to its singleton, current builds that set lazily once, and install swaps in a replacement
 * and hands back the previous set so a caller can restore it.
 */
#include "pages/main/shell_hooks.h"

#include "event/event_sdk.h"
#include "network/service_domain_manager.h"
#include "service/init_service.h"
#include "track/track_common_event.h"
#include "utils/jump/jump_utils.h"

ShellHooks ShellHooks::defaults()
{
    ShellHooks hooks;
    hooks.reportEvent = [](const Event &event, std::optional<Json> params, bool immediate) {
        // A false immediate is passed on as no value rather than as false.
        EventSdk::report(event, std::move(params), immediate ? std::optional<bool>(true) : std::nullopt);
    };
    hooks.getStartupConfig = [](vrel::async::CancelToken token) {
        return InitSerVice::instance().getStartupConfig(std::move(token));
    };
    hooks.isNotReviewing = [] { return InitSerVice::instance().isNotReviewing(); };
    hooks.preloadTrackDevice = [] { return TrackCommonEvent::preload(true); };
    hooks.jumpToWechatService = [] { return JumpUtils::instance().jumpToWechatService(); };
    hooks.jumpToHelp = [] { return JumpUtils::instance().jumpToHelp(); };
    hooks.hasCachedInitInfo = [] { return InitSerVice::instance().cachedInitInfo().has_value(); };
    hooks.updateUserInfo = [] { return InitSerVice::instance().updateUserInfo(); };
    hooks.h5BaseUrl = [] { return ServiceDomainManager::instance().h5BaseUrl(); };
    hooks.checkPrimaryRecovery = [] { return ServiceDomainManager::instance().checkPrimaryRecovery(); };
    return hooks;
}

ShellHooks &ShellHooks::current()
{
    static ShellHooks hooks = defaults();
    return hooks;
}

ShellHooks ShellHooks::install(ShellHooks hooks)
{
    // The old set is moved out before the new one is stored, and returned to the caller.
    ShellHooks previous = std::move(current());
    current() = std::move(hooks);
    return previous;
}

void ShellHooks::report(const Event &event, std::optional<Json> params, bool immediate)
{
    const auto &reportEvent = current().reportEvent;
    // An empty hook makes reporting a no-op.
    if (reportEvent)
        reportEvent(event, std::move(params), immediate);
}
