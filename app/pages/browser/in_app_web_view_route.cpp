/*
 * Builds the "/webView" route, which binds InAppWebViewController to the in-app web page's QML
 * through controllerRoute.
 */
#include "pages/browser/in_app_web_view_route.h"

#include "pages/browser/in_app_web_view_controller.h"
#include "routes/controller_route.h"
#include "routes/route_names.h"

RouteDefinition inAppWebViewRoute()
{
    return controllerRoute<InAppWebViewController>(RouteNames::webView,
                                                   QStringLiteral("qrc:/Vrel/pages/browser/InAppWebViewPage.qml"));
}
