#include "pages/refund_detail/refund_detail_route.h"

#include "core/seams/membership.h"
#include "core/seams/usage_events.h"
#include "pages/refund_detail/refund_detail_controller.h"
#include "routes/route_names.h"
#include "service/refund_request_service.h"

RouteDefinition refundDetailRoute()
{
    RouteDefinition route;
    route.name = RouteNames::refundDetail;
    route.page = QUrl(QStringLiteral("qrc:/Vrel/pages/refund_detail/RefundDetailPage.qml"));
    route.binding = [](const RouteContext &context) {
        DependencyRegistry *registry = &context.registry;
        const QVariant arguments = context.arguments;
        context.registry.put<RefundDetailController>([registry, arguments] {
            RefundDetailController::Parts parts;
            if (StoreRecords *membership = registry->find<StoreRecords>())
                parts.refunds = membership->refunds();
            parts.events = registry->find<EventReporter>();
            return new RefundDetailController(std::move(parts), arguments);
        });
    };
    route.pageProperties = [](const RouteContext &context) {
        return QVariantMap{
            {QStringLiteral("controller"), QVariant::fromValue(context.registry.find<RefundDetailController>())}};
    };
    return route;
}
