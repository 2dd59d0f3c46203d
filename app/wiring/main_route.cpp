#include "wiring/main_route.h"

#include "features_shared/message/message_state.h"
#include "pages/home/home_controller.h"
#include "pages/main/main_controller.h"
#include "pages/membership/membership_controller.h"
#include "pages/profile/profile_controller.h"
#include "routes/controller_route.h"
#include "routes/route_names.h"

RouteDefinition mainRoute()
{
    RouteDefinition route =
        controllerRoute<MainController>(RouteNames::main, QStringLiteral("qrc:/Vrel/pages/main/MainPage.qml"));
    // The tabs' controllers go with the shell's, made without the route's
    // arguments: the home (none without the client's boost), the message
    // store; the profile tab's, made when the tab is first shown; the store
    // tab's, made when the store is first looked up (none without the store's
    // services). Those two are made again after they were deleted.
    route.binding = [registerShell = std::move(route.binding)](const RouteContext &context) {
        registerShell(context);
        bindController<HomeController>(context.registry, {});
        bindController<MessageState>(context.registry, {});
        bindController<ProfileController>(context.registry, {}, ControllerMaking::atFirstFindRecreatable);
        bindController<MembershipController>(context.registry, {}, ControllerMaking::atFirstFindRecreatable);
    };
    route.transition = RouteDefinition::Transition::none;
    return route;
}
