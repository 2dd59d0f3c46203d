/*
 * Checks whether a service API origin answers by sending one GET per probe. The result is a
 * Health: a healthy flag, or an error code and message taken from HttpUtils. probeHealth and
 * checkHealth work out the log label while the object is still there, then hand off to static
 * coroutines so that a running probe holds no pointer to the object. _check wraps _probe and, when
 * a shared JSON array is given, times the probe and appends one diagnosis entry to the array.
 * isHealthy keeps only the flag.
 */
#include "network/service_health_probe.h"

#include "extension/string_extension.h"
#include "network/http_client.h"
#include "network/http_utils.h"
#include "utils/log.h"
#include "vrel_async/clock.h"
#include "vrel_async/errors.h"

#include <QUrl>

using vrel::async::CancelToken;
using vrel::async::Clock;

namespace {

// A free coroutine whose frame owns the inner task, so it needs nothing from the probe object. It
// awaits the full Health and returns only its flag.
QCoro::Task<bool> healthyOf(QCoro::Task<ServiceHealthProbe::Health> check)
{
    const ServiceHealthProbe::Health health = co_await std::move(check);
    co_return health.healthy;
}

} // namespace

ServiceHealthProbe::ServiceHealthProbe(QString primaryApi, QString backupApi)
    : _primaryApi(std::move(primaryApi)), _backupApi(std::move(backupApi))
{
}

