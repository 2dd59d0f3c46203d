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
//
// sharedControllerRoute<Controller>(): the route of a page whose controller
// another registration may serve already (the main shell's, for its tab):
// its binding registers one, made at the page's look-up, only when none is
// registered, and the page gets the registered one. A controller the page's
// look-up made is handed to `adopt` with the route's arguments and its
// release: the removal of its registration, on the next turn of the event
// loop (after the page's own teardown has let go of it), while that
// registration still holds it.

#include "routes/route_definition.h"

#include <QPointer>
#include <QString>
#include <QTimer>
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
