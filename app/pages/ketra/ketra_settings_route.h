#pragma once

#include "routes/route_definition.h"

#include <QString>

// "/SettingsPage": the request inspector's settings screen with its
// controller for as long as the route is on the stack. The inspector's list
// screen opens it.
RouteDefinition ketraSettingsRoute();
