#pragma once

// The routes "/routeSelection" and "/proRoute" of the line screens. Each
// binding registers the screen's controller with the navigation arguments; it
// lives while the screen is on the stack.

#include "routes/route_definition.h"

namespace RouteSelectionRoutes {
inline const QString routeSelection = QStringLiteral("/routeSelection");
inline const QString proRoute = QStringLiteral("/proRoute");
} // namespace RouteSelectionRoutes

RouteDefinition routeSelectionRoute();
RouteDefinition proRouteRoute();
