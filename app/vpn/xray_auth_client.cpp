/*
 * Builds, signs, sends and logs the GET requests to a node's authentication endpoint. fetchConfig
 * stores the node context in _remembered and hands it to _get. closeClient reuses that stored
 * context, so it sends nothing until a fetchConfig has run. _get gets the query from
 * _requestParams (device facts, time, then id or expire, then a sign over the entries before it),
 * logs the request, sends it through an HttpClient made on first use, and logs the answer. Only
 * the auth request can throw XrayAuthError; the close request turns every outcome into an empty
 * object.
 */
#include "vpn/xray_auth_client.h"

#include "utils/device_utils.h"
#include "utils/json_reader.h"
#include "utils/log.h"
#include "utils/mask.h"
#include "vrel_async/clock.h"
#include "vrel_async/errors.h"

#include <QCryptographicHash>
#include <QStringList>
#include <QUrl>

using Json = nlohmann::ordered_json;

namespace {

const QString kRequestTop = QStringLiteral("┌──────────────── XrayAuth Request ────────────────");
const QString kResponseTop = QStringLiteral("┌──────────────── XrayAuth Response ───────────────");
const QString kBottom = QStringLiteral("└──────────────────────────────────────────────────");
const QString kAuth = QStringLiteral("/auth");
const QString kClientClose = QStringLiteral("/clientclose");
const QString kOs = QStringLiteral("windows");

// Each line of a box starts with the box's left rule, so a request or response reads as one framed
// block.
void line(const QString &text)
{
    Log::network(QStringLiteral("│ ") + text);
}

// Multi-line text such as pretty-printed JSON is split on newlines so every line keeps the
// indented prefix; an empty text still logs one bare prefix line.
void indented(const QString &text)
{
    for (const QString &part : text.split(QLatin1Char('\n')))
        Log::network(QStringLiteral("│   ") + part);
}

// A linear search that gives the first entry with that key, or an empty string when there is none,
// so signingText signs an empty value for a missing parameter.
QString valueOf(const XrayAuthClient::Params &params, const QString &name)
{
    for (const auto &[key, value] : params)
        if (key == name)
            return value;
    return QString();
}

// This is needed beside valueOf because an empty value and a missing key both read as empty there;
// signingText chooses between expire and id by presence, not by value.
bool hasParam(const XrayAuthClient::Params &params, const QString &name)
{
    for (const auto &entry : params)
        if (entry.first == name)
            return true;
    return false;
}

// The body as the response box shows it.
QString bodyForLog(const HttpResponse &response)
{
    // When no body was parsed, the Body section of the box stays empty.
    if (!response.body)
        return QString();
    Json body = *response.body;
    // A JSON string body is tried as JSON text itself: if it parses, it is shown like any decoded
    // body; otherwise the raw string is logged as it is.
    if (body.is_string()) {
        if (auto decoded = vrel::json::parse(QString::fromStdString(body.get_ref<const std::string &>())))
            body = std::move(*decoded);
        else
            return QString::fromStdString(body.get_ref<const std::string &>());
    }
    // An object that holds config is written out by hand, one member per line in ordered_json's
    // order, so the config value can be replaced by asterisks while the other members are dumped
    // compactly.
    if (body.is_object() && body.contains("config")) {
        QStringList lines{QStringLiteral("{")};
        std::size_t index = 0;
        for (const auto &[key, value] : body.items()) {
            const QString shown = key == "config" ? QStringLiteral("****") : vrel::json::dump(value);
            // The pre-increment compares the number of members written so far with the total, so
            // every member but the last gets a comma; with three members, commas follow the first
            // and the second.
            lines.append(QStringLiteral("  ") + vrel::json::dump(Json(key)) + QStringLiteral(": ") + shown +
                         (++index < body.size() ? QStringLiteral(",") : QString()));
        }
        lines.append(QStringLiteral("}"));
        return lines.join(QLatin1Char('\n'));
    }
    // Any other body, including an object without config or a decoded string, is pretty-printed
    // with a two-space indent.
    return vrel::json::dump(body, 2);
}

} // namespace

// The message is the failure's own text; the failure is kept so that isTimeout and isCancel can
// look at its kind.
XrayAuthError::XrayAuthError(HttpFailure failure)
    : std::runtime_error(failure.toString().toStdString()), _failure(std::move(failure))
{
}

// No failure is stored here, so isTimeout and isCancel both answer false for an answer that is not
// an object.
XrayAuthError::XrayAuthError() : std::runtime_error(kNotAnObject) {}

