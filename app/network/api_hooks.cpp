/*
 * Keeps one process-wide hook of each kind in a function-local static per hook type. The getters
 * return references to that slot, and install() swaps a new hook in and returns the one it
 * replaced.
 */
#include "network/api_hooks.h"

#include <utility>

namespace {

template<typename Hook>
Hook &slot()
{
    // Created on first use and empty until installed; a reference from a getter points at the slot
    // itself, so it sees later installs.
    static Hook hook;
    return hook;
}

template<typename Hook>
Hook swapIn(Hook hook)
{
    // The old hook is moved out before the new one goes in, so the caller gets it back and can
    // restore it by installing the returned value.
    Hook previous = std::move(slot<Hook>());
    slot<Hook>() = std::move(hook);
    return previous;
}

} // namespace

const UserManagerHook &ApiHooks::userManager()
{
    return slot<UserManagerHook>();
}

const ServiceDomainHook &ApiHooks::serviceDomain()
{
    return slot<ServiceDomainHook>();
}

const HomeControllerHook &ApiHooks::homeController()
{
    return slot<HomeControllerHook>();
}

const CommonDialogHook &ApiHooks::commonDialog()
{
    return slot<CommonDialogHook>();
}

const EventSdkHook &ApiHooks::eventSdk()
{
    return slot<EventSdkHook>();
}

const LoginManagerHook &ApiHooks::loginManager()
{
    return slot<LoginManagerHook>();
}

UserManagerHook ApiHooks::install(UserManagerHook hook)
{
    return swapIn(std::move(hook));
}

ServiceDomainHook ApiHooks::install(ServiceDomainHook hook)
{
    return swapIn(std::move(hook));
}

HomeControllerHook ApiHooks::install(HomeControllerHook hook)
{
    return swapIn(std::move(hook));
}

CommonDialogHook ApiHooks::install(CommonDialogHook hook)
{
    return swapIn(std::move(hook));
}

EventSdkHook ApiHooks::install(EventSdkHook hook)
{
    return swapIn(std::move(hook));
}

LoginManagerHook ApiHooks::install(LoginManagerHook hook)
{
    return swapIn(std::move(hook));
}
