#include "pages/account/account_routes.h"

#include "pages/account/account_controller.h"
#include "pages/account/account_delete_actions.h"
#include "routes/route_names.h"

RouteDefinition accountRoute()
{
    RouteDefinition route;
    route.name = RouteNames::account;
    route.page = QUrl(QStringLiteral("qrc:/Vrel/pages/account/AccountPage.qml"));
    route.binding = [](const RouteContext &context) {
        context.registry.put<AccountController>([] { return new AccountController(); });
    };
    route.pageProperties = [](const RouteContext &context) {
        return QVariantMap{
            {QStringLiteral("controller"), QVariant::fromValue(context.registry.find<AccountController>())}};
    };
    return route;
}

RouteDefinition accountDeleteRoute()
{
    RouteDefinition route;
    route.name = RouteNames::accountDelete;
    route.page = QUrl(QStringLiteral("qrc:/Vrel/pages/account/AccountDeletePage.qml"));
    return route;
}
