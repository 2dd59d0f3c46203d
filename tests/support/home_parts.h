#pragma once

// The home screen's parts as the "/main" binding finds them in the registry,
// over the given boost session.

#include "core/dependency_registry.h"
#include "pages/home/home_controller.h"
#include "vpn/boost_session.h"

inline HomeController::Parts homeParts(BoostSession &session)
{
    ScopedRegistration<BoostSession> boost{&session};
    return *HomeController::Parts::fromRegistry(DependencyRegistry::instance());
}

// The same with `init` as the bootstrap of the home's start-up, as the
// composition root hands its one InitSerVice.
inline HomeController::Parts homeParts(BoostSession &session, ServiceInit *init)
{
    HomeController::Parts parts = homeParts(session);
    parts.bootstrap.init = init;
    return parts;
}
