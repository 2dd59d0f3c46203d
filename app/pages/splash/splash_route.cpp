/*
 * Builds the splash route "/" from SplashPage.qml; its binding registers a SplashController at
 * push, owned by that stack entry.
 */
#include "pages/splash/splash_route.h"

#include "pages/splash/splash_controller.h"
#include "routes/controller_route.h"
#include "routes/route_names.h"

RouteDefinition splashRoute()
{
    return controllerRoute<SplashController>(RouteNames::splash,
                                             QStringLiteral("qrc:/Vrel/pages/splash/SplashPage.qml"));
}
