#pragma once

// The routes of the message center: "/messageCenter" and "/messageDetail".
// Each push registers a new controller that lives while its page is on the
// stack; the detail's argument is the opened MessageState::Item.
// "/feedbackDetail" shows a fixed sample of a feedback with its reply
// (feedbackDetailSample()); it has no controller and nothing opens it.

#include "routes/route_definition.h"

RouteDefinition messageCenterRoute();
RouteDefinition messageDetailRoute();
RouteDefinition feedbackDetailRoute();

// The sample the feedback detail page shows.
QVariantMap feedbackDetailSample();
