#pragma once

// RouteCatalogue: the lines of the boost.
//  - getCanUseRoute() fetches the lines the current user may use
//    (POST /s/v1/line/list). A refusal by the service is asked again at once,
//    at most three times per fetch; each fetch counts its own retries, so
//    fetches running side by side never share or reset each other's count.
//    An answer that cannot be read is reported (lineListUnreadable) and gives
//    no lines. It never fails outward: the result is empty then.
//  - recommendRoute: the first line of the last list with lines;
//    selectedRoute: the line a connect uses. A list with lines selects the
//    line the stored choice (`current_node`, the sortId's decimal text) names,
//    else the recommended line; the same rule serves the line picker
//    (routeForStoredChoice). An empty list changes neither.
//  - setSelectedRoute() selects a line and remembers it as the stored choice,
//    which carries the user's pick into the next start; nothing else of a
//    line is stored.
//  - shouldUpdateRouteList(): true once more than 3,599,999 ms have passed
//    since the last fetch began. Before any fetch the last fetch time is the
//    time of its first read, so the first check of a process answers false.
//  - The selected line as the report maps name it (selectedLine()).
// Made and owned by the composition root. Times come from
// vrel::async::Clock. Main thread only.

#include "core/seams/boost.h"
#include "vpn/route_info.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

class RouteCatalogue : public QObject {
    Q_OBJECT

public:
    static inline const QString kLineListPath = QStringLiteral("/s/v1/line/list");
    static inline const QString kCurrentNodeKey = QStringLiteral("current_node");
    // Retries of a refused fetch: at most four requests per fetch.
    static constexpr int kMaxRetries = 3;
    // The list is stale once more than this has passed since the last fetch.
    static constexpr qint64 kFreshForMs = 3'599'999;

    explicit RouteCatalogue(QObject *parent = nullptr);

    QCoro::Task<RouteList> getCanUseRoute();
    bool shouldUpdateRouteList() const;
    // Selects `route` and stores its sortId's text as the choice (a line
    // without a sortId leaves the stored choice as it is). Completes once
    // stored.
    QCoro::Task<> setSelectedRoute(RouteInfo route);
    // Selects `route` without touching the stored choice.
    void updateSelectedRoute(RouteInfo route);

    const RouteInfo &selectedRoute() const { return _selectedRoute; }
    const RouteInfo &recommendRoute() const { return _recommendRoute; }
    // The selected line's address and port; none while no line is selected.
    std::optional<ReportNode> selectedLine() const;
    // Milliseconds since the epoch when the last fetch began; the time of the
    // first read when no fetch has begun yet.
    qint64 lastTime() const;

    // The first line whose sortId's decimal text equals `stored`; `fallback`
    // when none does or `stored` is empty.
    static RouteInfo routeForStoredChoice(const std::vector<RouteInfo> &lines, const QString &stored,
                                          const RouteInfo &fallback);

signals:
    void selectedRouteChanged();
    void recommendRouteChanged();
    // A fetch got an answer it could not read (the reason as text).
    void lineListUnreadable(QString reason);

private:
    QCoro::Task<RouteList> _fetch();
    void _setRecommendRoute(RouteInfo route);

    RouteInfo _selectedRoute;
    RouteInfo _recommendRoute;
    mutable std::optional<qint64> _lastTime;
};
