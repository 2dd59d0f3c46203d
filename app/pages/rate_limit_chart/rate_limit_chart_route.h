#pragma once

#include "routes/route_definition.h"

// "/rateLimitChart": the developer rate chart with its controller for as long
// as the route is on the stack; leaving it discards every result.
RouteDefinition rateLimitChartRoute();
