#pragma once

// sharedControllerRoute<Controller>(): the route of a page whose controller
// another registration may serve already (the main shell's, for its tab):
// its binding registers one, made at the page's look-up, only when none is
// registered, and the page gets the registered one. A controller the page's
// look-up made is handed to `adopt` with the route's arguments and its
// release: the removal of its registration, on the next turn of the event
// loop (after the page's own teardown has let go of it), while that
// registration still holds it.

#include "routes/controller_route.h"

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <utility>

template<typename Controller>
RouteDefinition
sharedControllerRoute(const QString &name, const QString &page,
                      std::function<void(Controller &, const QVariant &arguments, std::function<void()> release)> adopt)
{
    RouteDefinition route = controllerRoute<Controller>(name, page, ControllerMaking::atFirstFind);
    route.binding = [registerOwn = std::move(route.binding)](const RouteContext &context) {
        if (!context.registry.template isRegistered<Controller>())
            registerOwn(context);
    };
    route.pageProperties = [adopt = std::move(adopt)](const RouteContext &context) {
        DependencyRegistry *registry = &context.registry;
        const bool madeHere = !registry->template isCreated<Controller>();
        Controller *controller = registry->template find<Controller>();
        if (controller != nullptr && madeHere) {
            QPointer<Controller> made(controller);
            adopt(*controller, context.arguments, [registry, made] {
                if (made.isNull())
                    return;
                QTimer::singleShot(0, made.data(), [registry, made] {
                    if (!made.isNull() && registry->template isCreated<Controller>() &&
                        registry->template find<Controller>() == made.data())
                        registry->template remove<Controller>();
                });
            });
        }
        return QVariantMap{{QStringLiteral("controller"), QVariant::fromValue(controller)}};
    };
    return route;
}
