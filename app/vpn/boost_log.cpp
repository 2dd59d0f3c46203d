/*
 * Shared logging helpers for the session and the screens. It provides two fixed tags, a detached
 * runner whose failure line starts with the home tag, today's date from the library clock, and a
 * failure reason as a two-field JSON object.
 */
#include "vpn/boost_log.h"

#include "utils/detached_task.h"
#include "utils/log.h"
#include "vrel_async/clock.h"

namespace boost_log {

QString tag()
{
    return QStringLiteral("[HomeController] ");
}

QString engineTag()
{
    return QStringLiteral("[VpnConnectHandle] ");
}

void runDetached(QCoro::Task<> task, const QString &what)
{
    startDetachedLogged(std::move(task), tag() + what);
}

QString today()
{
    return vrel::async::Clock::instance().now().toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

nlohmann::ordered_json reason(const Pair<int, QString> &why)
{
    return {{"error_code", why.first}, {"error_description", why.second.toStdString()}};
}

} // namespace boost_log
