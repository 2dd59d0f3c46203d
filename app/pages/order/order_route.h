#pragma once

#include "routes/route_definition.h"

#include <QString>

// "/order": the order history with its controller for as long as the route is
// on the stack.
RouteDefinition orderRoute();
