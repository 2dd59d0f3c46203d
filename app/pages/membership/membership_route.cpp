#include "pages/membership/membership_route.h"

#include "pages/membership/membership_services.h"
#include "routes/route_names.h"

#include <QPointer>
#include <QTimer>

RouteDefinition membershipRoute()
{
    RouteDefinition route;
    route.name = RouteNames::membership;
    route.page = QUrl(QStringLiteral("qrc:/Vrel/pages/membership/MemberShipPageNew.qml"));
    route.binding = [](const RouteContext &context) {
        if (context.registry.isRegistered<MembershipController>())
            return;
        DependencyRegistry *registry = &context.registry;
        const QVariant arguments = context.arguments;
        context.registry.lazyPut<MembershipController>([registry, arguments]() -> MembershipController * {
            MembershipServices *store = registry->find<MembershipServices>();
            return store != nullptr ? store->createController(arguments) : nullptr;
        });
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
