/*
 * Links page items to route events: RouteObserver keeps, per navigator entry id, the items
 * subscribed to that entry and forgets them when the entry is popped, removed or replaced, while
 * RouteAwareWidget subscribes itself once after its first frame in a window and turns the
 * immediate pushed report into pageVisible. The widget unsubscribes on destruction since the
 * observer holds raw pointers.
 */
#include "pages/main/route_aware_widget.h"

#include "routes/route_host.h"

#include <QQuickWindow>

#include <algorithm>

// ---- RouteObserver ----

void RouteObserver::subscribe(RouteAware *subscriber, quint64 entryId)
{
    auto &list = _subscribers[entryId];
    // A repeated subscription is not added twice, but the pushed report still fires on every call.
    if (std::find(list.begin(), list.end(), subscriber) == list.end())
        list.push_back(subscriber);
    subscriber->didPush();
}

void RouteObserver::unsubscribe(RouteAware *subscriber)
{
    for (auto it = _subscribers.begin(); it != _subscribers.end();) {
        auto &list = it->second;
        list.erase(std::remove(list.begin(), list.end(), subscriber), list.end());
        // Entries whose list becomes empty are erased, so the map and subscriberCount reflect only
        // live subscriptions.
        it = list.empty() ? _subscribers.erase(it) : std::next(it);
    }
}

int RouteObserver::subscriberCount() const
{
    int count = 0;
    for (const auto &[id, list] : _subscribers)
        count += static_cast<int>(list.size());
    return count;
}

void RouteObserver::_drop(quint64 entryId)
{
    _subscribers.erase(entryId);
}

// Nothing to do on push: subscribers get their pushed report when they subscribe.
void RouteObserver::didPush(const RouteRef &, const std::optional<RouteRef> &) {}

void RouteObserver::didPop(const RouteRef &route, const std::optional<RouteRef> &)
{
    _drop(route.id);
}

void RouteObserver::didRemove(const RouteRef &route, const std::optional<RouteRef> &)
{
    _drop(route.id);
}

void RouteObserver::didReplace(const std::optional<RouteRef> &, const std::optional<RouteRef> &oldRoute)
{
    if (oldRoute)
        _drop(oldRoute->id);
}

RouteObserver &pageRouteObserver()
{
    static RouteObserver observer;
    return observer;
}

// ---- RouteAwareWidget ----

RouteAwareWidget::RouteAwareWidget(QQuickItem *parent) : QQuickItem(parent) {}

RouteAwareWidget::~RouteAwareWidget()
{
    if (_frame)
        disconnect(_frame);
    pageRouteObserver().unsubscribe(this);
}

void RouteAwareWidget::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange && value.window != nullptr && !_subscribed)
        _waitForFrame();
}

void RouteAwareWidget::_waitForFrame()
{
    if (_frame)
        disconnect(_frame);
    QQuickWindow *win = window();
    if (win == nullptr)
        return;
    // One-shot: the handler disconnects itself on the first swapped frame, and the update() below
    // asks for a frame so the wait ends even on an idle scene.
    _frame = connect(win, &QQuickWindow::frameSwapped, this, [this] {
        disconnect(_frame);
        subscribeOnce();
    });
    win->update();
}

void RouteAwareWidget::subscribeOnce()
{
    if (_subscribed)
        return;
    const auto entry = RouteHost::entryOf(this);
    // An item not inside a navigator entry stays unsubscribed; it is tried again only when it next
    // enters a window.
    if (!entry)
        return;
    _subscribed = true;
    emit subscribedChanged();
    pageRouteObserver().subscribe(this, *entry);
}

void RouteAwareWidget::didPush()
{
    emit pageVisible();
}

#include "moc_route_aware_widget.cpp"
