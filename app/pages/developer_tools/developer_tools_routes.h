#pragma once

#include "routes/route_definition.h"

// "/test": the hidden debug page with its controller while the route is on
// the stack.
RouteDefinition developerToolsRoute();
// "/xrayPage": the proxy-core configuration editor (argument: a map whose
// `xrayJson` is read); it closes with {xrayJson, xrayTunnel} or an empty map.
RouteDefinition xrayTestRoute();
// "/winPage": the proxy test page.
RouteDefinition testWinProxyRoute();
