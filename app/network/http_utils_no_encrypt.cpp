/*
 * Sends one plain JSON POST to the service API and turns the outcome into an ApiResponse. _request
 * tries once on the active origin through _requestOnce. On a failure that _canFailover accepts,
 * the request is repeated on an origin another request already switched to, or else the registered
 * ServiceDomains diagnoses it and may switch. It is repeated at most once, and only when HttpUtils
 * allows.
 */
#include "network/http_utils_no_encrypt.h"

#include "core/dependency_registry.h"
#include "core/seams/service_domains.h"
#include "network/http_utils.h"
#include "network/owner_ketra_interceptor.h"
#include "vrel_async/errors.h"

using Json = nlohmann::ordered_json;

HttpUtilsNoEncrypt::HttpUtilsNoEncrypt()
    : _client(HttpClient::create(HttpLimits{}, {std::make_shared<OwnerKetraInterceptor>()}))
{
}

ApiResponse<Json> HttpUtilsNoEncrypt::_parseResponse(const HttpResponse &response)
{
    // Reuses the envelope parse. For any nonzero code, including -1 for an absent code and -2 for
    // an answer that does not fit, the data is dropped, so a failure carries only code and
    // message.
    ApiResponse<Json> parsed = HttpUtils::_parseResponse(response);
    if (parsed.code != 0)
        parsed.data.reset();
    return parsed;
}

bool HttpUtilsNoEncrypt::_canFailover(const HttpFailure &failure)
{
    // Without a registered ServiceDomains nothing can diagnose or switch origins, so no failure is
    // ever retried.
    if (!DependencyRegistry::instance().find<ServiceDomains>())
        return false;
    return failure.isTransport() && HttpUtils::_isSwitchableNetworkError(failure);
}

QCoro::Task<HttpOutcome> HttpUtilsNoEncrypt::_requestOnce(std::shared_ptr<HttpClient> client, QString path,
                                                          QString base, Json data)
{
    HttpRequest request;
    request.method = "POST";
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = std::move(data);
    // A non-https base or a full URL on another origin makes resolution throw. That is caught and
    // returned as a client-side failure after the handler, so the coroutine never throws and sends
    // only a resolved URI.
    QString invalid;
    try {
        request.url = HttpUtils::_requestUri(base, path);
    } catch (const std::exception &e) {
        invalid = vrel::async::describeError(e);
    }
    if (!invalid.isEmpty())
        co_return HttpFailure::other(invalid).at(HttpFailure::Where::client);
    co_return co_await client->send(std::move(request));
}

QCoro::Task<ApiResponse<Json>> HttpUtilsNoEncrypt::_request(std::shared_ptr<HttpClient> client, QString path, Json data)
{
    // Read once before the attempt, so a switch made by another request meanwhile can be noticed
    // afterwards.
    const QString base = HttpUtils::activeApiBaseUrl();
    // `data` is copied, not moved, because it must survive for a possible repeat.
    HttpOutcome outcome = co_await _requestOnce(client, path, base, data);
    if (auto *response = std::get_if<HttpResponse>(&outcome))
        co_return _parseResponse(*response);
    HttpFailure failure = std::move(std::get<HttpFailure>(outcome));
    if (_canFailover(failure)) {
        ServiceDomains *domains = DependencyRegistry::instance().find<ServiceDomains>();
        // Another request switched the origin while this one was under way:
        // repeat once on the new origin (only a request no server saw).
        const bool switchedMeanwhile = base != HttpUtils::activeApiBaseUrl();
        bool switched = switchedMeanwhile;
        if (!switchedMeanwhile && domains != nullptr) {
            try {
                switched =
                    co_await domains->diagnoseAndSwitch(QStringLiteral("source=no_encrypt;stage=request;") +
                                                            HttpUtils::getDomainSwitchErrorMessage(failure),
                                                        base, HttpUtils::getDomainSwitchErrorCode(failure), true);
            } catch (const std::exception &) {
                // A diagnosis that throws counts as no switch, so the first failure is what gets
                // reported.
                switched = false;
            }
        }
        // At most one repeat, on whatever origin is active now. A failure of the repeat replaces
        // the first one.
        if (switched && HttpUtils::_mayRepeatElsewhere(failure)) {
            HttpOutcome repeated = co_await _requestOnce(client, path, HttpUtils::activeApiBaseUrl(), data);
            if (auto *response = std::get_if<HttpResponse>(&repeated))
                co_return _parseResponse(*response);
            failure = std::move(std::get<HttpFailure>(repeated));
        }
    }
    const ApiErrorMessage error = HttpUtils::getErrorMessage(failure);
    co_return ApiResponse<Json>::error(error.code, error.message);
}
