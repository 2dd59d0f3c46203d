#include "pages/order/order_route.h"

#include "pages/order/order_controller.h"
#include "routes/controller_route.h"

RouteDefinition orderRoute()
{
    return controllerRoute<OrderController>(OrderRoutes::order, QStringLiteral("qrc:/Vrel/pages/order/OrderPage.qml"));
}
