#include "pages/ketra/ketra_settings_route.h"

#include "pages/ketra/ketra_settings_controller.h"
#include "routes/controller_route.h"

RouteDefinition ketraSettingsRoute()
{
    return controllerRoute<KetraSettingsController>(kKetraSettingsRoute,
                                                    QStringLiteral("qrc:/Vrel/pages/ketra/KetraSettingsPage.qml"));
}
