/*
 * Builds the settings route from its name, its QML page and SettingsController, made according to
 * ControllerMaking::atFirstFindRecreatable.
 */
#include "pages/settings/settings_routes.h"

#include "pages/settings/settings_controller.h"
#include "routes/controller_route.h"
#include "routes/route_names.h"

RouteDefinition settingsRoute()
{
    return controllerRoute<SettingsController>(RouteNames::settings,
                                               QStringLiteral("qrc:/Vrel/pages/settings/SettingsPage.qml"),
                                               ControllerMaking::atFirstFindRecreatable);
}
