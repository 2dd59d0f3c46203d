/*
 * Sends each request as a POST through a Qt network manager, watches the reply with per-phase time
 * limits, and turns the result into either a decoded answer or a typed failure. _request merges
 * the client config with the per-call option through _getOptions and builds a record of the
 * request. It then awaits _send and reports the outcome to the recorder's onResponse or onError
 * before handing it back. _send builds the URL and headers, posts, waits on a ReplyWatch, and
 * sorts the end in a fixed order: watch abort, non-2xx status, network error, missing status,
 * success. _getErrorMessage maps a failure to a numeric code and a message for display.
 */
#include "my_http_client/my_http_client.h"

#include "my_http_client/request_utils.h"

#include <bounded_json/bounded_json.h>
#include <vrel_async/reply_watch.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

using vrel::async::ReplyWatch;

namespace {

using Json = nlohmann::ordered_json;

// The request URL: a full http(s) URL as it is, else the path after the base.
QUrl requestUrl(const QString &base, const QString &path)
{
    // A path that is itself an absolute http or https URL ignores the base entirely.
    if (path.startsWith(QLatin1String("http://")) || path.startsWith(QLatin1String("https://")))
        return QUrl(path, QUrl::StrictMode);
    QString joined = base;
    if (!joined.isEmpty() && !path.isEmpty()) {
        const bool baseSlash = joined.endsWith(QLatin1Char('/'));
        const bool pathSlash = path.startsWith(QLatin1Char('/'));
        if (baseSlash && pathSlash)
            joined.chop(1);
        else if (!baseSlash && !pathSlash)
            joined += QLatin1Char('/');
    }
    joined += path;
    // Strict parsing leaves a malformed URL invalid instead of correcting it, so the validity
    // check in _send refuses it.
    return QUrl(joined, QUrl::StrictMode);
}

// An empty body becomes JSON null whatever the response type; every type other than json becomes a
// JSON string holding the raw bytes.
Json decodeBody(const QByteArray &raw, MYResponseType type)
{
    if (raw.isEmpty())
        return nullptr;
    if (type == MYResponseType::json) {
        // An answer beyond the bounds of size, nesting or keys stays text and
        // is then refused as no JSON object.
        if (auto parsed = bounded_json::parse(std::string_view(raw.constData(), size_t(raw.size()))))
            return std::move(*parsed);
    }
    return Json(raw.toStdString());
}

QString responseTypeName(MYResponseType type)
{
    switch (type) {
    case MYResponseType::json:
        return QStringLiteral("json");
    case MYResponseType::stream:
        return QStringLiteral("stream");
    case MYResponseType::plain:
        return QStringLiteral("plain");
    case MYResponseType::bytes:
        return QStringLiteral("bytes");
    }
    // A value outside the enum is recorded as "json".
    return QStringLiteral("json");
}

} // namespace

// Transport kinds get -1001 through -1007 or -1010, a socket type -1008, a timeout type -1011 and
// a protocol type -1013; the other type, and a transport kind outside the listed cases, fall
// through to -1 with the busy message.
MYErrorMessage MYHttpInterface::_getErrorMessage(const MYHttpFailure &failure)
{
    const QString busy = QStringLiteral("服务繁忙，请稍后再试");
    const QString network = QStringLiteral("网络连接失败，请检查网络设置");
    switch (failure.type) {
    case MYHttpFailure::Type::transport:
        switch (failure.kind) {
        case MYFailureKind::connectionTimeout:
            return {-1001, QStringLiteral("连接超时，请稍后重试")};
        case MYFailureKind::sendTimeout:
            return {-1002, QStringLiteral("发送超时，请稍后重试")};
        case MYFailureKind::receiveTimeout:
            return {-1003, QStringLiteral("接收超时，请稍后重试")};
        case MYFailureKind::badCertificate:
            return {-1004, QStringLiteral("证书错误，请检查网络设置")};
        case MYFailureKind::badResponse:
            return {-1005, busy};
        case MYFailureKind::cancel:
            return {-1006, QStringLiteral("请求已取消")};
        case MYFailureKind::connectionError:
            // A connection error with a socket-level cause shares the network code -1008 with a
            // socket failure; forNetworkError sets this flag for refusals, lost hosts and similar
            // errors.
            if (failure.causeIsSocketError)
                return {-1008, network};
            return {-1007, QStringLiteral("连接错误，请检查网络设置")};
        case MYFailureKind::unknown:
            if (failure.causeIsSocketError)
                return {-1008, network};
            return {-1010, busy};
        }
        break;
    case MYHttpFailure::Type::socket:
        return {-1008, network};
    case MYHttpFailure::Type::timeout:
        return {-1011, QStringLiteral("请求超时，请稍后重试")};
    case MYHttpFailure::Type::protocol:
        return {-1013, busy};
    case MYHttpFailure::Type::other:
        break;
    }
    return {-1, busy};
}