bool XrayAuthError::isTimeout() const
{
    // A non-transport failure, or the absent failure of a non-object answer, is never counted as a
    // timeout.
    if (!_failure || !_failure->isTransport())
        return false;
    const TransportKind kind = _failure->kind;
    return kind == TransportKind::connectionTimeout || kind == TransportKind::sendTimeout ||
           kind == TransportKind::receiveTimeout;
}

bool XrayAuthError::isCancel() const
{
    return _failure && _failure->isTransport() && _failure->kind == TransportKind::cancel;
}

// Only the limits are kept here; the HTTP client itself is made on the first request in _get.
XrayAuthClient::XrayAuthClient(HttpLimits limits) : _limits(limits) {}

QString XrayAuthClient::pathFor(const QString &endpoint, bool directLine, const QString &port)
{
    // For endpoint /auth and port 443, a direct line gives /auth and any other node gives
    // /auth/443.
    return directLine ? endpoint : endpoint + QLatin1Char('/') + port;
}

QString XrayAuthClient::clientCloseUrlString() const
{
    // Before any fetchConfig there is no node, so this returns an empty string rather than a
    // partial URL.
    if (!_remembered)
        return QString();
    return _remembered->baseUrl + pathFor(kClientClose, _remembered->directLine, _remembered->port);
}

QString XrayAuthClient::signingText(const Params &params, const QString &salt)
{
    // Keys are written in alphabetical order (clientver, expire or id, os, ts, userid), not in the
    // query's order, and the salt comes last.
    QString text = QStringLiteral("clientver=") + valueOf(params, QStringLiteral("clientver"));
    // Presence decides: _requestParams adds expire only for the auth request and id only for the
    // close request, so exactly one of the two is signed.
    if (hasParam(params, QStringLiteral("expire")))
        text += QStringLiteral("&expire=") + valueOf(params, QStringLiteral("expire"));
    else
        text += QStringLiteral("&id=") + valueOf(params, QStringLiteral("id"));
    text += QStringLiteral("&os=") + valueOf(params, QStringLiteral("os"));
    text += QStringLiteral("&ts=") + valueOf(params, QStringLiteral("ts"));
    text += QStringLiteral("&userid=") + valueOf(params, QStringLiteral("userid"));
    text += QStringLiteral("&salt=") + salt;
    return text;
}

QString XrayAuthClient::sign(const Params &params, const QString &salt)
{
    // The hash covers the real salt; the log line rebuilds the text with the salt passed through
    // maskSecret.
    const QString text = signingText(params, salt);
    Log::network(QStringLiteral("buildSign ------ ") + signingText(params, vrel::maskSecret(salt)));
    // The digest is MD5 over the UTF-8 bytes, hex-encoded in lower case by QByteArray::toHex.
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString XrayAuthClient::encodeQuery(const Params &params)
{
    QStringList parts;
    // Keys and values are encoded separately and in the list's order, so an & or = inside a value
    // becomes %26 or %3D and cannot split a pair.
    for (const auto &[key, value] : params)
        parts.append(QString::fromLatin1(QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value)));
    return parts.join(QLatin1Char('&'));
}

QUrl XrayAuthClient::requestUrl(const QString &baseUrl, const QString &path, const Params &params)
{
    // fromEncoded keeps the existing percent-escapes instead of encoding them again; in
    // StrictMode, malformed text gives an invalid QUrl.
    return QUrl::fromEncoded((baseUrl + path + QLatin1Char('?') + encodeQuery(params)).toUtf8(), QUrl::StrictMode);
}

QCoro::Task<XrayAuthClient::Params> XrayAuthClient::_requestParams(Context context, QString uid,
                                                                   std::optional<QString> nodeId)
{
    // Both device facts are awaited before the list is built; an exception from either passes out
    // of _get to its caller.
    const QString uuid = co_await DeviceUtils::getUuid();
    const QString version = co_await DeviceUtils::getAppVer();
    // userid joins the account uid and the device uuid with an underscore, so uid 42 and uuid abc
    // give 42_abc.
    Params params{{QStringLiteral("userid"), uid + QLatin1Char('_') + uuid},
                  {QStringLiteral("os"), kOs},
                  {QStringLiteral("clientver"), version},
                  {QStringLiteral("ts"), QString::number(vrel::async::Clock::instance().epochMs() / 1000)}};
    if (nodeId)
        params.emplace_back(QStringLiteral("id"), *nodeId);
    else
        params.emplace_back(QStringLiteral("expire"), context.expire);
    // sign is appended last and computed over the entries before it, so it never appears in its
    // own signing text.
    params.emplace_back(QStringLiteral("sign"), sign(params, context.salt));
    co_return params;
}

