/*
 * Builds the settings screen's route, binding its name and QML page to a KetraSettingsController
 * through controllerRoute.
 */
#include "pages/ketra/ketra_settings_route.h"

#include "pages/ketra/ketra_settings_controller.h"
#include "routes/controller_route.h"
#include "routes/route_names.h"

RouteDefinition ketraSettingsRoute()
{
    return controllerRoute<KetraSettingsController>(RouteNames::ketraSettings,
                                                    QStringLiteral("qrc:/Vrel/pages/ketra/KetraSettingsPage.qml"));
}
