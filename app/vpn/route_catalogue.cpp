/*
 * Maintains the list of usable lines and the current choice. getCanUseRoute wraps _fetch, which
 * posts the line list request with retries, parses the answer and, when it holds lines, sets the
 * recommended line to the first one and reselects from the stored choice. shouldUpdateRouteList
 * compares the clock with _lastTime, which each request attempt resets. setSelectedRoute and
 * updateSelectedRoute both write _selectedRoute, but only the first writes the stored choice.
 * Change signals fire only when a line actually differs.
 */
#include "vpn/route_catalogue.h"

#include "network/http_utils.h"
#include "utils/log.h"
#include "utils/sp_utils.h"
#include "vrel_async/clock.h"
#include "vrel_async/errors.h"

#include <QDateTime>
#include <QPointer>

#include <functional>
#include <stdexcept>

using Json = nlohmann::ordered_json;

namespace {

const QString kRouteCatalogueTag = QStringLiteral("[VpnService] ");

qint64 nowMs()
{
    return vrel::async::Clock::instance().epochMs();
}

QString timeText(qint64 epochMs)
{
    return QDateTime::fromMSecsSinceEpoch(epochMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

} // namespace

RouteCatalogue::RouteCatalogue(QObject *parent) : QObject(parent) {}

qint64 RouteCatalogue::lastTime() const
{
    // Filled on the first read, which is why the member is mutable. A check before any fetch
    // therefore measures from its own moment and finds a difference near 0.
    if (!_lastTime)
        _lastTime = nowMs();
    return *_lastTime;
}

RouteInfo RouteCatalogue::routeForStoredChoice(const std::vector<RouteInfo> &lines, const QString &stored,
                                               const RouteInfo &fallback)
{
    if (stored.isEmpty())
        return fallback;
    for (const RouteInfo &line : lines) {
        if (line.sortId && line.sortIdText() == stored)
            return line;
    }
    return fallback;
}

QCoro::Task<RouteList> RouteCatalogue::getCanUseRoute()
{
    // The catalogue may be destroyed while the fetch is suspended, so the signal below is emitted
    // only if it still exists.
    QPointer<RouteCatalogue> self(this);
    RouteList result;
    QString failure;
    try {
        result = co_await _fetch();
        co_return result;
    } catch (...) {
        // Failures from _fetch land here, including an answer that is not a list, and become an
        // empty result plus lineListUnreadable.
        failure = vrel::async::describeError(std::current_exception());
    }
    Log::e(kRouteCatalogueTag + QStringLiteral("获取用户可用线路异常：") + failure);
    if (!self.isNull())
        emit lineListUnreadable(failure);
    co_return RouteList{};
}

QCoro::Task<RouteList> RouteCatalogue::_fetch()
{
    QPointer<RouteCatalogue> self(this);
    ApiResponse<Json> response;
    // The retries of this fetch alone.
    for (int retries = 0;; ++retries) {
        Log::i(kRouteCatalogueTag + QStringLiteral("获取用户可用线路"));
        // Reset before each attempt, so after retries the staleness check measures from the start
        // of the last request.
        _lastTime = nowMs();
        response = co_await HttpUtils::instance().post(kLineListPath);
        // If the catalogue went away during the request, this returns without touching any member.
        if (self.isNull())
            co_return RouteList{};
        if (response.isSuccess())
            break;
        Log::e(kRouteCatalogueTag + QStringLiteral("获取用户可用线路接口失败: code=") + QString::number(response.code) +
               QStringLiteral(", message=") + response.message);
        // With kMaxRetries 3, attempts run at retries 0, 1, 2 and 3, making four requests. After
        // that the result is an empty list and no signal is emitted.
        if (retries >= kMaxRetries)
            co_return RouteList{};
        Log::i(kRouteCatalogueTag + QStringLiteral("获取用户可用线路接口失败，重试次数: ") + QString::number(retries));
    }

    Log::i(kRouteCatalogueTag + QStringLiteral("获取用户可用线路成功"));
    // Throws rather than returning, so getCanUseRoute reports it through lineListUnreadable.
    if (!response.data || !response.data->is_array())
        throw std::runtime_error("the line list answer is not a list");
    RouteList list = RouteList::fromList(*response.data);
    Log::i(kRouteCatalogueTag + QStringLiteral("成功解析 ") + QString::number(list.lines().size()) +
           QStringLiteral(" 条共享线路"));

    if (!list.isEmpty()) {
        // The recommended line must be set first, because it is the fallback of the stored-choice
        // lookup on the next line.
        _setRecommendRoute(list.lines().front());
        // Only reads the stored choice; updateSelectedRoute never writes it back.
        updateSelectedRoute(routeForStoredChoice(list.lines(), SPUtils::getString(kCurrentNodeKey), _recommendRoute));
    }
    co_return list;
}

bool RouteCatalogue::shouldUpdateRouteList() const
{
    const qint64 last = lastTime();
    const qint64 now = nowMs();
    const qint64 difference = now - last;
    const bool stale = difference > kFreshForMs;
    Log::i(kRouteCatalogueTag + QStringLiteral("上次请求线路时间: ") + timeText(last) + QStringLiteral("，当前时间: ") +
           timeText(now) + QStringLiteral("，相差 ") + QString::number(difference / 1000) + QStringLiteral(" 秒（") +
           QString::number(difference / 60000) + QStringLiteral(" 分钟）"));
    Log::i(kRouteCatalogueTag + QStringLiteral("距上次请求线路更新是否已满1小时：") +
           (stale ? QStringLiteral("true") : QStringLiteral("false")));
    return stale;
}

QCoro::Task<> RouteCatalogue::setSelectedRoute(RouteInfo route)
{
    // Read before the move below, which leaves route moved-from.
    const std::optional<qint64> sortId = route.sortId;
    updateSelectedRoute(std::move(route));
    if (!sortId)
        co_return;
    const bool stored = co_await SPUtils::setString(kCurrentNodeKey, QString::number(*sortId));
    if (!stored)
        Log::e(kRouteCatalogueTag + QStringLiteral("保存所选线路失败"));
}

void RouteCatalogue::updateSelectedRoute(RouteInfo route)
{
    // Uses the defaulted member-wise equality, so reselecting an identical line emits nothing.
    if (route == _selectedRoute)
        return;
    _selectedRoute = std::move(route);
    emit selectedRouteChanged();
}

void RouteCatalogue::_setRecommendRoute(RouteInfo route)
{
    if (route == _recommendRoute)
        return;
    _recommendRoute = std::move(route);
    emit recommendRouteChanged();
}

std::optional<ReportNode> RouteCatalogue::selectedLine() const
{
    if (_selectedRoute.isEmpty())
        return std::nullopt;
    // A missing ip or port becomes an empty string; the result is still present.
    return ReportNode{_selectedRoute.ip.value_or(QString()), _selectedRoute.port.value_or(QString())};
}

#include "moc_route_catalogue.cpp"
