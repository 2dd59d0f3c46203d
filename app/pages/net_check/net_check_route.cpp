/*
 * Defines the "/netCheck" route, pairing ManualNetworkCheckController with its QML page through
 * controllerRoute.
 */
#include "pages/net_check/net_check_route.h"

#include "pages/net_check/manual_network_check_controller.h"
#include "routes/controller_route.h"
#include "routes/route_names.h"

RouteDefinition netCheckRoute()
{
    return controllerRoute<ManualNetworkCheckController>(
        RouteNames::netCheck, QStringLiteral("qrc:/Vrel/pages/net_check/ManualNetworkCheckPage.qml"));
}
