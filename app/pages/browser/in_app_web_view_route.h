#pragma once

// The route of the in-app web page, "/webView": each push registers a new
// InAppWebViewController for the route's arguments.

#include "routes/route_definition.h"

RouteDefinition inAppWebViewRoute();
