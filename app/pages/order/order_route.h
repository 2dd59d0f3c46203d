#pragma once

#include "routes/route_definition.h"
#include "routes/route_names.h"

#include <QString>

// "/order": the order history with its controller for as long as the route is
// on the stack.
namespace OrderRoutes {
inline const QString order = RouteNames::order;
} // namespace OrderRoutes

RouteDefinition orderRoute();
