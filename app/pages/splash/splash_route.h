#pragma once

// The route "/" of the splash screen. Its binding registers the screen's
// SplashController, which lives while the splash is on the stack.

#include "routes/route_definition.h"

RouteDefinition splashRoute();
