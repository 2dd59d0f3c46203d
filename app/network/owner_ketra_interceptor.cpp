/*
 * Stores HTTP exchanges in the registry's inspector. onRequest stamps recorderStart. onResponse
 * and onError each pass a request, a status (the HTTP code, else -1) and a body to
 * _recordExchange. That method reloads settings, checks the recording switch and stores what
 * record() builds. The request, answer and failure always move on unchanged, and recording
 * problems only produce a log line.
 */
#include "network/owner_ketra_interceptor.h"

#include "core/dependency_registry.h"
#include "my_http_client/ketra_owner/record_text.h"
#include "my_http_client/ketra_owner/shared_preferences_manager.h"
#include "utils/log.h"

#include <exception>

using Json = nlohmann::ordered_json;
using ketra_owner::KetraTime;
using ketra_owner::SharedPreferencesManager;

namespace {

// Converts header byte pairs to text pairs, in their original order, for headersText.
ketra_owner::TextEntries textEntries(const HttpHeaders &headers)
{
    ketra_owner::TextEntries entries;
    for (const auto &[name, value] : headers)
        entries.emplace_back(QString::fromUtf8(name), QString::fromUtf8(value));
    return entries;
}

// The request's data: a multipart form as one single-entry object per field
// and then per file (its file name), else the body as it was given.
Json requestData(const HttpRequest &request)
{
    // For example, field a=1 and file field doc holding x.pdf give [{"a":"1"},{"doc":"x.pdf"}].
    // Fields always come before files.
    if (request.form) {
        Json parts = Json::array();
        for (const auto &[name, value] : request.form->fields)
            parts.push_back(Json{{name.toStdString(), value.toStdString()}});
        for (const auto &[name, fileName] : request.form->files)
            parts.push_back(Json{{name.toStdString(), fileName.toStdString()}});
        return parts;
    }
    // A request without a body is recorded as JSON null.
    return request.body ? *request.body : Json();
}

// The body of a failure: its answer's text decoded as a JSON object, else an
// empty object.
Json failureBody(const HttpFailure &failure)
{
    if (!failure.response)
        return Json::object();
    // Parsing without exceptions yields a discarded value on bad text. That value, like "[1]" or
    // "42", is not an object and so gives {}.
    Json decoded =
        Json::parse(failure.response->rawBody.constData(),
                    failure.response->rawBody.constData() + failure.response->rawBody.size(), nullptr, false);
    return decoded.is_object() ? decoded : Json::object();
}

void showNotification(const SharedPreferencesManager &inspector)
{
    // Logs a reminder only when the notification setting is off; with it on, nothing is logged.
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
    // A status of 0 or below is recorded as -1, and a missing decoded body as null.
    co_await _recordExchange(&response.request, response.statusCode > 0 ? response.statusCode : -1,
                             response.body.value_or(Json()));
    co_return ResponseStep::next(std::move(response));
}

QCoro::Task<ErrorStep> OwnerKetraInterceptor::onError(HttpFailure failure)
{
    const HttpRequest *request = failure.request.get();
    // A failure with no request of its own falls back to its answer's request. With neither, the
    // pointer stays null and _recordExchange logs and skips the record.
    if (!request && failure.response)
        request = &failure.response->request;
    const int status = failure.response && failure.response->statusCode > 0 ? failure.response->statusCode : -1;
    co_await _recordExchange(request, status, failureBody(failure));
    co_return ErrorStep::next(std::move(failure));
}

ketra_owner::ApiResponse OwnerKetraInterceptor::record(const HttpRequest &request, int statusCode,
                                                       const Json &body) const
{
    ketra_owner::ApiResponse record;
    // Dereferences recorderStart without a check; _recordExchange ensures it is set before
    // calling.
    record.requestTime = *request.recorderStart;
    record.responseTime = KetraTime::now();
    QUrl origin = request.url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    record.baseUrl = origin.toString();
    record.path = request.url.path();
    record.method = QString::fromUtf8(request.method);
    record.statusCode = statusCode;
    record.requestSize = 2.0;
    record.responseSize = 2.0;
    record.request = requestData(request);
    record.body = body;
    if (auto type = request.header("content-type"))
        record.contentType = QString::fromUtf8(*type);
    record.headers = ketra_owner::headersText(textEntries(request.headers));
    record.queryParameters = ketra_owner::queryText(request.url);
    record.connectionTimeout = _limits.connect.count();
    record.receiveTimeout = _limits.receive.count();
    record.sendTimeout = _limits.send.count();
    record.responseType = QString::fromLatin1(kResponseType);
    record.checked = false;
    record.clientLibrary = QString::fromLatin1(kClientLibrary);
    return record;
}

QCoro::Task<> OwnerKetraInterceptor::_recordExchange(const HttpRequest *request, int statusCode, Json body)
{
    // With no inspector registered, nothing is read, logged or stored.
    auto *inspector = DependencyRegistry::instance().find<SharedPreferencesManager>();
    if (!inspector)
        co_return;
    try {
        // A settings read failure is logged, and the check below uses whatever settings the
        // inspector already holds.
        co_await inspector->getSettings();
    } catch (const std::exception &error) {
        Log::e(QStringLiteral("[OwnerKetra] unreadable inspector settings, the defaults hold: ") +
               QString::fromUtf8(error.what()));
    }
    // Checked after the settings reload, so a switch just changed in storage takes effect for this
    // exchange.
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
        // Any exception from the store or from building the record is caught below, so the
        // exchange still passes on.
        co_await inspector->addApiResponse(record(*request, statusCode, body));
        Log::d(QStringLiteral("OwnerKetra: ") + method + QLatin1Char(':') + path + QStringLiteral(" - ") +
               QString::number(statusCode) + QStringLiteral(" saved."));
    } catch (const std::exception &error) {
        Log::e(QStringLiteral("[OwnerKetra] the exchange was not recorded: ") + QString::fromUtf8(error.what()));
    }
}
