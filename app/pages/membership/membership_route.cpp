#include "pages/membership/membership_route.h"

#include "pages/membership/membership_controller.h"
#include "routes/controller_route.h"
#include "routes/route_names.h"

#include <QPointer>
#include <QTimer>

RouteDefinition membershipRoute()
{
    RouteDefinition route = controllerRoute<MembershipController>(
        RouteNames::membership, QStringLiteral("qrc:/Vrel/pages/membership/MemberShipPageNew.qml"),
        ControllerMaking::atFirstFind);
    // The tab shell's registration, when there is one, serves the pushed page.
    route.binding = [registerOwn = std::move(route.binding)](const RouteContext &context) {
        if (!context.registry.isRegistered<MembershipController>())
            registerOwn(context);
    };
    route.pageProperties = [](const RouteContext &context) {
        DependencyRegistry *registry = &context.registry;
        const bool madeHere = !registry->isCreated<MembershipController>();
        MembershipController *controller = registry->find<MembershipController>();
        if (controller != nullptr && madeHere) {
            // Made by the tab shell's registration, which knows nothing of
            // this visit: it serves the pushed page from here on, with no
            // source.
            if (!controller->isJump())
                controller->applyJumpArguments(context.arguments);
            QPointer<MembershipController> made(controller);
            controller->setReleaseWithPage([registry, made] {
                if (made.isNull())
                    return;
                // After the page's own teardown has let go of it.
                QTimer::singleShot(0, made.data(), [registry, made] {
                    if (!made.isNull() && registry->isCreated<MembershipController>() &&
                        registry->find<MembershipController>() == made.data())
                        registry->remove<MembershipController>();
                });
            });
        }
        return QVariantMap{{QStringLiteral("controller"), QVariant::fromValue(controller)}};
    };
    return route;
}
