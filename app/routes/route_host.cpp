/*
 * Lets an item inside a route page find the navigator entry it belongs to by walking up its parent
 * items to the nearest RouteHost with a positive entry id, and reports that entry's page as gone
 * to the navigator when the host is destroyed.
 */
#include "routes/route_host.h"

#include "core/dependency_registry.h"
#include "routes/navigator.h"

RouteHost::RouteHost(QQuickItem *parent)
    : QQuickItem(parent), _navigator(DependencyRegistry::instance().find<Navigator>())
{
}

RouteHost::~RouteHost()
{
    // An id of zero means the host was never given an entry, so nothing is reported; a null
    // QPointer means the navigator was already deleted.
    if (_entryId > 0 && !_navigator.isNull())
        _navigator->pageGone(_entryId);
}

void RouteHost::setEntryId(int id)
{
    if (_entryId == id)
        return;
    _entryId = id;
    emit entryIdChanged();
}

Navigator *RouteHost::navigatorOf(const QQuickItem *item)
{
    for (const QQuickItem *at = item; at != nullptr; at = at->parentItem()) {
        if (const auto *host = qobject_cast<const RouteHost *>(at)) {
            if (host->entryId() > 0)
                return host->_navigator.data();
        }
    }
    return nullptr;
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

#include "moc_route_host.cpp"
