/*
 * Records the HTTP exchanges the client sees into the inspector storage. onRequest gives the start
 * time that the request carries, and onResponse and onError hand the outcome to _recordExchange.
 * That coroutine loads the stored settings, stops if recording is off, builds an ApiResponse
 * through record, and adds it to storage. Failures are written to MYLog rather than thrown back to
 * the client.
 */
#include "my_http_client/ketra_owner/owner_ketra_interceptor.h"

#include "my_http_client/ketra_owner/shared_preferences_manager.h"
#include "my_http_client/my_log.h"

#include <bounded_json/bounded_json.h>

#include <QDebug>

#include <exception>

namespace ketra_owner {

namespace {

using Json = nlohmann::ordered_json;

// Bytes as the record keeps them: decoded JSON, else their text; none when
// there are none.
Json dataOf(const QByteArray &bytes)
{
    // No bytes give null, so the record shows no data rather than an empty string.
    if (bytes.isEmpty())
        return Json();
    if (auto parsed = bounded_json::parse(std::string_view(bytes.constData(), size_t(bytes.size()))))
        return std::move(*parsed);
    // Bytes that do not parse are kept as a JSON string of their text.
    return Json(bytes.toStdString());
}

qint64 milliseconds(const std::optional<std::chrono::milliseconds> &limit)
{
    // A missing limit is recorded as 0.
    return limit ? limit->count() : 0;
}

void showNotification(const SharedPreferencesManager &storage)
{
    // The hint is printed only when notifications are turned off.
    if (storage.settings().showNotification)
        return;
    qDebug().noquote() << QStringLiteral("OwnerKetra: Your notification setting is off. You can turn it on by "
                                         "visiting the settings page from Ketra screen.\n        ");
}

} // namespace

MYOwnerKetraInterceptor::MYOwnerKetraInterceptor(std::shared_ptr<SharedPreferencesManager> storage)
    : _storage(std::move(storage))
{
}

KetraTimePoint MYOwnerKetraInterceptor::onRequest()
{
    return KetraTime::now();
}

QCoro::Task<> MYOwnerKetraInterceptor::onResponse(Request request, int statusCode, Json body)
{
    // A status of 0 or below, meaning no answer status, is recorded as -1.
    co_await _recordExchange(std::move(request), statusCode > 0 ? statusCode : -1, std::move(body));
}

QCoro::Task<> MYOwnerKetraInterceptor::onError(Request request, int statusCode, std::optional<QByteArray> answerBody)
{
    // An error body is kept only if it decodes to a JSON object; a plain-text error page, for
    // example, is recorded as {}.
    Json body = Json::object();
    if (answerBody) {
        Json decoded = dataOf(*answerBody);
        if (decoded.is_object())
            body = std::move(decoded);
    }
    co_await _recordExchange(std::move(request), statusCode > 0 ? statusCode : -1, std::move(body));
}

ApiResponse MYOwnerKetraInterceptor::record(const Request &request, int statusCode, Json body)
{
    ApiResponse record;
    record.requestTime = request.start;
    record.responseTime = KetraTime::now();
    record.baseUrl = request.baseUrl;
    record.path = request.path;
    record.method = request.method;
    record.statusCode = statusCode;
    // Sizes are written as floats because ApiResponse::fromJson refuses integer sizes.
    record.requestSize = 2.0;
    record.responseSize = 2.0;
    record.request = dataOf(request.data);
    record.body = std::move(body);
    if (!request.contentType.isEmpty())
        record.contentType = request.contentType;
    TextEntries headers = request.headers;
    // The content type is added to the header list so that it appears in the headers text.
    if (!request.contentType.isEmpty())
        headers.emplace_back(QStringLiteral("content-type"), request.contentType);
    record.headers = headersText(headers);
    // Query parameters are read from the request path alone.
    record.queryParameters = queryText(QUrl(request.path));
    record.connectionTimeout = milliseconds(request.connectTimeout);
    record.receiveTimeout = milliseconds(request.receiveTimeout);
    record.sendTimeout = milliseconds(request.sendTimeout);
    record.responseType = request.responseType;
    record.checked = false;
    record.clientLibrary = QString::fromLatin1(kClientLibrary);
    return record;
}

QCoro::Task<> MYOwnerKetraInterceptor::_recordExchange(Request request, int statusCode, Json body)
{
    // The client may be gone once this resumes: the storage is held here.
    std::shared_ptr<SharedPreferencesManager> storage = _storage;
    if (!storage)
        co_return;
    try {
        // When the settings cannot be read, recording goes on with whatever settings the storage
        // already holds.
        co_await storage->getSettings();
    } catch (const std::exception &error) {
        MYLog::e(QStringLiteral("[OwnerKetra] unreadable inspector settings, the defaults hold: ") +
                 QString::fromUtf8(error.what()));
    }
    // Nothing is stored while the storage's switches say recording is off.
    if (!storage->switches().recording())
        co_return;
    try {
        showNotification(*storage);
        const QString saved = QStringLiteral("OwnerKetra: ") + request.method + QLatin1Char(':') + request.path +
                              QStringLiteral(" - ") + QString::number(statusCode) + QStringLiteral(" saved.");
        // The saved line is printed only after the store call succeeds; errors from building,
        // converting or writing the record fall to the catch below.
        co_await storage->addApiResponse(record(request, statusCode, std::move(body)));
        qDebug().noquote() << saved;
    } catch (const std::exception &error) {
        MYLog::e(QStringLiteral("[OwnerKetra] the exchange was not recorded: ") + QString::fromUtf8(error.what()));
    }
}

} // namespace ketra_owner
