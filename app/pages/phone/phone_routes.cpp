/*
 * Builds the route definitions for the two phone screens, each pairing a route name with its QML
 * page and controller type.
 */
#include "pages/phone/phone_routes.h"

#include "pages/phone/bind_phone_controller.h"
#include "pages/phone/modify_phone_controller.h"
#include "routes/controller_route.h"
#include "routes/route_names.h"

RouteDefinition bindPhoneRoute()
{
    // atFirstFind defers making the controller until its first lookup; the modify route keeps
    // controllerRoute's default.
    return controllerRoute<BindPhoneController>(RouteNames::bindPhone,
                                                QStringLiteral("qrc:/Vrel/pages/phone/BindPhonePage.qml"),
                                                ControllerMaking::atFirstFind);
}

RouteDefinition modifyPhoneRoute()
{
    return controllerRoute<ModifyPhoneController>(RouteNames::modifyPhone,
                                                  QStringLiteral("qrc:/Vrel/pages/phone/ModifyPhonePage.qml"));
}
