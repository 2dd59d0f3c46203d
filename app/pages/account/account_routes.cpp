/*
 * Builds the two account route definitions through controllerRoute, each binding a RouteNames
 * entry to a controller type and its QML page: "/account" to AccountController and
 * "/accountDelete" to AccountDeleteActions.
 */
#include "pages/account/account_routes.h"

#include "pages/account/account_controller.h"
#include "pages/account/account_delete_actions.h"
#include "routes/controller_route.h"
#include "routes/route_names.h"

RouteDefinition accountRoute()
{
    return controllerRoute<AccountController>(RouteNames::account,
                                              QStringLiteral("qrc:/Vrel/pages/account/AccountPage.qml"));
}

RouteDefinition accountDeleteRoute()
{
    return controllerRoute<AccountDeleteActions>(RouteNames::accountDelete,
                                                 QStringLiteral("qrc:/Vrel/pages/account/AccountDeletePage.qml"));
}