QCoro::Task<Json> XrayAuthClient::fetchConfig(QString baseUrl, std::optional<qint64> directLine, QString expire,
                                              QString port, QString salt, QString uid, QString token,
                                              std::optional<vrel::async::CancelToken> cancelToken)
{
    Context context{std::move(baseUrl), std::move(token),  std::move(salt),
                    std::move(port),    std::move(expire), isDirectLine(directLine)};
    // The node is remembered before the request is sent, so even a failed fetch leaves closeClient
    // a node to close.
    _remembered = context;
    const QString path = pathFor(kAuth, context.directLine, context.port);
    co_return co_await _get(std::move(context), path, std::move(uid), std::nullopt, std::move(cancelToken));
}

QCoro::Task<> XrayAuthClient::closeClient(std::optional<QString> nodeId, std::optional<QString> userId)
{
    if (!userId || userId->isEmpty()) {
        Log::network(QStringLiteral("closeClient: userId is null"));
        co_return;
    }
    if (!_remembered)
        co_return;
    // This is a copy, so a fetchConfig that runs meanwhile cannot change this request's context.
    Context context = *_remembered;
    const QString path = pathFor(kClientClose, context.directLine, context.port);
    QString error;
    try {
        // The user id given here replaces the uid used at fetch time; a missing node id is sent as
        // an empty id, so the signature covers id rather than expire.
        co_await _get(std::move(context), path, *userId, nodeId.value_or(QString()), std::nullopt);
        co_return;
    } catch (const std::exception &e) {
        // Any exception from the request, such as one from the device facts, is turned into text
        // and logged instead of passing out.
        error = vrel::async::describeError(e);
    }
    Log::network(QStringLiteral("[XrayAuthClient] close请求异常: ") + error);
}

QCoro::Task<Json> XrayAuthClient::_get(Context context, QString path, QString uid, std::optional<QString> nodeId,
                                       std::optional<vrel::async::CancelToken> cancelToken)
{
    // A close request is recognised by its path; for it, both failures and successes give an empty
    // object, and the body is never checked.
    const bool isClose = path.contains(kClientClose);
    const Params params = co_await _requestParams(context, std::move(uid), nodeId);
    // The logged URL is assembled as text, while the URL actually sent is the QUrl that requestUrl
    // builds from the same parts.
    const QString url = context.baseUrl + path + QLatin1Char('?') + encodeQuery(params);
    _logRequest(url, context.token, params);

    // The client is created once per XrayAuthClient, with the constructor's limits, and reused
    // afterwards.
    if (!_client)
        _client = HttpClient::create(_limits);
    HttpRequest request;
    request.method = "GET";
    request.url = requestUrl(context.baseUrl, path, params);
    request.setHeader("x-token", context.token.toUtf8());
    request.cancelToken = std::move(cancelToken);
    const HttpOutcome outcome = co_await _client->send(std::move(request));

    if (const auto *failure = std::get_if<HttpFailure>(&outcome)) {
        // A failure can still carry the server's response, for example with an error status; that
        // response is logged before the failure line.
        if (failure->response)
            _logResponse(*failure->response, url);
        Log::network(QStringLiteral("[XrayAuthClient] 请求异常: ") + failure->toString());
        if (isClose)
            co_return Json::object();
        throw XrayAuthError(*failure);
    }
    const HttpResponse &response = std::get<HttpResponse>(outcome);
    _logResponse(response, url);
    if (isClose)
        co_return Json::object();
    // A missing body or one that is not an object, such as an array or a JSON string, raises the
    // XrayAuthError that carries no failure.
    if (!response.body || !response.body->is_object())
        throw XrayAuthError();
    co_return *response.body;
}

void XrayAuthClient::_logRequest(const QString &url, const QString &token, const Params &params)
{
    // When network recording is off, the query JSON is never built.
    if (!Log::recordEnabled())
        return;
    Json query = Json::object();
    for (const auto &[key, value] : params)
        query[key.toStdString()] = value.toStdString();
    Log::network(kRequestTop);
    line(QStringLiteral("Method: GET"));
    line(QStringLiteral("URL: ") + url);
    line(QStringLiteral("Headers:"));
    line(QStringLiteral("  x-token: ") + vrel::maskSecret(token));
    line(QStringLiteral("Query:"));
    indented(vrel::json::dump(query, 2));
    Log::network(kBottom);
}

void XrayAuthClient::_logResponse(const HttpResponse &response, const QString &url)
{
    if (!Log::recordEnabled())
        return;
    Log::network(kResponseTop);
    line(QStringLiteral("Status: ") + QString::number(response.statusCode));
    line(QStringLiteral("URL: ") + url);
    line(QStringLiteral("Body:"));
    // The body goes through bodyForLog, so a config member's value never reaches the log.
    indented(bodyForLog(response));
    Log::network(kBottom);
}
