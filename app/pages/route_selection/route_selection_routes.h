#pragma once

// The routes "/routeSelection" and "/proRoute" of the line screens. Each
// binding registers the screen's controller with the navigation arguments; it
// lives while the screen is on the stack.

#include "routes/route_definition.h"

RouteDefinition routeSelectionRoute();
RouteDefinition proRouteRoute();
