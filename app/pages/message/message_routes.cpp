#include "pages/message/message_routes.h"

#include "pages/message/message_center_controller.h"
#include "pages/message/message_detail_controller.h"

RouteDefinition messageCenterRoute()
{
    RouteDefinition route;
    route.name = MessageRoutes::messageCenter;
    route.page = QUrl(QStringLiteral("qrc:/Vrel/pages/message/MessageCenterPage.qml"));
    route.binding = [](const RouteContext &context) {
        context.registry.put<MessageCenterController>([] { return new MessageCenterController(); });
    };
    route.pageProperties = [](const RouteContext &context) {
        return QVariantMap{{QStringLiteral("controller"),
                            QVariant::fromValue(context.registry.find<MessageCenterController>())}};
    };
    return route;
}

RouteDefinition messageDetailRoute()
{
    RouteDefinition route;
    route.name = MessageRoutes::messageDetail;
    route.page = QUrl(QStringLiteral("qrc:/Vrel/pages/message/MessageDetailPage.qml"));
    route.binding = [](const RouteContext &context) {
        const QVariant arguments = context.arguments;
        context.registry.put<MessageDetailController>([arguments] { return new MessageDetailController(arguments); });
    };
    route.pageProperties = [](const RouteContext &context) {
        return QVariantMap{{QStringLiteral("controller"),
                            QVariant::fromValue(context.registry.find<MessageDetailController>())}};
    };
    return route;
}
