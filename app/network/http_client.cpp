/*
 * Sends HTTP requests through a chain of interceptor stages over Qt's network manager. send passes
 * the request through each stage's onRequest in order. _transport then performs the exchange and
 * turns the reply into a response or an HttpFailure. _afterTransport hands the outcome to each
 * stage in the same order: onResponse for a response, onError for a failure. A stage that returns
 * a queue for a phase has its calls in that phase run one at a time. sendMultipart skips every
 * stage. Redirects are handled manually, on the manager and on each request.
 */
#include "network/http_client.h"

#include "utils/json_reader.h"
#include "vrel_async/reply_watch.h"

#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkProxy>

#include <cerrno>

using vrel::async::AsyncLock;
using vrel::async::ReplyWatch;

// Default stage behaviour for all three phases: the input passes on unchanged, so a stage
// overrides only the phases it needs.
QCoro::Task<RequestStep> Interceptor::onRequest(HttpRequest request)
{
    co_return RequestStep::next(std::move(request));
}

QCoro::Task<ResponseStep> Interceptor::onResponse(HttpResponse response)
{
    co_return ResponseStep::next(std::move(response));
}

QCoro::Task<ErrorStep> Interceptor::onError(HttpFailure failure)
{
    co_return ErrorStep::next(std::move(failure));
}

namespace {

QByteArray bodyBytes(const std::optional<nlohmann::ordered_json> &body)
{
    // No body sends no bytes. A string body is sent as its raw text, not as a quoted JSON string,
    // and anything else as compact UTF-8 JSON.
    if (!body)
        return {};
    if (body->is_string())
        return QByteArray::fromStdString(body->get_ref<const std::string &>());
    return QByteArray::fromStdString(vrel::json::dumpUtf8(*body));
}

std::optional<nlohmann::ordered_json> decodeBody(const QByteArray &raw)
{
    // An empty reply gives no body. A reply that is not JSON is kept as a JSON string of its bytes
    // rather than dropped.
    if (raw.isEmpty())
        return std::nullopt;
    if (auto json = vrel::json::parse(raw))
        return json;
    return nlohmann::ordered_json(raw.toStdString());
}

QString cancelMessage(const QString &reason)
{
    return reason.isEmpty() ? QStringLiteral("The request was cancelled") : reason;
}

} // namespace

