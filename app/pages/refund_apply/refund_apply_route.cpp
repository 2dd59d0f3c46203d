/*
 * Builds the "/refundApply" route by pairing its route name with the refund form's QML page
 * through controllerRoute for RefundApplyController.
 */
#include "pages/refund_apply/refund_apply_route.h"

#include "pages/refund_apply/refund_apply_controller.h"
#include "routes/controller_route.h"
#include "routes/route_names.h"

RouteDefinition refundApplyRoute()
{
    return controllerRoute<RefundApplyController>(RouteNames::refundApply,
                                                  QStringLiteral("qrc:/Vrel/pages/refund_apply/RefundApplyPage.qml"));
}
