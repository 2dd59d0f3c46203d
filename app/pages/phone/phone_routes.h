#pragma once

// The phone screens' routes: "/bindPhone" {"isLogin", "isForce"} registers
// its controller lazily (made anew at the next lookup after removal);
// "/modifyPhone" makes its controller with the page. Both live while their
// page is on the stack.

#include "routes/route_definition.h"

RouteDefinition bindPhoneRoute();
RouteDefinition modifyPhoneRoute();
