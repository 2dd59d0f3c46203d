/*
 * Returns the rate chart route definition, tying the controller type to its QML page under the
 * rate chart route name.
 */
#include "pages/rate_limit_chart/rate_limit_chart_route.h"

#include "pages/rate_limit_chart/rate_limit_chart_controller.h"
#include "routes/controller_route.h"
#include "routes/route_names.h"

RouteDefinition rateLimitChartRoute()
{
    return controllerRoute<RateLimitChartController>(
        RouteNames::rateLimitChart, QStringLiteral("qrc:/Vrel/pages/rate_limit_chart/RateLimitChartPage.qml"));
}
