#pragma once

// controllerRoute<Controller>(): the route of a page that takes one
// controller. Its binding registers a Controller for the stack entry, made
// from the route's arguments when its constructor takes a QVariant, else
// without them; the page gets it as its `controller` property. When the
// controller is made follows `making`.

#include "routes/route_definition.h"

#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <type_traits>

enum class ControllerMaking {
    // When the route is pushed.
    atPush,
    // At its first look-up (the page's properties).
    atFirstFind,
    // At its first look-up, and again at a look-up after it was removed.
    atFirstFindRecreatable,
};

template<typename Controller>
RouteDefinition controllerRoute(const QString &name, const QString &page,
                                ControllerMaking making = ControllerMaking::atPush)
{
    RouteDefinition route;
    route.name = name;
    route.page = QUrl(page);
    route.binding = [making](const RouteContext &context) {
        std::function<Controller *()> make = [arguments = context.arguments]() -> Controller * {
            if constexpr (std::is_constructible_v<Controller, const QVariant &>)
                return new Controller(arguments);
            else
                return new Controller();
        };
        switch (making) {
        case ControllerMaking::atPush:
            context.registry.template put<Controller>(std::move(make));
            break;
        case ControllerMaking::atFirstFind:
        case ControllerMaking::atFirstFindRecreatable:
            context.registry.template lazyPut<Controller>(std::move(make),
                                                          making == ControllerMaking::atFirstFindRecreatable);
            break;
        }
    };
    route.pageProperties = [](const RouteContext &context) {
        return QVariantMap{
            {QStringLiteral("controller"), QVariant::fromValue(context.registry.template find<Controller>())}};
    };
    return route;
}
