#include "pages/redemption/redemption_code_route.h"

#include "pages/redemption/redemption_code_controller.h"
#include "routes/route_names.h"

RouteDefinition redemptionCodeRoute()
{
    RouteDefinition route;
    route.name = RouteNames::redemptionCode;
    route.page = QUrl(QStringLiteral("qrc:/Vrel/pages/redemption/RedemptionCodePage.qml"));
    route.binding = [](const RouteContext &context) {
        context.registry.put<RedemptionCodeController>([] { return new RedemptionCodeController(); });
    };
    route.pageProperties = [](const RouteContext &context) {
        return QVariantMap{{QStringLiteral("controller"),
                            QVariant::fromValue(context.registry.find<RedemptionCodeController>())}};
    };
    return route;
}
