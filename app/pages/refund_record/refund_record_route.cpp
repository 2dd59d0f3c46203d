#include "pages/refund_record/refund_record_route.h"

#include "core/seams/membership.h"
#include "core/seams/usage_events.h"
#include "pages/refund_record/refund_record_controller.h"
#include "routes/route_names.h"
#include "service/refund_request_service.h"

RouteDefinition refundRecordRoute()
{
    RouteDefinition route;
    route.name = RouteNames::refundRecord;
    route.page = QUrl(QStringLiteral("qrc:/Vrel/pages/refund_record/RefundRecordPage.qml"));
    route.binding = [](const RouteContext &context) {
        DependencyRegistry *registry = &context.registry;
        context.registry.put<RefundRecordController>([registry] {
            RefundRecordController::Parts parts;
            if (StoreRecords *membership = registry->find<StoreRecords>())
                parts.refunds = membership->refunds();
            parts.events = registry->find<EventReporter>();
            return new RefundRecordController(std::move(parts));
        });
    };
    route.pageProperties = [](const RouteContext &context) {
        return QVariantMap{
            {QStringLiteral("controller"), QVariant::fromValue(context.registry.find<RefundRecordController>())}};
    };
    return route;
}
