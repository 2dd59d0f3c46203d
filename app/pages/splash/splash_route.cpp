#include "pages/splash/splash_route.h"

#include "pages/splash/splash_controller.h"
#include "routes/route_names.h"

RouteDefinition splashRoute()
{
    RouteDefinition route;
    route.name = RouteNames::splash;
    route.page = QUrl(QStringLiteral("qrc:/Vrel/pages/splash/SplashPage.qml"));
    route.binding = [](const RouteContext &context) {
        context.registry.put<SplashController>([] { return new SplashController(); });
    };
    route.pageProperties = [](const RouteContext &context) {
        return QVariantMap{{QStringLiteral("controller"),
                            QVariant::fromValue(context.registry.find<SplashController>())}};
    };
    return route;
}
