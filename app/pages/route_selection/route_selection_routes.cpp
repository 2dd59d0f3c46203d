#include "pages/route_selection/route_selection_routes.h"

#include "pages/route_selection/route_selection_controller.h"

RouteDefinition routeSelectionRoute()
{
    RouteDefinition route;
    route.name = RouteSelectionRoutes::routeSelection;
    route.page = QUrl(QStringLiteral("qrc:/Vrel/pages/route_selection/RouteSelectionPage.qml"));
    route.binding = [](const RouteContext &context) {
        const QVariant arguments = context.arguments;
        context.registry.put<RouteSelectionController>([arguments] { return new RouteSelectionController(arguments); });
    };
    route.pageProperties = [](const RouteContext &context) {
        return QVariantMap{
            {QStringLiteral("controller"), QVariant::fromValue(context.registry.find<RouteSelectionController>())}};
    };
    return route;
}

RouteDefinition proRouteRoute()
{
    RouteDefinition route;
    route.name = RouteSelectionRoutes::proRoute;
    route.page = QUrl(QStringLiteral("qrc:/Vrel/pages/route_selection/ProRoutePage.qml"));
    route.binding = [](const RouteContext &context) {
        const QVariant arguments = context.arguments;
        context.registry.put<ProRouteController>([arguments] { return new ProRouteController(arguments); });
    };
    route.pageProperties = [](const RouteContext &context) {
        return QVariantMap{
            {QStringLiteral("controller"), QVariant::fromValue(context.registry.find<ProRouteController>())}};
    };
    return route;
}
