/*
 * Builds the request inspector's two route definitions, each pairing a route name and a QML page
 * with the controller type that controllerRoute attaches to it.
 */
#include "pages/ketra/ketra_screens_route.h"

#include "features_shared/ketra/ketra_ui_helper.h"
#include "pages/ketra/ketra_details_controller.h"
#include "pages/ketra/ketra_list_controller.h"
#include "routes/controller_route.h"
#include "routes/route_names.h"

RouteDefinition ketraListRoute()
{
    RouteDefinition route = controllerRoute<KetraListController>(RouteNames::ketraList,
                                                                 QStringLiteral("qrc:/Vrel/pages/ketra/KetraPage.qml"));
    // The inspector comes in faster than the table's pages.
    route.duration = std::chrono::milliseconds(300);
    return route;
}

RouteDefinition apiDetailsRoute()
{
    // No duration is set here, so the details page keeps whatever controllerRoute gives it.
    return controllerRoute<KetraDetailsController>(RouteNames::apiDetails,
                                                   QStringLiteral("qrc:/Vrel/pages/ketra/ApiDetailsPage.qml"));
}
