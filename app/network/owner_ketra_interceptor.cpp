#include "network/owner_ketra_interceptor.h"

#include "core/dependency_registry.h"
#include "network/ketra_owner/shared_preferences_manager.h"
#include "network/log_masking.h"
#include "utils/log.h"

#include <QStringList>
#include <QUrlQuery>

#include <exception>

using Json = nlohmann::ordered_json;
using ketra_owner::ApiResponse;
using ketra_owner::KetraTime;
using ketra_owner::SharedPreferencesManager;

namespace {

QString mapText(const QStringList &entries)
{
    return QLatin1Char('{') + entries.join(QStringLiteral(", ")) + QLatin1Char('}');
}

QString headersText(const HttpHeaders &headers)
{
    QStringList entries;
    for (const auto &[name, value] : headers) {
        // The login token, and the time the request body's key is made from.
        const bool secret = name.compare("authorization", Qt::CaseInsensitive) == 0 ||
                            name.compare("timestamp", Qt::CaseInsensitive) == 0;
        entries.append(QString::fromUtf8(name) + QStringLiteral(": ") +
                       (secret ? QStringLiteral("***") : QString::fromUtf8(value)));
    }
    return mapText(entries);
}

QString queryText(const QUrl &url)
{
    QStringList entries;
    for (const auto &[name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
        entries.append(name + QStringLiteral(": ") + value);
    return mapText(entries);
}

// The body of a failure: its answer's text decoded as a JSON object, else an
// empty object.
Json failureBody(const HttpFailure &failure)
{
    if (!failure.response)
        return Json::object();
    Json decoded =
        Json::parse(failure.response->rawBody.constData(),
                    failure.response->rawBody.constData() + failure.response->rawBody.size(), nullptr, false);
    return decoded.is_object() ? decoded : Json::object();
}

void showNotification(const SharedPreferencesManager &inspector)
{
    if (inspector.settings().showNotification)
        return;
    Log::_log(QStringLiteral("OwnerKetra: Your notification setting is off. You can turn it on by visiting the "
                             "settings page from Ketra screen.\n        "));
}

} // namespace

OwnerKetraInterceptor::OwnerKetraInterceptor(HttpLimits limits) : _limits(limits) {}

QCoro::Task<RequestStep> OwnerKetraInterceptor::onRequest(HttpRequest request)
{
    request.recorderStart = KetraTime::now();
    co_return RequestStep::next(std::move(request));
}

QCoro::Task<ResponseStep> OwnerKetraInterceptor::onResponse(HttpResponse response)
{
    co_await _recordExchange(&response.request, response.statusCode > 0 ? response.statusCode : -1,
                             response.body.value_or(Json()));
    co_return ResponseStep::next(std::move(response));
}

QCoro::Task<ErrorStep> OwnerKetraInterceptor::onError(HttpFailure failure)
{
    const HttpRequest *request = failure.request.get();
    if (!request && failure.response)
        request = &failure.response->request;
    const int status = failure.response && failure.response->statusCode > 0 ? failure.response->statusCode : -1;
    co_await _recordExchange(request, status, failureBody(failure));
    co_return ErrorStep::next(std::move(failure));
}

ApiResponse OwnerKetraInterceptor::record(const HttpRequest &request, int statusCode, const Json &body) const
{
    ApiResponse record;
    record.requestTime = *request.recorderStart;
    record.responseTime = KetraTime::now();
    QUrl origin = request.url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    record.baseUrl = origin.toString();
    record.path = request.url.path();
    record.method = QString::fromUtf8(request.method);
    record.statusCode = statusCode;
    record.requestSize = 2.0;
    record.responseSize = 2.0;
    record.request = request.body ? vrel::maskBodyForLog(*request.body, true) : Json();
    record.body = vrel::maskBodyForLog(body, false);
    if (auto type = request.header("content-type"))
        record.contentType = QString::fromUtf8(*type);
    record.headers = headersText(request.headers);
    record.queryParameters = queryText(request.url);
    record.connectionTimeout = _limits.connect.count();
    record.receiveTimeout = _limits.receive.count();
    record.sendTimeout = _limits.send.count();
    record.responseType = QStringLiteral("json");
    record.checked = false;
    record.clientLibrary = QString::fromLatin1(kClientLibrary);
    return record;
}

QCoro::Task<> OwnerKetraInterceptor::_recordExchange(const HttpRequest *request, int statusCode, Json body)
{
    auto *inspector = DependencyRegistry::instance().find<SharedPreferencesManager>();
    if (!inspector)
        co_return;
    try {
        co_await inspector->getSettings();
    } catch (const std::exception &error) {
        Log::e(QStringLiteral("[OwnerKetra] unreadable inspector settings, the defaults hold: ") +
               QString::fromUtf8(error.what()));
    }
    if (!inspector->switches().recording())
        co_return;
    if (!request || !request->recorderStart) {
        Log::e(QStringLiteral("[OwnerKetra] an exchange without its start time is not recorded"));
        co_return;
    }
    const QString method = QString::fromUtf8(request->method);
    const QString path = request->url.path();
    try {
        showNotification(*inspector);
        co_await inspector->addApiResponse(record(*request, statusCode, body));
        Log::d(QStringLiteral("OwnerKetra: ") + method + QLatin1Char(':') + path + QStringLiteral(" - ") +
               QString::number(statusCode) + QStringLiteral(" saved."));
    } catch (const std::exception &error) {
        Log::e(QStringLiteral("[OwnerKetra] the exchange was not recorded: ") + QString::fromUtf8(error.what()));
    }
}
