#include "pages/rate_limit_chart/rate_limit_chart_route.h"

#include "pages/rate_limit_chart/rate_limit_chart_controller.h"
#include "routes/controller_route.h"

RouteDefinition rateLimitChartRoute()
{
    return controllerRoute<RateLimitChartController>(
        RateLimitChartController::kRoute, QStringLiteral("qrc:/Vrel/pages/rate_limit_chart/RateLimitChartPage.qml"));
}
