#include "pages/net_check/net_check_route.h"

#include "pages/net_check/manual_network_check_controller.h"
#include "routes/controller_route.h"

RouteDefinition netCheckRoute()
{
    return controllerRoute<ManualNetworkCheckController>(
        ManualNetworkCheckController::kRoute, QStringLiteral("qrc:/Vrel/pages/net_check/ManualNetworkCheckPage.qml"));
}
