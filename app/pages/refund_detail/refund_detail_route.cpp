/*
 * Registers the refund detail page's QML with a RefundDetailController made through
 * controllerRoute.
 */
#include "pages/refund_detail/refund_detail_route.h"

#include "pages/refund_detail/refund_detail_controller.h"
#include "routes/controller_route.h"
#include "routes/route_names.h"

RouteDefinition refundDetailRoute()
{
    return controllerRoute<RefundDetailController>(
        RouteNames::refundDetail, QStringLiteral("qrc:/Vrel/pages/refund_detail/RefundDetailPage.qml"));
}
