#include "pages/main/shell_hooks.h"

ShellHooks &ShellHooks::current()
{
    static ShellHooks hooks;
    return hooks;
}

ShellHooks ShellHooks::install(ShellHooks hooks)
{
    ShellHooks previous = std::move(current());
    current() = std::move(hooks);
    return previous;
}

void ShellHooks::report(const Event &event, std::optional<Json> params, bool immediate)
{
    const auto &reportEvent = current().reportEvent;
    if (reportEvent)
        reportEvent(event, std::move(params), immediate);
}
