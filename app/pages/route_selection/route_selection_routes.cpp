/*
 * Builds the route definitions for the route selection and pro route screens. Each one pairs a
 * RouteNames entry with its controller type and its QML page through controllerRoute.
 */
#include "pages/route_selection/route_selection_routes.h"

#include "pages/route_selection/route_selection_controller.h"
#include "routes/controller_route.h"
#include "routes/route_names.h"

RouteDefinition routeSelectionRoute()
{
    return controllerRoute<RouteSelectionController>(
        RouteNames::routeSelection, QStringLiteral("qrc:/Vrel/pages/route_selection/RouteSelectionPage.qml"));
}

RouteDefinition proRouteRoute()
{
    return controllerRoute<ProRouteController>(RouteNames::proRoute,
                                               QStringLiteral("qrc:/Vrel/pages/route_selection/ProRoutePage.qml"));
}
