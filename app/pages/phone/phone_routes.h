#pragma once

// The phone screens' routes: "/bindPhone" {"isLogin", "isForce"} registers
// its controller lazily (made at its first lookup, with the arguments of the
// push that registered it); "/modifyPhone" makes its controller with the
// page. Both go with their route, so each push starts afresh.

#include "routes/route_definition.h"

RouteDefinition bindPhoneRoute();
RouteDefinition modifyPhoneRoute();
