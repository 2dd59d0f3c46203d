/*
 * Builds the lookups the membership services call at each use, so each one resolves against the
 * registry at that moment rather than when it is built.
 */
#include "wiring/membership_lookups.h"

#include "features_shared/user/user_manager.h"
#include "pages/membership/membership_controller.h"

MembershipServices::Lookups membershipLookups(DependencyRegistry &registry)
{
    DependencyRegistry *from = &registry;
    MembershipServices::Lookups finds;
    // isCreated is checked first so that this lookup never makes a controller. A controller that
    // exists but is no longer alive also yields null.
    finds.openStore = Lookup<OpenStore>([from]() -> OpenStore * {
        if (!from->isCreated<MembershipController>())
            return nullptr;
        MembershipController *controller = from->find<MembershipController>();
        return controller != nullptr && controller->isAlive() ? controller : nullptr;
    });
    finds.users = Lookup<UserManager>::in(registry);
    finds.support = Lookup<SupportPages>::in(registry);
    return finds;
}
