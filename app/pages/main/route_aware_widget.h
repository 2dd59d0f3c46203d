#pragma once

// RouteObserver: the app's route observer for page routes (pageRouteObserver()).
// A subscriber subscribes with the navigator entry of its page; subscribing
// reports "pushed" at once. The subscriptions of a route end when the route
// leaves the stack.
//
// RouteAwareWidget: wraps a page part (the home tab) and tells when its page
// becomes visible. After its first frame it finds its page's entry and
// subscribes to the app's route observer, which reports "pushed" at once: that
// is the one pageVisible(). No other route notification is acted upon: a
// return to the page from one pushed above it is not reported, and nothing
// tells when the page is hidden.

#include "routes/navigation_stack_observer.h"

#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>

#include <map>
#include <vector>

class RouteAware {
public:
    virtual ~RouteAware() = default;
    virtual void didPush() = 0;
};

class RouteObserver : public NavigatorObserver {
public:
    void subscribe(RouteAware *subscriber, quint64 entryId);
    void unsubscribe(RouteAware *subscriber);
    int subscriberCount() const;

    void didPush(const RouteRef &route, const std::optional<RouteRef> &previousRoute) override;
    void didPop(const RouteRef &route, const std::optional<RouteRef> &previousRoute) override;
    void didRemove(const RouteRef &route, const std::optional<RouteRef> &previousRoute) override;
    void didReplace(const std::optional<RouteRef> &newRoute, const std::optional<RouteRef> &oldRoute) override;

private:
    void _drop(quint64 entryId);

    std::map<quint64, std::vector<RouteAware *>> _subscribers;
};

// The one route observer for page routes (RouteAwareWidget subscribes; the
// root view puts it on the navigator). Lives for the process.
RouteObserver &pageRouteObserver();

class RouteAwareWidget : public QQuickItem, public RouteAware {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool subscribed READ isSubscribed NOTIFY subscribedChanged)

public:
    explicit RouteAwareWidget(QQuickItem *parent = nullptr);
    ~RouteAwareWidget() override;

    bool isSubscribed() const { return _subscribed; }

    // Subscribes when still there and not yet subscribed (after the first frame).
    void subscribeOnce();
    void didPush() override;

signals:
    void pageVisible();
    void subscribedChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void _waitForFrame();

    bool _subscribed = false;
    QMetaObject::Connection _frame;
};
