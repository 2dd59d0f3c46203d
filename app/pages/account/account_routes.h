#pragma once

// The account routes: "/account" (the controller lives while the page is on
// the stack) and "/accountDelete" (its actions object belongs to the page).

#include "routes/route_definition.h"

RouteDefinition accountRoute();
RouteDefinition accountDeleteRoute();
