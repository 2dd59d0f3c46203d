#include "pages/login/login_routes.h"

#include "pages/login/login_controller.h"
#include "pages/login/pre_login_controller.h"
#include "routes/route_names.h"

RouteDefinition preLoginRoute()
{
    RouteDefinition route;
    route.name = RouteNames::preLogin;
    route.page = QUrl(QStringLiteral("qrc:/Vrel/pages/login/PreLoginPage.qml"));
    route.binding = [](const RouteContext &context) {
        const QVariant arguments = context.arguments;
        context.registry.put<PreLoginController>([arguments] { return new PreLoginController(arguments); });
    };
    route.pageProperties = [](const RouteContext &context) {
        return QVariantMap{{QStringLiteral("controller"),
                            QVariant::fromValue(context.registry.find<PreLoginController>())}};
    };
    return route;
}

RouteDefinition loginRoute()
{
    RouteDefinition route;
    route.name = RouteNames::login;
    route.page = QUrl(QStringLiteral("qrc:/Vrel/pages/login/LoginPage.qml"));
    route.binding = [](const RouteContext &context) {
        const QVariant arguments = context.arguments;
        context.registry.put<LoginController>([arguments] { return new LoginController(arguments); });
    };
    route.pageProperties = [](const RouteContext &context) {
        return QVariantMap{{QStringLiteral("controller"),
                            QVariant::fromValue(context.registry.find<LoginController>())}};
    };
    return route;
}
