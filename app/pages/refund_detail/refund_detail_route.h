#pragma once

#include "routes/route_definition.h"

// "/refundDetail": one refund request with its controller for as long as the
// route is on the stack, made from the route's argument (a RefundDetailModel
// or a request's id) with the refund API of the registry's membership
// services and the registry's usage events.
RouteDefinition refundDetailRoute();
