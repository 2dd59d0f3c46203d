/*
 * Pairs OrderController with the OrderPage QML view under the order route name.
 */
#include "pages/order/order_route.h"

#include "pages/order/order_controller.h"
#include "routes/controller_route.h"
#include "routes/route_names.h"

RouteDefinition orderRoute()
{
    return controllerRoute<OrderController>(RouteNames::order, QStringLiteral("qrc:/Vrel/pages/order/OrderPage.qml"));
}
