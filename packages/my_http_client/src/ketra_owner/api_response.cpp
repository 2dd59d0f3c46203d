/*
 * Turns a recorded HTTP exchange into ordered JSON and back, and renders it as readable text.
 * fromJson reads every key through small helpers that throw std::invalid_argument naming the key
 * and the kind it expected, so a bad record fails as a whole rather than half filled. toJson
 * refuses out-of-range times and non-finite sizes before it builds anything, so fromJson will not
 * refuse a record it writes for those fields. copyWith changes only the selection flag, and
 * toString lays out an overview block followed by the pretty-printed request and response bodies.
 */
#include "my_http_client/ketra_owner/api_response.h"

#include <QStringList>

#include <cmath>
#include <stdexcept>

namespace ketra_owner {

namespace {

using Json = nlohmann::ordered_json;

// Never returns, so the helpers below need no value after a call to it.
[[noreturn]] void wrongKey(const char *key, const char *expected)
{
    throw std::invalid_argument(std::string("ApiResponse: \"") + key + "\" is missing or not " + expected);
}

// A key that is present with a null value is found here; only a missing key throws.
const Json &required(const Json &json, const char *key)
{
    auto it = json.find(key);
    if (it == json.end())
        wrongKey(key, "present");
    return *it;
}

QString text(const Json &json, const char *key)
{
    const Json &value = required(json, key);
    if (!value.is_string())
        wrongKey(key, "a text");
    return QString::fromStdString(value.get<std::string>());
}

// An integer-valued float such as 3.0 is refused, because nlohmann keeps float and integer kinds
// apart.
qint64 integer(const Json &json, const char *key)
{
    const Json &value = required(json, key);
    if (!value.is_number_integer())
        wrongKey(key, "an integer");
    return value.get<qint64>();
}

// Integers are refused here: a size stored as 2 rather than 2.0 makes fromJson throw, so writers
// must store these fields as floats.
double fraction(const Json &json, const char *key)
{
    const Json &value = required(json, key);
    if (!value.is_number_float() || !std::isfinite(value.get<double>()))
        wrongKey(key, "a finite number with a fraction");
    return value.get<double>();
}

// Fails on any text parseIso refuses, such as a wrong layout, month 13, or a time whose local year
// falls outside 1 to 9999.
KetraTimePoint timeAt(const Json &json, const char *key)
{
    auto parsed = KetraTime::parseIso(text(json, key));
    if (!parsed)
        wrongKey(key, "an ISO 8601 date-time of the years 1 to 9999 in local time");
    return *parsed;
}

// An absent key and an explicit null both give null, so callers cannot tell the two apart.
Json optionalValue(const Json &json, const char *key)
{
    auto it = json.find(key);
    return it == json.end() ? Json() : *it;
}

std::string utf8(const QString &value)
{
    return value.toStdString();
}

QString pretty(const Json &value)
{
    // Indents by five spaces, keeps non-ASCII characters as they are, and replaces invalid UTF-8
    // instead of throwing; a null value prints as "null".
    return QString::fromStdString(value.dump(5, ' ', false, Json::error_handler_t::replace));
}

} // namespace

ApiResponse ApiResponse::fromJson(const Json &json)
{
    if (!json.is_object())
        throw std::invalid_argument("ApiResponse: not a JSON object");
    ApiResponse record;
    record.baseUrl = text(json, "baseUrl");
    record.method = text(json, "method");
    record.headers = text(json, "headers");
    record.queryParameters = text(json, "queryParameters");
    record.responseType = text(json, "responseType");
    record.path = text(json, "path");
    record.statusCode = integer(json, "statusCode");
    record.connectionTimeout = integer(json, "connectionTimeout");
    record.receiveTimeout = integer(json, "receiveTimeout");
    record.sendTimeout = integer(json, "sendTimeout");
    record.requestSize = fraction(json, "requestSize");
    record.responseSize = fraction(json, "responseSize");
    record.requestTime = timeAt(json, "requestTime");
    record.responseTime = timeAt(json, "responseTime");
    // The key must be present, but null is allowed and leaves contentType empty.
    const Json &contentType = required(json, "contentType");
    if (contentType.is_string())
        record.contentType = QString::fromStdString(contentType.get<std::string>());
    else if (!contentType.is_null())
        wrongKey("contentType", "a text or null");
    record.body = optionalValue(json, "body");
    record.request = optionalValue(json, "request");
    // An absent or null checked counts as false; any kind other than a boolean throws.
    const Json checked = optionalValue(json, "checked");
    if (!checked.is_null() && !checked.is_boolean())
        wrongKey("checked", "a boolean");
    record.checked = checked.is_boolean() && checked.get<bool>();
    // An absent or null library name is read as "N/A".
    const Json library = optionalValue(json, "clientLibrary");
    if (!library.is_null() && !library.is_string())
        wrongKey("clientLibrary", "a text");
    record.clientLibrary =
        library.is_string() ? QString::fromStdString(library.get<std::string>()) : QStringLiteral("N/A");
    return record;
}

Json ApiResponse::toJson() const
{
    // Nothing is written that fromJson would refuse.
    if (!KetraTime::isWritable(requestTime) || !KetraTime::isWritable(responseTime))
        throw std::invalid_argument("ApiResponse: a time outside the years 1 to 9999 cannot be stored");
    if (!std::isfinite(requestSize) || !std::isfinite(responseSize))
        throw std::invalid_argument("ApiResponse: a size that is not a finite number cannot be stored");
    // ordered_json keeps insertion order, so keys come out in this order rather than the order
    // fromJson reads them.
    Json json = Json::object();
    json["body"] = body;
    json["connectionTimeout"] = connectionTimeout;
    // An empty content type is written as null, which fromJson reads back as empty.
    json["contentType"] = contentType ? Json(utf8(*contentType)) : Json();
    json["headers"] = utf8(headers);
    json["method"] = utf8(method);
    json["queryParameters"] = utf8(queryParameters);
    json["receiveTimeout"] = receiveTimeout;
    json["request"] = request;
    json["requestSize"] = requestSize;
    json["requestTime"] = utf8(KetraTime::toIso(requestTime));
    json["responseSize"] = responseSize;
    json["responseTime"] = utf8(KetraTime::toIso(responseTime));
    json["responseType"] = utf8(responseType);
    json["sendTimeout"] = sendTimeout;
    json["statusCode"] = statusCode;
    json["baseUrl"] = utf8(baseUrl);
    json["path"] = utf8(path);
    json["checked"] = checked;
    json["clientLibrary"] = utf8(clientLibrary);
    return json;
}

// Every field except the selection flag is carried over unchanged.
ApiResponse ApiResponse::copyWith(bool selected) const
{
    ApiResponse copy = *this;
    copy.checked = selected;
    return copy;
}

QString ApiResponse::prettyJson() const
{
    return pretty(body);
}

QString ApiResponse::prettyJsonRequest() const
{
    return pretty(request);
}

QString ApiResponse::toString() const
{
    const QString asterisks = QStringLiteral("*****************");
    auto heading = [&](const char *word) {
        return asterisks + QLatin1Char(' ') + QLatin1String(word) + QLatin1Char(' ') + asterisks;
    };
    // Timeouts are labelled in milliseconds, and a missing content type is shown as the word null.
    QStringList lines{
        heading("Overview"),
        QStringLiteral("Base URL: ") + baseUrl,
        QStringLiteral("Path: ") + path,
        QStringLiteral("Method: ") + method,
        QStringLiteral("Status Code: ") + QString::number(statusCode),
        QStringLiteral("Request Time: ") + KetraTime::toRequestTimeText(requestTime),
        QStringLiteral("Response Time: ") + KetraTime::toRequestTimeText(responseTime),
        QStringLiteral("Headers: ") + headers,
        QStringLiteral("Query Params: ") + queryParameters,
        QStringLiteral("Content Type: ") + contentType.value_or(QStringLiteral("null")),
        QStringLiteral("Response Type: ") + responseType,
        QStringLiteral("Connection Timeout: ") + QString::number(connectionTimeout) + QStringLiteral(" ms"),
        QStringLiteral("Receive Timeout: ") + QString::number(receiveTimeout) + QStringLiteral(" ms"),
        QStringLiteral("Send Timeout: ") + QString::number(sendTimeout) + QStringLiteral(" ms"),
        QStringLiteral("Client Library: ") + clientLibrary,
        QString(),
        heading("Request"),
        QString(),
        prettyJsonRequest(),
        QString(),
        heading("Response"),
        QString(),
        prettyJson(),
    };
    // Lines are joined with single newlines, with none after the last line.
    return lines.join(QLatin1Char('\n'));
}

} // namespace ketra_owner
