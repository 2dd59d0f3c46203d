#pragma once

#include "routes/route_definition.h"

// "/settings": the settings screen; its controller lives as long as the route.
RouteDefinition settingsRoute();
