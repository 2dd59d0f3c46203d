#pragma once

#include "routes/route_definition.h"

#include <QString>

// The request inspector's list screen ("/KetraPage", KetraUiHelper opens it,
// pushed with a 300 ms transition) and the detail screen of one record ("/ApiDetailsPage", pushed by the list
// with the record as its argument), each with its controller for as long as
// the route is on the stack.
RouteDefinition ketraListRoute();
RouteDefinition apiDetailsRoute();