MYHttpClient::MYHttpClient(MYHttpConfig config, std::shared_ptr<ketra_owner::SharedPreferencesManager> inspector)
    : _config(std::move(config)), _recorder(std::move(inspector))
{
    // Redirects are not followed here or per request, so a 3xx answer comes back as it is and
    // _send reports it as a bad response.
    _network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

MYHttpClient::~MYHttpClient() = default;

std::shared_ptr<MYHttpClient> MYHttpClient::create(MYHttpConfig config,
                                                   std::shared_ptr<ketra_owner::SharedPreferencesManager> inspector)
{
    // Built through new into a shared_ptr because _request and _send call shared_from_this, which
    // needs shared ownership.
    return std::shared_ptr<MYHttpClient>(new MYHttpClient(std::move(config), std::move(inspector)));
}

// A non-empty option base URL replaces the configured one, and option headers overwrite config
// headers of exactly the same name. Send and receive timeouts fall back to the config when the
// option leaves them unset. The connect timeout comes only from the config, and the response type
// defaults to json.
MYHttpClient::Options MYHttpClient::_getOptions(const MYHttpOption &option) const
{
    Options options;
    options.baseUrl = _config.baseUrl.value_or(QString());
    if (option.baseUrl && !option.baseUrl->isEmpty())
        options.baseUrl = *option.baseUrl;
    if (_config.headers)
        options.headers = *_config.headers;
    if (option.headers) {
        for (const auto &[name, value] : *option.headers)
            options.headers[name] = value;
    }
    // The content type supersedes a header of that name, whatever its case.
    std::erase_if(options.headers, [](const auto &entry) {
        return entry.first.compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) == 0;
    });
    options.contentType = getContentType(option.contentType);
    options.responseType = option.responseType.value_or(MYResponseType::json);
    options.connectTimeout = _config.connectTimeout;
    options.sendTimeout = option.sendTimeout ? option.sendTimeout : _config.sendTimeout;
    options.receiveTimeout = option.receiveTimeout ? option.receiveTimeout : _config.receiveTimeout;
    return options;
}

QCoro::Task<MYHttpOutcome> MYHttpClient::_request(MYHttpRequest request)
{
    // Holding self keeps the client alive across the suspensions below, even if the caller drops
    // its last reference.
    auto self = shared_from_this();
    const Options options = _getOptions(request.option);

    // The record takes the merged options, so the recorder sees the effective base URL, headers
    // and timeouts; the method is POST because _send only posts.
    ketra_owner::MYOwnerKetraInterceptor::Request recorded;
    recorded.start = ketra_owner::MYOwnerKetraInterceptor::onRequest();
    recorded.method = QStringLiteral("POST");
    recorded.baseUrl = options.baseUrl;
    recorded.path = request.path;
    for (const auto &[name, value] : options.headers)
        recorded.headers.emplace_back(name, value);
    recorded.contentType = options.contentType;
    recorded.responseType = responseTypeName(options.responseType);
    recorded.data = request.data;
    recorded.connectTimeout = options.connectTimeout;
    recorded.sendTimeout = options.sendTimeout;
    recorded.receiveTimeout = options.receiveTimeout;

    Sent sent = co_await _send(options, std::move(request));
    // A decoded answer goes to onResponse with its status. A failure goes to onError with its
    // status and with the raw body only when an HTTP status arrived.
    if (const auto *answer = std::get_if<MYRawAnswer>(&sent.outcome))
        co_await _recorder.onResponse(std::move(recorded), answer->statusCode, answer->body);
    else
        co_await _recorder.onError(std::move(recorded), sent.statusCode, sent.failedAnswerBody);
    co_return std::move(sent.outcome);
}

