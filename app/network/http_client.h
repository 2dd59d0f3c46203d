#pragma once

// HttpClient: the library's HTTP client with ordered stages, time limits per
// phase and cancel tokens, over QNetworkAccessManager.
//
// A request passes the request stages in order, is sent, and its outcome
// passes the response stages (an answer with a status of 200 to 299) or the
// error stages (any failure) in the same order. A stage passes a value on,
// finishes the request with an answer of its own, or fails it; finishing or
// failing skips the later stages. A queued stage (one whose queue() is not
// null) handles one value at a time: the next waits until the current one's
// step is given (requests, answers and failures each have their own queue).
// A queued response stage that needs longer, and must not hold
// up the answers behind it meanwhile, answers with ResponseStep::later(): the
// queue moves on and the request completes when that completion settles.
//
// Time limits: the connect phase runs from the start (or from the start of a
// new connection) until the TLS handshake is done or the body starts going
// out; the send phase until the whole request is written; the receive phase
// is the longest silence allowed while the answer comes in. A phase past its
// limit aborts the request with connectionTimeout, sendTimeout or
// receiveTimeout. Timers come from the library clock (vrel_async/clock.h).
//
// Server certificates are always validated; redirects are not followed (a
// 3xx status is an answer outside 200 to 299, kind badResponse).
//
// Main thread only. The client lives while a request of it runs.

#include "network/http_types.h"
#include "vrel_async/async_lock.h"
#include "vrel_async/completion.h"
#include "vrel_async/network_manager.h"

#include <QCoroTask>
#include <QNetworkReply>

#include <chrono>
#include <memory>
#include <vector>

class QHttpMultiPart;
class QNetworkProxy;

struct RequestStep {
    enum class Kind { next, resolve, reject };
    Kind kind = Kind::next;
    HttpRequest request;
    std::optional<HttpResponse> response;
    std::optional<HttpFailure> failure;

    static RequestStep next(HttpRequest request) { return {Kind::next, std::move(request), {}, {}}; }
    static RequestStep resolve(HttpResponse response) { return {Kind::resolve, {}, std::move(response), {}}; }
    static RequestStep reject(HttpFailure failure) { return {Kind::reject, {}, {}, std::move(failure)}; }
};

struct ResponseStep {
    enum class Kind { next, resolve, reject, later };
    Kind kind = Kind::next;
    std::optional<HttpResponse> response;
    std::optional<HttpFailure> failure;
    std::shared_ptr<vrel::async::Completion<HttpOutcome>> pending;

    static ResponseStep next(HttpResponse response) { return {Kind::next, std::move(response), {}, {}}; }
    static ResponseStep resolve(HttpResponse response) { return {Kind::resolve, std::move(response), {}, {}}; }
    static ResponseStep reject(HttpFailure failure) { return {Kind::reject, {}, std::move(failure), {}}; }
    static ResponseStep later(std::shared_ptr<vrel::async::Completion<HttpOutcome>> pending)
    {
        return {Kind::later, {}, {}, std::move(pending)};
    }
};

struct ErrorStep {
    enum class Kind { next, resolve };
    Kind kind = Kind::next;
    std::optional<HttpFailure> failure;
    std::optional<HttpResponse> response;

    static ErrorStep next(HttpFailure failure) { return {Kind::next, std::move(failure), {}}; }
    static ErrorStep resolve(HttpResponse response) { return {Kind::resolve, {}, std::move(response)}; }
};

enum class StagePhase { request, response, error };

// A stage. The defaults pass everything on unchanged.
class Interceptor {
public:
    virtual ~Interceptor() = default;

    virtual QCoro::Task<RequestStep> onRequest(HttpRequest request);
    virtual QCoro::Task<ResponseStep> onResponse(HttpResponse response);
    virtual QCoro::Task<ErrorStep> onError(HttpFailure failure);

    // The queue of a queued stage for one phase (requests, answers and
    // failures queue separately); null for a stage that handles any number of
    // values at once.
    virtual vrel::async::AsyncLock *queue(StagePhase) { return nullptr; }
};

struct HttpLimits {
    std::chrono::milliseconds connect{10000};
    std::chrono::milliseconds send{10000};
    std::chrono::milliseconds receive{10000};
};

class HttpClient : public std::enable_shared_from_this<HttpClient> {
public:
    static std::shared_ptr<HttpClient> create(HttpLimits limits = {},
                                              std::vector<std::shared_ptr<Interceptor>> stages = {});
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    // Sends `request` (its URL must be absolute) through the stages.
    QCoro::Task<HttpOutcome> send(HttpRequest request);
    // Sends a multipart form, without stages. The form's parts are read while
    // it is sent.
    QCoro::Task<HttpOutcome> sendMultipart(HttpRequest request, std::unique_ptr<QHttpMultiPart> form);

    const HttpLimits &limits() const { return _limits; }

    // Every later request of this client goes through `proxy` (by default the
    // application's proxy setting applies).
    void setProxy(const QNetworkProxy &proxy);

    // The transport failure for a reply that ended with `error` before any
    // HTTP status was received, and that the client did not abort itself.
    static HttpFailure failureForNetworkError(QNetworkReply::NetworkError error, const QString &errorString);

private:
    HttpClient(HttpLimits limits, std::vector<std::shared_ptr<Interceptor>> stages);

    QCoro::Task<HttpOutcome> _transport(HttpRequest request, QHttpMultiPart *form);
    QCoro::Task<HttpOutcome> _afterTransport(HttpOutcome outcome);

    HttpLimits _limits;
    std::vector<std::shared_ptr<Interceptor>> _stages;
    vrel::async::OwnedNetworkManager _network;
};
