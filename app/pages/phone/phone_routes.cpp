#include "pages/phone/phone_routes.h"

#include "pages/phone/bind_phone_controller.h"
#include "pages/phone/modify_phone_controller.h"
#include "routes/route_names.h"

RouteDefinition bindPhoneRoute()
{
    RouteDefinition route;
    route.name = RouteNames::bindPhone;
    route.page = QUrl(QStringLiteral("qrc:/Vrel/pages/phone/BindPhonePage.qml"));
    route.binding = [](const RouteContext &context) {
        const QVariant arguments = context.arguments;
        context.registry.lazyPut<BindPhoneController>(
            std::function<BindPhoneController *()>([arguments] { return new BindPhoneController(arguments); }));
    };
    route.pageProperties = [](const RouteContext &context) {
        return QVariantMap{{QStringLiteral("controller"),
                            QVariant::fromValue(context.registry.find<BindPhoneController>())}};
    };
    return route;
}

RouteDefinition modifyPhoneRoute()
{
    RouteDefinition route;
    route.name = RouteNames::modifyPhone;
    route.page = QUrl(QStringLiteral("qrc:/Vrel/pages/phone/ModifyPhonePage.qml"));
    route.binding = [](const RouteContext &context) {
        context.registry.put<ModifyPhoneController>([] { return new ModifyPhoneController(); });
    };
    route.pageProperties = [](const RouteContext &context) {
        return QVariantMap{{QStringLiteral("controller"),
                            QVariant::fromValue(context.registry.find<ModifyPhoneController>())}};
    };
    return route;
}
