#pragma once

#include "routes/route_definition.h"

// "/networkPathDiagnosis": the network path diagnosis with its controller for
// as long as the route is on the stack; leaving it closes the controller.
RouteDefinition networkPathDiagnosisRoute();
