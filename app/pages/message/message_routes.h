#pragma once

// The routes of the message center: "/messageCenter" and "/messageDetail".
// Each push registers a new controller that lives while its page is on the
// stack; the detail's argument is the opened MessageState::Item.

#include "routes/route_definition.h"
#include "routes/route_names.h"

namespace MessageRoutes {
inline const QString messageCenter = RouteNames::messageCenter;
inline const QString messageDetail = RouteNames::messageDetail;
} // namespace MessageRoutes

RouteDefinition messageCenterRoute();
RouteDefinition messageDetailRoute();
