#pragma once

// The routes of the message center: "/messageCenter" and "/messageDetail".
// Each push registers a new controller that lives while its page is on the
// stack; the detail's argument is the opened MessageState::Item.
// "/feedbackDetail" shows a fixed sample of a feedback with its reply
// (feedbackDetailSample()); it has no controller and nothing opens it.

#include "routes/route_definition.h"
#include "routes/route_names.h"

namespace MessageRoutes {
inline const QString messageCenter = RouteNames::messageCenter;
inline const QString messageDetail = RouteNames::messageDetail;
inline const QString feedbackDetail = RouteNames::feedbackDetail;
} // namespace MessageRoutes

RouteDefinition messageCenterRoute();
RouteDefinition messageDetailRoute();
RouteDefinition feedbackDetailRoute();

// The sample the feedback detail page shows.
QVariantMap feedbackDetailSample();
