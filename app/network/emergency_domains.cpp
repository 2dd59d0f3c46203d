/*
 * Fetches the emergency list of service-domain groups from a CDN location and parses it. fetch()
 * downloads the text under one time limit, with a query that changes on each call. parse() accepts
 * a JSON array, either as plain text or as base64 text. It keeps only groups that parse and are
 * usable, and keeps the first group for each api. A fault in the list as a whole is thrown as
 * EmergencyListError; a bad group is only skipped with a log line.
 */
#include "network/emergency_domains.h"

#include "network/http_client.h"
#include "utils/json_reader.h"
#include "utils/log.h"
#include "vrel_async/cancel_token.h"
#include "vrel_async/errors.h"
#include "vrel_async/timeout.h"

#include <QSet>
#include <QUrl>

using Json = nlohmann::ordered_json;
using vrel::async::CancelToken;

namespace {

QString withoutByteOrderMark(QString text)
{
    // The leading U+FEFF is dropped before trimming, so the first-character test in decodeListText
    // sees the bracket.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text.trimmed();
}

Json parseJson(const QString &text)
{
    // Refused as well: a list beyond the bounds of size, nesting or keys.
    std::optional<Json> value = vrel::json::parse(text);
    if (!value)
        throw EmergencyListError(QStringLiteral("CDN 配置不是有效的 JSON"));
    return std::move(*value);
}

Json decodeListText(const QString &raw)
{
    const QString text = withoutByteOrderMark(raw);
    // A plain JSON document; an object here still gets the "must be an
    // array" answer below rather than a base64 complaint.
    if (text.startsWith(QLatin1Char('[')) || text.startsWith(QLatin1Char('{')))
        return parseJson(text);
    QByteArray compact = text.toLatin1();
    // Whitespace anywhere, such as in line-wrapped base64, is removed because
    // AbortOnBase64DecodingErrors would reject it.
    compact.removeIf([](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; });
    auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    // Empty text decodes without error to empty bytes, so it is refused here by its own test.
    if (!decoded || text.isEmpty())
        throw EmergencyListError(QStringLiteral("CDN 配置既不是 JSON 数组也不是其 base64 文本"));
    // The decoded bytes are read as UTF-8 and may carry their own byte-order mark.
    return parseJson(withoutByteOrderMark(QString::fromUtf8(*decoded)));
}

} // namespace

std::vector<ServiceDomainGroup> EmergencyDomains::parse(const QString &text)
{
    const Json list = decodeListText(text);
    if (!list.is_array())
        throw EmergencyListError(QStringLiteral("CDN 配置必须为数组"));
    std::vector<ServiceDomainGroup> groups;
    QSet<QString> seenApis;
    // The first group for an api wins; for example, usable groups with apis a, b, a give two
    // groups, a then b, in list order.
    for (const Json &element : list) {
        auto group = ServiceDomainGroup::tryParse(element);
        if (!group) {
            Log::_log(QStringLiteral("[ServiceDomain][CDN] 跳过无效的服务组配置"));
            continue;
        }
        QString why;
        if (!group->isUsable(&why)) {
            Log::e(QStringLiteral("[ServiceDomain][CDN] 跳过不安全的服务组配置：") + why);
            continue;
        }
        if (seenApis.contains(group->api))
            continue;
        seenApis.insert(group->api);
        groups.push_back(std::move(*group));
    }
    return groups;
}

QUrl EmergencyDomains::fetchUrl(const QString &location, qint64 epochMs)
{
    QUrl url(location);
    // setQuery replaces any query already in location, so a location ending in ?y=1 with epochMs
    // 1000 ends in ?v=1000 instead; a new epochMs gives a new URL on each fetch.
    url.setQuery(QStringLiteral("v=") + QString::number(epochMs));
    return url;
}

QCoro::Task<QString> EmergencyDomains::fetch(QString location, qint64 epochMs)
{
    // A client of its own: no stages, no envelope; its phase limits are the
    // whole exchange's limit, which ends it first.
    auto client = HttpClient::create(HttpLimits{kFetchLimit, kFetchLimit, kFetchLimit});
    CancelToken token;
    HttpRequest request;
    request.method = "GET";
    request.url = fetchUrl(location, epochMs);
    request.setHeader("Cache-Control", "no-cache");
    request.cancelToken = token;

    std::optional<HttpOutcome> outcome;
    QString failure;
    try {
        // withTimeout bounds the whole send by kFetchLimit; an exception is kept as its
        // description rather than escaping, so the token below is still cancelled.
        outcome = co_await vrel::async::withTimeout(client->send(std::move(request)), kFetchLimit);
    } catch (const std::exception &e) {
        failure = vrel::async::describeError(e);
    }
    // Cancelling after every outcome ends a request still in flight when the timeout fired first.
    token.cancel(QStringLiteral("CDN 请求已结束"));
    if (!outcome)
        throw EmergencyListError(failure);
    // A transport failure, a status other than 200 and an empty body are all thrown, so a caller
    // only ever receives non-empty text.
    if (auto *failed = std::get_if<HttpFailure>(&*outcome))
        throw EmergencyListError(failed->toString());
    const HttpResponse &response = std::get<HttpResponse>(*outcome);
    if (response.statusCode != 200 || response.rawBody.isEmpty())
        throw EmergencyListError(QStringLiteral("CDN 未返回有效文本"));
    co_return QString::fromUtf8(response.rawBody);
}
