#pragma once

#include "routes/route_definition.h"

// "/netCheck": the client network check. No screen of the client opens it.
RouteDefinition netCheckRoute();