QCoro::Task<MYHttpClient::Sent> MYHttpClient::_send(Options options, MYHttpRequest request)
{
    auto self = shared_from_this();
    const QUrl url = requestUrl(options.baseUrl, request.path);
    // A URL that fails to parse, stays relative (an empty base with path "api/x") or has no host
    // is refused before any network use, as an other failure with status 0.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        co_return Sent{MYHttpFailure::other(QStringLiteral("Invalid request URL: ") + url.toString()), 0, std::nullopt};

    QNetworkRequest networkRequest(url);
    for (const auto &[name, value] : options.headers)
        networkRequest.setRawHeader(name.toUtf8(), value.toUtf8());
    // Set after the custom headers; _getOptions has already removed any Content-Type header, so
    // this is the only one sent.
    networkRequest.setRawHeader("Content-Type", options.contentType.toUtf8());
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    QNetworkReply *reply = _network->post(networkRequest, request.data);
    // The watch enforces the connect, send and receive limits and may abort the reply before
    // finished() resumes this coroutine.
    auto watch = std::make_shared<ReplyWatch>(
        reply, ReplyWatch::Limits{options.connectTimeout, options.sendTimeout, options.receiveTimeout});
    watch->start();
    co_await watch->finished();

    // Everything needed is read before deleteLater, and the body only while the reply is still
    // open.
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorString = reply->errorString();
    const QByteArray raw = reply->isOpen() ? reply->readAll() : QByteArray();
    reply->deleteLater();

    // Status 0 means no HTTP status arrived.
    const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
    // The answer that came, for the recorder of a failure.
    std::optional<QByteArray> answer;
    if (statusAttribute.isValid())
        answer = raw;
    // A watch abort (time limit or cancel) wins over every other outcome, even when a status
    // arrived.
    if (auto kind = watch->abortedAs())
        co_return Sent{MYHttpFailure::transport(*kind, watch->timeoutMessage()), status, answer};
    // Any status outside 200–299 becomes badResponse carrying it: a 404 gives the message "HTTP
    // status 404" and httpStatus 404.
    if (statusAttribute.isValid() && (status < 200 || status > 299))
        co_return Sent{MYHttpFailure::transport(MYFailureKind::badResponse,
                                                QStringLiteral("HTTP status ") + QString::number(status), false,
                                                status),
                       status, answer};
    if (error != QNetworkReply::NoError) {
        // TLS errors seen by the watch are reported as badCertificate, whatever Qt's error code
        // says.
        if (watch->sslFailed())
            co_return Sent{MYHttpFailure::transport(MYFailureKind::badCertificate, errorString), status, answer};
        co_return Sent{MYHttpFailure::forNetworkError(error, errorString), status, answer};
    }
    // No error and yet no status: reported as unknown with status 0 and no body.
    if (!statusAttribute.isValid())
        co_return Sent{MYHttpFailure::transport(MYFailureKind::unknown, QStringLiteral("No HTTP status received")), 0,
                       std::nullopt};
    // Only a 2xx answer reaches here; its body is decoded by response type, and there is no
    // failed-answer body.
    co_return Sent{MYRawAnswer{status, decodeBody(raw, options.responseType)}, status, std::nullopt};
}
