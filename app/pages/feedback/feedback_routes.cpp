#include "pages/feedback/feedback_routes.h"

#include "pages/feedback/feedback_controller.h"

RouteDefinition feedbackRoute()
{
    RouteDefinition route;
    route.name = RouteNames::helpAndFeedback;
    route.page = QUrl(QStringLiteral("qrc:/Vrel/pages/feedback/FeedbackPage.qml"));
    route.binding = [](const RouteContext &context) {
        context.registry.put<FeedbackController>([] { return new FeedbackController(); });
    };
    route.pageProperties = [](const RouteContext &context) {
        return QVariantMap{
            {QStringLiteral("controller"), QVariant::fromValue(context.registry.find<FeedbackController>())}};
    };
    return route;
}
