#include "pages/browser/in_app_web_view_route.h"

#include "pages/browser/in_app_web_view_controller.h"
#include "routes/route_names.h"

RouteDefinition inAppWebViewRoute()
{
    RouteDefinition route;
    route.name = RouteNames::webView;
    route.page = QUrl(QStringLiteral("qrc:/Vrel/pages/browser/InAppWebViewPage.qml"));
    route.binding = [](const RouteContext &context) {
        const QVariant arguments = context.arguments;
        context.registry.put<InAppWebViewController>([arguments] { return new InAppWebViewController(arguments); });
    };
    route.pageProperties = [](const RouteContext &context) {
        return QVariantMap{{QStringLiteral("controller"),
                            QVariant::fromValue(context.registry.find<InAppWebViewController>())}};
    };
    return route;
}
