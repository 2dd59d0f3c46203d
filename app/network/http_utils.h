#pragma once

// HttpUtils: the client of the service API. A caller names a path under
// /s/v1/ and, as a rule, a JSON map, and gets an ApiResponse back; callers
// never receive an exception.
//
// Each attempt builds its headers anew (Content-Type, a `timestamp` in
// microseconds, the login token as Authorization), resolves the path against
// the request base (the client's own base, else the active API origin) and
// sends through the envelope stage, the request recorder slot and the queued
// token stage. A failure on the active origin that suggests the origin is
// unreachable or blocked asks the service-domain manager for a diagnosis; a
// failure inside the client (before anything was sent, or in reading an
// answer) never does. The call is repeated once on the new origin only when
// the request never reached a server (name lookup, refused connection, TLS,
// connect time-out): after it went out the server may have acted on it. Such
// a failure on an origin that another request has switched away from
// meanwhile is repeated once on the new origin without a diagnosis.
//
// Failures become client codes (getErrorMessage): -1001..-1008, -1010,
// -1011, -1013, -1 and, from the envelope parse, -1 and -2.
//
// A path that is a full URL is accepted only on the request base's own
// origin; the base must be an https origin. Main thread only. The
// composition root holds the shared client of the process (instance() forwards
// to it while callers move to being handed it). Copies of an HttpUtils share
// its client.
//
// withLoginToken gives a client whose requests carry a given login token
// instead of the user's (a login that is not the current user's yet). The
// token stage leaves their 4003 and 4022 answers to the caller: refreshing
// or signing out the user's token would not concern them.

#include "network/api_response.h"
#include "network/http_client.h"
#include "vrel_async/cancel_token.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

struct ApiErrorMessage {
    qint64 code = 0;
    QString message;
};

class HttpUtils {
public:
    using Json = nlohmann::ordered_json;

    // A new client on the active API origin, with the stages of the service
    // API; the composition root makes the process's shared one so.
    static HttpUtils create();
    // The shared client.
    static HttpUtils &instance();
    // A new, independent client bound to `baseUrl`; it never fails over.
    static HttpUtils withBaseUrl(const QString &baseUrl);

    std::optional<QString> baseUrl() const;
    // A copy on the same client and base whose requests carry `token` as
    // their Authorization (none when empty) instead of the user's token.
    HttpUtils withLoginToken(const QString &token) const;

    template<typename T = Json>
    QCoro::Task<ApiResponse<T>> post(QString path, std::optional<Json> data = std::nullopt,
                                     std::optional<vrel::async::CancelToken> cancelToken = std::nullopt,
                                     bool enableDomainFailover = true) const
    {
        ApiResponse<Json> answer = co_await _request(_state, "POST", std::move(path), std::move(data),
                                                     std::move(cancelToken), enableDomainFailover);
        co_return answer.template as<T>();
    }

    // GET without a caller body: the body sent is the encrypted device map.
    template<typename T = Json>
    QCoro::Task<ApiResponse<T>> get(QString path) const
    {
        ApiResponse<Json> answer = co_await _request(_state, "GET", std::move(path), std::nullopt, std::nullopt, true);
        co_return answer.template as<T>();
    }

    // POST of a list body (sent encrypted, without the device map).
    template<typename T = Json>
    QCoro::Task<ApiResponse<T>> postList(QString path, Json list) const
    {
        ApiResponse<Json> answer =
            co_await _request(_state, "POST", std::move(path), std::move(list), std::nullopt, true);
        co_return answer.template as<T>();
    }

    // Multipart POST of one local file to /s/v1/file/upload.
    template<typename T = Json>
    QCoro::Task<ApiResponse<T>> upload(QString filePath) const
    {
        ApiResponse<Json> answer = co_await _upload(_state, std::move(filePath));
        co_return answer.template as<T>();
    }

    // Content-Type, timestamp (microseconds since the epoch), Authorization
    // (the login token; left out when empty).
    static HttpHeaders buildHeaders(qint64 epochMicros);
    // The same with `loginToken` in place of the user's token when given.
    static HttpHeaders buildHeaders(qint64 epochMicros, const std::optional<QString> &loginToken);

    static ApiErrorMessage getErrorMessage(const HttpFailure &failure);
    static QString getDomainSwitchErrorMessage(const HttpFailure &failure);
    static std::optional<qint64> getDomainSwitchErrorCode(const HttpFailure &failure);
    // Whether a failure suggests that the origin is unreachable or blocked (a
    // failure inside the client never does).
    static bool _isSwitchableNetworkError(const HttpFailure &failure);
    // Whether a request that failed so may be sent once more on another
    // origin: only when no server saw it.
    static bool _mayRepeatElsewhere(const HttpFailure &failure);

    // The request URI of `path` on `base`; throws std::invalid_argument for a
    // base that is not an https origin and for a full URL on another origin.
    static QUrl _requestUri(const QString &base, const QString &path);

    // The envelope parse of an answer (code -1 when absent, message "success"
    // when absent, timestamp kept only with code 0; -2 for what does not fit).
    static ApiResponse<Json> _parseResponse(const HttpResponse &response);
    // The active API origin: the domain manager's, else the setting.
    static QString activeApiBaseUrl();

private:
    friend class HttpUtilsTestAccess;

    struct State;
    explicit HttpUtils(std::shared_ptr<State> state) : _state(std::move(state)) {}

    static QCoro::Task<ApiResponse<Json>> _request(std::shared_ptr<State> state, QByteArray method, QString path,
                                                   std::optional<Json> data,
                                                   std::optional<vrel::async::CancelToken> cancelToken,
                                                   bool enableDomainFailover);
    static QCoro::Task<HttpOutcome> _requestOnce(std::shared_ptr<State> state, QByteArray method, QString path,
                                                 QString base, std::optional<vrel::async::CancelToken> cancelToken,
                                                 std::optional<Json> data);
    static QCoro::Task<ApiResponse<Json>> _upload(std::shared_ptr<State> state, QString filePath);
    static QCoro::Task<HttpOutcome> _uploadOnce(QString filePath, QString base);
    static QString _requestBaseUrl(const State &state);
    // What a failed attempt may do about its origin: nothing, ask the domain
    // manager, or (when another request switched the origin meanwhile and the
    // request never reached a server) repeat once on the new origin.
    enum class FailoverStep { none, diagnose, repeat };
    static FailoverStep _failoverStep(const State &state, const QString &base, const HttpFailure &failure);
    static QCoro::Task<bool> _diagnose(QString source, QString base, HttpFailure failure);
    static void _logError(const HttpFailure &failure, qint64 startMicros, qint64 endMicros);
    static ApiResponse<Json> _errorResponse(const HttpFailure &failure);
    // The upload's parse: code 0 when absent; data decrypted with the answer's
    // timestamp on success.
    static ApiResponse<Json> _parseUpLoadResponse(const HttpResponse &response);

    std::shared_ptr<State> _state;
};
