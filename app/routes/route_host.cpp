#include "routes/route_host.h"

#include "routes/navigator.h"

RouteHost::RouteHost(QQuickItem *parent) : QQuickItem(parent) {}

RouteHost::~RouteHost()
{
    if (_entryId > 0)
        Navigator::instance().pageGone(_entryId);
}

void RouteHost::setEntryId(int id)
{
    if (_entryId == id)
        return;
    _entryId = id;
    emit entryIdChanged();
}

std::optional<quint64> RouteHost::entryOf(const QQuickItem *item)
{
    for (const QQuickItem *at = item; at != nullptr; at = at->parentItem()) {
        if (const auto *host = qobject_cast<const RouteHost *>(at)) {
            if (host->entryId() > 0)
                return static_cast<quint64>(host->entryId());
        }
    }
    return std::nullopt;
}
