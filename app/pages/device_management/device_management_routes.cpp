/*
 * Builds the two device management routes. The first hands its arguments to a
 * DeviceManagementController made through controllerRoute. The second has no controller and maps
 * the title and content arguments straight to page properties.
 */
#include "pages/device_management/device_management_routes.h"

#include "pages/device_management/device_management_controller.h"
#include "routes/controller_route.h"
#include "routes/route_names.h"

RouteDefinition deviceManagementRoute()
{
    return controllerRoute<DeviceManagementController>(
        RouteNames::deviceManagement, QStringLiteral("qrc:/Vrel/pages/device_management/DeviceManagementPage.qml"));
}

RouteDefinition deviceManagement2Route()
{
    RouteDefinition route;
    route.name = RouteNames::deviceManagement2;
    route.page = QUrl(QStringLiteral("qrc:/Vrel/pages/device_management/DeviceManagementPage2.qml"));
    route.pageProperties = [](const RouteContext &context) {
        // Arguments that are not a map, or that miss a key, give empty strings here.
        const QVariantMap arguments = context.arguments.toMap();
        return QVariantMap{{QStringLiteral("questionTitle"), arguments.value(QStringLiteral("title")).toString()},
                           {QStringLiteral("questionContent"), arguments.value(QStringLiteral("content")).toString()}};
    };
    return route;
}
