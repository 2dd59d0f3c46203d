#include "pages/device_management/device_management_routes.h"

#include "pages/device_management/device_management_controller.h"

RouteDefinition deviceManagementRoute()
{
    RouteDefinition route;
    route.name = DeviceManagementRoutes::deviceManagement;
    route.page = QUrl(QStringLiteral("qrc:/Vrel/pages/device_management/DeviceManagementPage.qml"));
    route.binding = [](const RouteContext &context) {
        const QVariant arguments = context.arguments;
        context.registry.put<DeviceManagementController>(
            [arguments] { return new DeviceManagementController(arguments); });
    };
    route.pageProperties = [](const RouteContext &context) {
        return QVariantMap{{QStringLiteral("controller"),
                            QVariant::fromValue(context.registry.find<DeviceManagementController>())}};
    };
    return route;
}

RouteDefinition deviceManagement2Route()
{
    RouteDefinition route;
    route.name = DeviceManagementRoutes::deviceManagement2;
    route.page = QUrl(QStringLiteral("qrc:/Vrel/pages/device_management/DeviceManagementPage2.qml"));
    route.pageProperties = [](const RouteContext &context) {
        const QVariantMap arguments = context.arguments.toMap();
        return QVariantMap{
            {QStringLiteral("questionTitle"), arguments.value(QStringLiteral("title")).toString()},
            {QStringLiteral("questionContent"), arguments.value(QStringLiteral("content")).toString()}};
    };
    return route;
}
