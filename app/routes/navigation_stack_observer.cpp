/*
 * Mirrors the navigator's stack from its observer callbacks: a push appends, a pop or remove drops
 * the matching entry, and a replace swaps in place. contains and names read this list.
 */
#include "routes/navigation_stack_observer.h"

#include "routes/route_names.h"

void NavigationStackObserver::didPush(const RouteRef &route, const std::optional<RouteRef> &)
{
    _routes.append(route);
}

void NavigationStackObserver::didPop(const RouteRef &route, const std::optional<RouteRef> &)
{
    // Matching compares both id and name, and each stack entry gets its own id, so only that entry
    // goes.
    _routes.removeAll(route);
}

void NavigationStackObserver::didRemove(const RouteRef &route, const std::optional<RouteRef> &)
{
    _routes.removeAll(route);
}

void NavigationStackObserver::didReplace(const std::optional<RouteRef> &newRoute,
                                         const std::optional<RouteRef> &oldRoute)
{
    if (!newRoute)
        return;
    // A replace keeps the position: an old route at index 2 makes the new one index 2; a missing
    // or unknown old route appends the new one.
    const qsizetype at = oldRoute ? _routes.indexOf(*oldRoute) : -1;
    if (at < 0)
        _routes.append(*newRoute);
    else
        _routes[at] = *newRoute;
}

bool NavigationStackObserver::contains() const
{
    for (const RouteRef &route : _routes) {
        if (route.name == RouteNames::main)
            return true;
    }
    return false;
}

QStringList NavigationStackObserver::names() const
{
    QStringList names;
    for (const RouteRef &route : _routes)
        names.append(route.name);
    return names;
}

NavigationStackObserver &navigationStackObserver()
{
    static NavigationStackObserver observer;
    return observer;
}
