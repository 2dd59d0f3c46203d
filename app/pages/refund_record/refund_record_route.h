#pragma once

#include "routes/route_definition.h"

// "/refundRecord": the refund records with their controller for as long as
// the route is on the stack, made with the refund API of the registry's
// membership services and the registry's usage events.
RouteDefinition refundRecordRoute();
