/*
 * Builds the pre-login and SMS login routes, each binding a route name and QML page to the
 * controller that controllerRoute creates for it.
 */
#include "pages/login/login_routes.h"

#include "pages/login/login_controller.h"
#include "pages/login/pre_login_controller.h"
#include "routes/controller_route.h"
#include "routes/route_names.h"

RouteDefinition preLoginRoute()
{
    return controllerRoute<PreLoginController>(RouteNames::preLogin,
                                               QStringLiteral("qrc:/Vrel/pages/login/PreLoginPage.qml"));
}

RouteDefinition loginRoute()
{
    return controllerRoute<LoginController>(RouteNames::login, QStringLiteral("qrc:/Vrel/pages/login/LoginPage.qml"));
}
