#include "pages/settings/settings_routes.h"

#include "pages/settings/settings_controller.h"
#include "routes/route_names.h"

RouteDefinition settingsRoute()
{
    RouteDefinition route;
    route.name = RouteNames::settings;
    route.page = QUrl(QStringLiteral("qrc:/Vrel/pages/settings/SettingsPage.qml"));
    route.binding = [](const RouteContext &context) {
        context.registry.lazyPut<SettingsController>([] { return new SettingsController(); }, true);
    };
    route.pageProperties = [](const RouteContext &context) {
        return QVariantMap{
            {QStringLiteral("controller"), QVariant::fromValue(context.registry.find<SettingsController>())}};
    };
    return route;
}
