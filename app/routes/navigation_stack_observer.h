#pragma once

// NavigatorObserver: told of every change of the navigator's stack.
// NavigationStackObserver: keeps the live routes in stack order (bottom
// first); the process-wide one (navigationStackObserver()) is what jumpToMain
// asks whether "/main" is on the stack.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A route on the navigator's stack: the entry's id and its name.
struct RouteRef {
    quint64 id = 0;
    QString name;
    bool operator==(const RouteRef &) const = default;
};

class NavigatorObserver {
public:
    virtual ~NavigatorObserver() = default;
    virtual void didPush(const RouteRef &route, const std::optional<RouteRef> &previousRoute) = 0;
    virtual void didPop(const RouteRef &route, const std::optional<RouteRef> &previousRoute) = 0;
    virtual void didRemove(const RouteRef &route, const std::optional<RouteRef> &previousRoute) = 0;
    virtual void didReplace(const std::optional<RouteRef> &newRoute, const std::optional<RouteRef> &oldRoute) = 0;
};

class NavigationStackObserver : public NavigatorObserver {
public:
    void didPush(const RouteRef &route, const std::optional<RouteRef> &previousRoute) override;
    void didPop(const RouteRef &route, const std::optional<RouteRef> &previousRoute) override;
    void didRemove(const RouteRef &route, const std::optional<RouteRef> &previousRoute) override;
    void didReplace(const std::optional<RouteRef> &newRoute, const std::optional<RouteRef> &oldRoute) override;

    // True when a live route is named "/main".
    bool contains() const;
    const QList<RouteRef> &routes() const { return _routes; }
    QStringList names() const;

private:
    QList<RouteRef> _routes;
};

NavigationStackObserver &navigationStackObserver();
