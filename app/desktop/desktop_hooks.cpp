/*
 * Keeps one process-wide DesktopHooks in a function-local static. install swaps it and returns the
 * old value, and the lookups treat an empty findHomeController as having no home screen.
 */
#include "desktop/desktop_hooks.h"

namespace {

DesktopHooks &hooks()
{
    static DesktopHooks value;
    return value;
}

} // namespace

const DesktopHooks &DesktopHooks::current()
{
    return hooks();
}

DesktopHooks DesktopHooks::install(DesktopHooks value)
{
    DesktopHooks previous = std::move(hooks());
    hooks() = std::move(value);
    return previous;
}

std::optional<HomeControllerLink> DesktopHooks::homeController()
{
    if (!hooks().findHomeController)
        return std::nullopt;
    return hooks().findHomeController();
}

bool DesktopHooks::hasHomeScreen()
{
    return static_cast<bool>(hooks().findHomeController);
}
