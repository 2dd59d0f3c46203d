#pragma once

// The feedback form's route "/helpAndFeedback": no arguments, no result; each
// push registers a new FeedbackController that lives while its page is on the
// stack.

#include "routes/route_definition.h"
#include "routes/route_names.h"

RouteDefinition feedbackRoute();
