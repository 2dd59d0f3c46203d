/*
 * Registers the refund records page's QML with a RefundRecordController made through
 * controllerRoute.
 */
#include "pages/refund_record/refund_record_route.h"

#include "pages/refund_record/refund_record_controller.h"
#include "routes/controller_route.h"
#include "routes/route_names.h"

RouteDefinition refundRecordRoute()
{
    return controllerRoute<RefundRecordController>(
        RouteNames::refundRecord, QStringLiteral("qrc:/Vrel/pages/refund_record/RefundRecordPage.qml"));
}
