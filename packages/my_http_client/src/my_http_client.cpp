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
    return QUrl(joined, QUrl::StrictMode);
}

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

} // namespace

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

MYHttpClient::MYHttpClient(MYHttpConfig config) : _config(std::move(config))
{
    _network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

MYHttpClient::~MYHttpClient() = default;

std::shared_ptr<MYHttpClient> MYHttpClient::create(MYHttpConfig config)
{
    return std::shared_ptr<MYHttpClient>(new MYHttpClient(std::move(config)));
}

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
    auto self = shared_from_this();
    const Options options = _getOptions(request.option);
    const QUrl url = requestUrl(options.baseUrl, request.path);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        co_return MYHttpFailure::other(QStringLiteral("Invalid request URL: ") + url.toString());

    QNetworkRequest networkRequest(url);
    for (const auto &[name, value] : options.headers)
        networkRequest.setRawHeader(name.toUtf8(), value.toUtf8());
    networkRequest.setRawHeader("Content-Type", options.contentType.toUtf8());
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    QNetworkReply *reply = _network->post(networkRequest, request.data);
    auto watch = std::make_shared<ReplyWatch>(
        reply, ReplyWatch::Limits{options.connectTimeout, options.sendTimeout, options.receiveTimeout});
    watch->start();
    co_await watch->finished();

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorString = reply->errorString();
    const QByteArray raw = reply->isOpen() ? reply->readAll() : QByteArray();
    reply->deleteLater();

    if (auto kind = watch->abortedAs())
        co_return MYHttpFailure::transport(*kind, watch->timeoutMessage());
    const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
    if (statusAttribute.isValid() && (status < 200 || status > 299))
        co_return MYHttpFailure::transport(MYFailureKind::badResponse,
                                           QStringLiteral("HTTP status ") + QString::number(status), false, status);
    if (error != QNetworkReply::NoError) {
        if (watch->sslFailed())
            co_return MYHttpFailure::transport(MYFailureKind::badCertificate, errorString);
        co_return MYHttpFailure::forNetworkError(error, errorString);
    }
    if (!statusAttribute.isValid())
        co_return MYHttpFailure::transport(MYFailureKind::unknown, QStringLiteral("No HTTP status received"));
    co_return MYRawAnswer{status, decodeBody(raw, options.responseType)};
}
