#pragma once

// membershipLookups(registry): what the membership store's services ask of
// `registry` at each use: the store's controller while one is open (a
// controller that exists and is not closed; none is made for this), the
// user store and the help page.

#include "core/dependency_registry.h"
#include "features_shared/membership/membership_services.h"

MembershipServices::Lookups membershipLookups(DependencyRegistry &registry);
