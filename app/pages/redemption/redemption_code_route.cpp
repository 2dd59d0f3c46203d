/*
 * Binds the redemption route name to its QML page, with RedemptionCodeController built through
 * controllerRoute.
 */
#include "pages/redemption/redemption_code_route.h"

#include "pages/redemption/redemption_code_controller.h"
#include "routes/controller_route.h"
#include "routes/route_names.h"

RouteDefinition redemptionCodeRoute()
{
    return controllerRoute<RedemptionCodeController>(
        RouteNames::redemptionCode, QStringLiteral("qrc:/Vrel/pages/redemption/RedemptionCodePage.qml"));
}