ServiceHealthProbe::Json ServiceHealthProbe::recordedHost(const QString &origin)
{
    const QUrl url(origin, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return Json(nullptr);
    return Json(url.host().toStdString());
}

QString ServiceHealthProbe::_serviceLabelForApiBaseUrl(const QString &origin) const
{
    if (origin == _primaryApi)
        return QStringLiteral("主服务");
    if (origin == _backupApi)
        return QStringLiteral("备服务");
    return QStringLiteral("应急服务");
}

// The label is taken here, so that the probe's frame needs nothing of the
// probe object.
QCoro::Task<ServiceHealthProbe::Health> ServiceHealthProbe::probeHealth(QString apiOrigin,
                                                                        std::optional<CancelToken> cancelToken) const
{
    // The label is worked out here, before the static coroutine starts, because the coroutine
    // frame keeps no this pointer.
    QString label = _serviceLabelForApiBaseUrl(apiOrigin);
    return _probe(std::move(apiOrigin), std::move(label), std::move(cancelToken));
}

QCoro::Task<ServiceHealthProbe::Health> ServiceHealthProbe::checkHealth(QString apiOrigin, Checks checks,
                                                                        std::optional<CancelToken> cancelToken) const
{
    QString label = _serviceLabelForApiBaseUrl(apiOrigin);
    return _check(std::move(apiOrigin), std::move(label), std::move(checks), std::move(cancelToken));
}

QCoro::Task<bool> ServiceHealthProbe::isHealthy(QString apiOrigin, Checks checks,
                                                std::optional<CancelToken> cancelToken) const
{
    return healthyOf(checkHealth(std::move(apiOrigin), std::move(checks), std::move(cancelToken)));
}

QCoro::Task<ServiceHealthProbe::Health> ServiceHealthProbe::_probe(QString apiOrigin, QString label,
                                                                   std::optional<CancelToken> cancelToken)
{
    const QString url = apiOrigin + QStringLiteral("/heath");
    const QString tag = QStringLiteral("[ServiceDomain][") + label + QStringLiteral("] ");
    // When the caller gives no token, a new one is made, so that the request and the closing
    // cancel always have a token to use.
    CancelToken token = cancelToken ? *cancelToken : CancelToken();
    // The same 1500 ms limit applies separately to connecting, sending and receiving, so one probe
    // can take longer than 1500 ms in total.
    auto client = HttpClient::create(HttpLimits{kPhaseLimit, kPhaseLimit, kPhaseLimit});
    Log::network(tag + QStringLiteral("开始健康检查: URL=") + url + QStringLiteral(", 连接/发送/接收各阶段超时=") +
                 QString::number(kPhaseLimit.count()) + QStringLiteral("ms"));

    Health result;
    std::exception_ptr unexpected;
    try {
        HttpRequest request;
        request.method = "GET";
        request.url = QUrl(url);
        request.cancelToken = token;
        HttpOutcome outcome = co_await client->send(std::move(request));
        if (auto *response = std::get_if<HttpResponse>(&outcome)) {
            Log::network(tag + QStringLiteral("健康检查结果: URL=") + url + QStringLiteral(", code=") +
                         QString::number(response->statusCode));
            // Only 200 counts as healthy. For example, a 204 leaves healthy false and sets
            // errorCode 204 and errorMsg "type=http;code=204".
            if (response->statusCode == 200) {
                result.healthy = true;
            } else {
                result.errorCode = response->statusCode;
                result.errorMsg = QStringLiteral("type=http;code=") + QString::number(response->statusCode);
            }
        } else {
            const HttpFailure &failure = std::get<HttpFailure>(outcome);
            Log::network(tag + QStringLiteral("健康检查catch URL=") + url + QStringLiteral(", error=") +
                         failure.toString());
            // A cancelled probe only changes which line is logged. Like any other failure, it
            // still gets its code and message from HttpUtils and stays not healthy.
            if (failure.isTransport() && failure.kind == TransportKind::cancel) {
                Log::network(tag + QStringLiteral("健康检查已取消: URL=") + url + QStringLiteral(", reason=") +
                             token.reason());
            } else {
                const QString kind = failure.isTransport() ? transportKindName(failure.kind) : failure.typeName;
                Log::network(tag + QStringLiteral("健康检查失败: URL=") + url + QStringLiteral(", type=") + kind +
                             QStringLiteral(", code=") + numberOrNull(HttpUtils::getDomainSwitchErrorCode(failure)));
            }
            result.errorCode = HttpUtils::getDomainSwitchErrorCode(failure);
            result.errorMsg = HttpUtils::getDomainSwitchErrorMessage(failure);
        }
    } catch (...) {
        // Any exception from building or sending the request is kept, then turned below into an
        // "other" HttpFailure.
        unexpected = std::current_exception();
    }
    if (unexpected) {
        const HttpFailure failure =
            HttpFailure::other(vrel::async::describeError(unexpected), vrel::async::errorTypeName(unexpected));
        Log::_log(tag + QStringLiteral("健康检查发生异常: URL=") + url + QStringLiteral(", error=") + failure.message);
        // The result is replaced completely, so healthy is false even if a 200 had already been
        // recorded before the exception.
        result = Health{HttpUtils::getDomainSwitchErrorCode(failure), HttpUtils::getDomainSwitchErrorMessage(failure),
                        false};
    }
    // The token is always left cancelled when the probe ends. If it was cancelled earlier, its
    // existing reason is not overwritten.
    if (!token.isCancelled())
        token.cancel(QStringLiteral("健康检查已结束"));
    co_return result;
}

QCoro::Task<ServiceHealthProbe::Health> ServiceHealthProbe::_check(QString apiOrigin, QString label, Checks checks,
                                                                   std::optional<CancelToken> cancelToken)
{
    // The start time is read before the probe runs, so elapsedMs includes time lost to phase
    // timeouts.
    const qint64 started = Clock::instance().monotonicMs();
    Health health = co_await _probe(apiOrigin, std::move(label), std::move(cancelToken));
    // An entry is written only when a checks array is given. Without one, this is the same as a
    // plain probe.
    if (checks) {
        try {
            Json entry = Json::object();
            entry["host"] = recordedHost(apiOrigin);
            entry["healthy"] = health.healthy;
            entry["elapsedMs"] = Clock::instance().monotonicMs() - started;
            // httpStatus appears only for a healthy probe. Any other status goes into errorCode
            // instead.
            if (health.healthy)
                entry["httpStatus"] = 200;
            if (health.errorCode)
                entry["errorCode"] = *health.errorCode;
            if (health.errorMsg)
                entry["errorMsg"] = health.errorMsg->toStdString();
            checks->push_back(std::move(entry));
        } catch (...) {
            Log::_log(QStringLiteral("[ServiceDomain] 忽略健康检查诊断写入失败：type=") +
                      vrel::async::errorTypeName(std::current_exception()));
        }
    }
    co_return health;
}
