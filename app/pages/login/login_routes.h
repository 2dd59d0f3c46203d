#pragma once

// The login screens' routes: "/preLogin" {"jumpFrom", "stay"} and "/login"
// {"jumpFrom"}. Each push registers a new controller that lives while its
// page is on the stack.

#include "routes/route_definition.h"

RouteDefinition preLoginRoute();
RouteDefinition loginRoute();
