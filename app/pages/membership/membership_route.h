#pragma once

// The route "/membership": the store as a pushed page. It shows the
// registered store controller; when none is registered it registers one for
// its own stack entry. When the page is the one that brings the controller
// into being, the controller serves the pushed page from the route's
// arguments and goes again when the page is removed.

#include "routes/route_definition.h"

RouteDefinition membershipRoute();
