#pragma once

// The routes of device management: "/deviceManagement" (an optional map
// whose "initInfo" is a refused login's payload; the controller lives while
// the page is on the stack) and "/deviceManagement2" ({title, content}: one
// FAQ answer; a missing value shows as an empty text).

#include "routes/route_definition.h"

RouteDefinition deviceManagementRoute();
RouteDefinition deviceManagement2Route();
