#pragma once

#include "routes/route_definition.h"

// "/refundApply": the refund form with its controller for as long as the
// route is on the stack; its argument is a RefundEligibility or nothing.
RouteDefinition refundApplyRoute();
