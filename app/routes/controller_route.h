#pragma once

// controllerRoute<Controller>(): the route of a page that takes one
// controller. Its binding registers a Controller for the stack entry (see
// bindController); the page gets it as its `controller` property.
//
// bindController<Controller>(): registers a Controller in the registry, made
// the one way every screen's controller is made. A controller that needs
// collaborators declares them as its `Parts`, with a static
// `fromRegistry(DependencyRegistry &)` that finds them, and takes them first:
// Controller(Parts) or Controller(Parts, QVariant arguments). Only
// fromRegistry reads the registry (app_registry_reads holds the screens to
// it): a service that lives for the whole process is found there once, a seam
// whose owner comes and goes is kept as Lookup<T> and asked at each use.
// fromRegistry answers Parts, or std::optional<Parts> when the controller
// cannot be made without them (then there is none: not registered at a push,
// null at a look-up). A controller without Parts is made from the arguments
// when its constructor takes a QVariant, else without them. When it is made
// follows `making`; its parts are found when it is made.

#include "routes/route_definition.h"

#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

enum class ControllerMaking {
    // When the route is pushed.
    atPush,
    // At its first look-up (the page's properties).
    atFirstFind,
    // At its first look-up, and again at a look-up after it was removed.
    atFirstFindRecreatable,
};

namespace controller_making {

template<typename Controller>
concept HasParts = requires(DependencyRegistry &registry)
{
    Controller::Parts::fromRegistry(registry);
};

template<typename T>
struct IsOptional : std::false_type {
};
template<typename T>
struct IsOptional<std::optional<T>> : std::true_type {
};

// Whether fromRegistry may find no parts.
template<typename Controller>
constexpr bool partsMayBeMissing()
{
    if constexpr (HasParts<Controller>)
        return IsOptional<decltype(Controller::Parts::fromRegistry(std::declval<DependencyRegistry &>()))>::value;
    else
        return false;
}

template<typename Controller, typename Parts>
Controller *withParts(Parts parts, const QVariant &arguments)
{
    if constexpr (std::is_constructible_v<Controller, Parts, const QVariant &>)
        return new Controller(std::move(parts), arguments);
    else
        return new Controller(std::move(parts));
}

// The controller, made now; null when its parts are missing.
template<typename Controller>
Controller *make(DependencyRegistry &registry, const QVariant &arguments)
{
    if constexpr (partsMayBeMissing<Controller>()) {
        auto parts = Controller::Parts::fromRegistry(registry);
        return parts ? withParts<Controller>(std::move(*parts), arguments) : nullptr;
    } else if constexpr (HasParts<Controller>) {
        return withParts<Controller>(Controller::Parts::fromRegistry(registry), arguments);
    } else if constexpr (std::is_constructible_v<Controller, const QVariant &>) {
        return new Controller(arguments);
    } else {
        return new Controller();
    }
}

} // namespace controller_making

template<typename Controller>
void bindController(DependencyRegistry &registry, const QVariant &arguments,
                    ControllerMaking making = ControllerMaking::atPush)
{
    DependencyRegistry *from = &registry;
    std::function<Controller *()> make = [from, arguments]() -> Controller * {
        return controller_making::make<Controller>(*from, arguments);
    };
    switch (making) {
    case ControllerMaking::atPush:
        if constexpr (controller_making::partsMayBeMissing<Controller>()) {
            if (!Controller::Parts::fromRegistry(registry))
                return;
        }
        registry.put<Controller>(std::move(make));
        break;
    case ControllerMaking::atFirstFind:
    case ControllerMaking::atFirstFindRecreatable:
        registry.lazyPut<Controller>(std::move(make), making == ControllerMaking::atFirstFindRecreatable);
        break;
    }
}

template<typename Controller>
RouteDefinition controllerRoute(const QString &name, const QString &page,
                                ControllerMaking making = ControllerMaking::atPush)
{
    RouteDefinition route;
    route.name = name;
    route.page = QUrl(page);
    route.binding = [making](const RouteContext &context) {
        bindController<Controller>(context.registry, context.arguments, making);
    };
    route.pageProperties = [](const RouteContext &context) {
        return QVariantMap{
            {QStringLiteral("controller"), QVariant::fromValue(context.registry.template find<Controller>())}};
    };
    return route;
}
