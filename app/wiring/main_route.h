#pragma once

// The route "/main" of the main tab shell. It has no page transition; its
// binding registers MainController at once, so the controller lives as long
// as "/main" stays at the bottom of the stack (as long as the window).

#include "routes/route_definition.h"

RouteDefinition mainRoute();