HttpClient::HttpClient(HttpLimits limits, std::vector<std::shared_ptr<Interceptor>> stages)
    : _limits(limits), _stages(std::move(stages))
{
    _network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

HttpClient::~HttpClient() = default;

void HttpClient::setProxy(const QNetworkProxy &proxy)
{
    _network->setProxy(proxy);
}

std::shared_ptr<HttpClient> HttpClient::create(HttpLimits limits, std::vector<std::shared_ptr<Interceptor>> stages)
{
    return std::shared_ptr<HttpClient>(new HttpClient(limits, std::move(stages)));
}

QCoro::Task<HttpOutcome> HttpClient::send(HttpRequest request)
{
    // Keeps the client alive across every suspension of the send, even if the caller releases it.
    auto self = shared_from_this();
    for (const auto &stage : _stages) {
        RequestStep step;
        {
            // The guard lives for this block only, so a stage's queue is held just while its
            // onRequest runs; a stage without a queue is not serialised.
            AsyncLock::Guard turn;
            if (AsyncLock *queue = stage->queue(StagePhase::request))
                turn = co_await queue->lock();
            step = co_await stage->onRequest(std::move(request));
        }
        switch (step.kind) {
        case RequestStep::Kind::next:
            request = std::move(step.request);
            break;
        case RequestStep::Kind::resolve:
            // resolve ends the send with the stage's response: no transport runs, and no response
            // or error stage runs either.
            co_return std::move(*step.response);
        case RequestStep::Kind::reject:
            // Nothing was sent.
            co_return std::move(*step.failure).at(HttpFailure::Where::client);
        }
    }
    // A copy of the request as sent, because _transport consumes the request; it goes onto
    // failures that come back without one, such as a cancel or an invalid URL.
    auto sent = std::make_shared<const HttpRequest>(request);
    HttpOutcome outcome = co_await _transport(std::move(request), nullptr);
    if (auto *failure = std::get_if<HttpFailure>(&outcome); failure && !failure->request)
        failure->request = std::move(sent);
    co_return co_await _afterTransport(std::move(outcome));
}

QCoro::Task<HttpOutcome> HttpClient::sendMultipart(HttpRequest request, std::unique_ptr<QHttpMultiPart> form)
{
    auto self = shared_from_this();
    // Multipart uploads bypass every stage in both directions. release hands the form to
    // _transport, which takes ownership of it.
    co_return co_await _transport(std::move(request), form.release());
}

QCoro::Task<HttpOutcome> HttpClient::_afterTransport(HttpOutcome outcome)
{
    for (const auto &stage : _stages) {
        // Each stage sees the outcome as it is at that moment. A failure that an earlier onError
        // turned into a response reaches the later stages through onResponse.
        if (auto *response = std::get_if<HttpResponse>(&outcome)) {
            ResponseStep step;
            {
                AsyncLock::Guard turn;
                if (AsyncLock *queue = stage->queue(StagePhase::response))
                    turn = co_await queue->lock();
                step = co_await stage->onResponse(std::move(*response));
            }
            switch (step.kind) {
            case ResponseStep::Kind::next:
                outcome = std::move(*step.response);
                break;
            case ResponseStep::Kind::resolve:
                co_return std::move(*step.response);
            case ResponseStep::Kind::reject:
                co_return std::move(*step.failure);
            // later hands the outcome to the pending completion; its result is returned, and the
            // remaining stages do not run.
            case ResponseStep::Kind::later:
                co_return co_await step.pending->wait();
            }
        } else {
            ErrorStep step;
            {
                AsyncLock::Guard turn;
                if (AsyncLock *queue = stage->queue(StagePhase::error))
                    turn = co_await queue->lock();
                step = co_await stage->onError(std::move(std::get<HttpFailure>(outcome)));
            }
            // Apart from resolve, every ErrorStep passes its (possibly changed) failure on, so
            // each later stage still gets onError.
            if (step.kind == ErrorStep::Kind::resolve)
                co_return std::move(*step.response);
            outcome = std::move(*step.failure);
        }
    }
    co_return outcome;
}

QCoro::Task<HttpOutcome> HttpClient::_transport(HttpRequest request, QHttpMultiPart *form)
{
    auto self = shared_from_this();
    // Owned from the start, so the form is deleted on each early return below.
    std::unique_ptr<QHttpMultiPart> ownedForm(form);
    // Already cancelled: it fails before anything is sent, and so counts as client-side.
    if (request.cancelToken && request.cancelToken->isCancelled())
        co_return HttpFailure::transport(TransportKind::cancel, cancelMessage(request.cancelToken->reason()))
            .at(HttpFailure::Where::client);
    if (!request.url.isValid() || request.url.isRelative())
        co_return HttpFailure::other(QStringLiteral("Invalid request URL: ") + request.url.toString(),
                                     QStringLiteral("ArgumentError"))
            .at(HttpFailure::Where::client);

    QNetworkRequest networkRequest(request.url);
    for (const auto &[name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    QNetworkReply *reply = nullptr;
    if (ownedForm) {
        reply = _network->post(networkRequest, ownedForm.get());
        // The form becomes a child of the reply, so Qt deletes it together with the reply; release
        // keeps the unique_ptr from deleting it as well.
        ownedForm.release()->setParent(reply);
    } else {
        reply = _network->sendCustomRequest(networkRequest, request.method, bodyBytes(request.body));
    }

    // The watch gets the connect, send and receive limits and the request's cancel token; the
    // coroutine resumes when the watch reports the reply finished.
    auto watch =
        std::make_shared<ReplyWatch>(reply, ReplyWatch::Limits{_limits.connect, _limits.send, _limits.receive});
    watch->start(request.cancelToken);
    co_await watch->finished();

    // All reply data is copied out before deleteLater, so the failures below, a bad status
    // included, can carry the full response.
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorString = reply->errorString();
    HttpResponse response;
    response.request = std::move(request);
    response.statusCode = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
    for (const auto &[name, value] : reply->rawHeaderPairs())
        response.headers.emplace_back(name, value);
    if (reply->isOpen())
        response.rawBody = reply->readAll();
    response.body = decodeBody(response.rawBody);
    reply->deleteLater();

    // Failures are placed in the connect phase when the watch saw the reply end while connecting,
    // and in the exchange otherwise.
    const HttpFailure::Where where =
        watch->endedInConnect() ? HttpFailure::Where::connect : HttpFailure::Where::exchange;
    // Order of checks: an abort by the watch (cancel or time-out) first, then a non-2xx status,
    // then Qt's error, then a missing status. Example: a 404, which Qt also reports as an error,
    // fails as badResponse and carries the response.
    if (auto kind = watch->abortedAs()) {
        if (*kind == TransportKind::cancel)
            co_return HttpFailure::transport(TransportKind::cancel, cancelMessage(watch->cancelReason())).at(where);
        co_return HttpFailure::transport(*kind, watch->timeoutMessage()).at(where);
    }
    if (statusAttribute.isValid() && (response.statusCode < 200 || response.statusCode > 299)) {
        QString message = QStringLiteral("HTTP status ") + QString::number(response.statusCode);
        co_return HttpFailure::transport(TransportKind::badResponse, message, std::nullopt, std::move(response))
            .at(HttpFailure::Where::exchange);
    }
    if (error != QNetworkReply::NoError) {
        // An SSL failure seen by the watch is reported as badCertificate whatever Qt's error code
        // says.
        if (watch->sslFailed())
            co_return HttpFailure::transport(TransportKind::badCertificate, errorString,
                                             HttpFailure::other(errorString, QStringLiteral("HandshakeException")))
                .at(where);
        co_return failureForNetworkError(error, errorString).at(where);
    }
    // No error but also no status: the reply is not accepted as a response.
    if (!statusAttribute.isValid())
        co_return HttpFailure::transport(TransportKind::unknown, QStringLiteral("No HTTP status received"))
            .at(HttpFailure::Where::exchange);
    co_return response;
}

HttpFailure HttpClient::failureForNetworkError(QNetworkReply::NetworkError error, const QString &errorString)
{
    using E = QNetworkReply;
    // Connection errors carry a socket cause with the POSIX errno where one fits, or no code.
    auto socketCause = [&](std::optional<int> code) {
        return HttpFailure::transport(TransportKind::connectionError, errorString,
                                      HttpFailure::socket(code, errorString));
    };
    switch (error) {
    case E::ConnectionRefusedError:
        return socketCause(ECONNREFUSED);
    case E::TemporaryNetworkFailureError:
    case E::NetworkSessionFailedError:
        return socketCause(ENETUNREACH);
    case E::RemoteHostClosedError:
    case E::HostNotFoundError:
    case E::UnknownNetworkError:
    case E::BackgroundRequestNotAllowedError:
        return socketCause(std::nullopt);
    // Qt and proxy time-outs map to connectionTimeout, with no cause attached.
    case E::TimeoutError:
    case E::ProxyTimeoutError:
        return HttpFailure::transport(TransportKind::connectionTimeout, errorString);
    case E::SslHandshakeFailedError:
        return HttpFailure::transport(TransportKind::badCertificate, errorString,
                                      HttpFailure::other(errorString, QStringLiteral("HandshakeException")));
    case E::OperationCanceledError:
        return HttpFailure::transport(TransportKind::cancel, errorString);
    // Proxy failures are connection errors without a socket cause.
    case E::ProxyConnectionRefusedError:
    case E::ProxyConnectionClosedError:
    case E::ProxyNotFoundError:
    case E::ProxyAuthenticationRequiredError:
    case E::UnknownProxyError:
        return HttpFailure::transport(TransportKind::connectionError, errorString);
    case E::ProtocolUnknownError:
    case E::ProtocolInvalidOperationError:
    case E::ProtocolFailure:
        return HttpFailure::transport(TransportKind::unknown, errorString, HttpFailure::protocol(errorString));
    // Every other Qt error, including HTTP-level errors not caught by the status check, becomes
    // unknown with the error text as cause.
    default:
        return HttpFailure::transport(TransportKind::unknown, errorString, HttpFailure::other(errorString));
    }
}
