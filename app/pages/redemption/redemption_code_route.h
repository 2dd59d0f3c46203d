#pragma once

#include "routes/route_definition.h"

// "/redemptionCode": the redemption screen with its controller for as long as
// the route is on the stack.
RouteDefinition redemptionCodeRoute();
