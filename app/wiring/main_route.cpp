#include "wiring/main_route.h"

#include "features_shared/message/message_state.h"
#include "pages/home/home_controller.h"
#include "pages/main/main_controller.h"
#include "pages/membership/membership_services.h"
#include "pages/profile/profile_controller.h"
#include "routes/route_names.h"

RouteDefinition mainRoute()
{
    RouteDefinition route;
    route.name = RouteNames::main;
    route.page = QUrl(QStringLiteral("qrc:/Vrel/pages/main/MainPage.qml"));
    route.binding = [](const RouteContext &context) {
        context.registry.put<MainController>([] { return new MainController(); });
        // The home shows the client's boost; a library without one has no home.
        if (BoostSession *boost = context.registry.find<BoostSession>())
            context.registry.put<HomeController>([boost] { return new HomeController(*boost); });
        context.registry.put<MessageState>([] { return new MessageState(); });
        // The profile tab's controller, created when the tab is first shown.
        context.registry.lazyPut<ProfileController>([] { return new ProfileController(); }, true);
        // The store tab's controller, created when the store is first looked
        // up and made again after it was deleted; none without the store's
        // services.
        DependencyRegistry *registry = &context.registry;
        context.registry.lazyPut<MembershipController>(
            [registry]() -> MembershipController * {
                MembershipServices *store = registry->find<MembershipServices>();
                return store != nullptr ? store->createController() : nullptr;
            },
            true);
    };
    route.pageProperties = [](const RouteContext &context) {
        return QVariantMap{
            {QStringLiteral("controller"), QVariant::fromValue(context.registry.find<MainController>())}};
    };
    route.transition = RouteDefinition::Transition::none;
    return route;
}
