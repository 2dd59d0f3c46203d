/*
 * Encrypts outgoing request bodies and decrypts incoming envelope data, and draws the boxed log
 * output for both directions. onRequest builds the plain JSON from the caller's map plus the
 * device map, encrypts it under the key of the request's timestamp header and replaces the body
 * with the cipher text. onResponse takes the envelope, passes error answers without data on as
 * they are, and otherwise decrypts data under the key of the answer's timestamp. In both
 * directions any std::exception becomes a rejected step carrying the error text. _logRequest and
 * _logResponse run only while recording is enabled.
 */
#include "network/encrypt_interceptor.h"

#include "network/log_masking.h"
#include "utils/device_utils.h"
#include "utils/encrypt_utils.h"
#include "utils/json_reader.h"
#include "utils/log.h"
#include "utils/mask.h"
#include "utils/string_utils.h"
#include "vrel_async/clock.h"
#include "vrel_async/errors.h"

#include <QDateTime>
#include <QStringList>

#include <stdexcept>

using Json = nlohmann::ordered_json;

namespace {

// 65 copies of U+2500, the light horizontal box-drawing character; each frame line puts a corner
// or tee in front of it.
const QString kFrameLine = QString(65, QChar(0x2500));
const QString kTop = QStringLiteral("┌") + kFrameLine;
const QString kMiddle = QStringLiteral("├") + kFrameLine;
const QString kBottom = QStringLiteral("└") + kFrameLine;

void line(const QString &text)
{
    Log::network(QStringLiteral("│ ") + text);
}

QString localTimeOfMicros(qint64 micros)
{
    // Timestamps are microseconds since the epoch; dividing by 1000 gives the milliseconds
    // QDateTime takes, shown in local time.
    return QDateTime::fromMSecsSinceEpoch(micros / 1000).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QString requestTimestamp(const HttpRequest &request)
{
    return QString::fromLatin1(request.header("timestamp").value_or(QByteArray()));
}

std::runtime_error failure(const QString &text)
{
    return std::runtime_error(text.toStdString());
}

void writeFormatted(const QString &formatted)
{
    // Every line of a multi-line text gets the inner box prefix, so indented JSON stays inside the
    // frame.
    for (const QString &part : formatted.split(QLatin1Char('\n')))
        Log::network(QStringLiteral("│   ") + part);
}

} // namespace

QCoro::Task<RequestStep> EncryptInterceptor::onRequest(HttpRequest request)
{
    QString error;
    try {
        // Starts as an empty object, so a request without a body is still encrypted with the
        // device map alone.
        Json plain = Json::object();
        std::optional<QString> outgoing;
        if (request.body) {
            const Json &body = *request.body;
            if (body.is_object() || body.is_array()) {
                plain = body;
            } else if (body.is_string()) {
                Log::network(QStringLiteral("当前请求data为字符串，可能是已加密数据"));
                outgoing = QString::fromStdString(body.get_ref<const std::string &>());
            } else {
                // Numbers, booleans and null cannot be sent: the exception turns into a rejected
                // step, so the request never leaves.
                throw failure(QStringLiteral("EncryptInterceptor onRequest else ") + vrel::json::dump(body));
            }
        }
        const QString timestamp = requestTimestamp(request);
        // An empty string body is handled like no body: plain is still the empty object and gets
        // encrypted.
        if (!outgoing || outgoing->isEmpty()) {
            if (plain.is_object()) {
                Json device = co_await DeviceUtils::getPublicInfo();
                if (!device.is_object())
                    throw failure(QStringLiteral("device map is not a JSON object"));
                // Device entries overwrite caller entries of the same name; ordered_json keeps a
                // replaced key in its old position and appends new keys at the end.
                for (const auto &[key, value] : device.items())
                    plain[key] = value;
            }
            std::optional<QString> cipher =
                EncryptUtils::tryEncryptData(vrel::json::dump(plain), EncryptUtils::creatEncryptKey(timestamp));
            if (!cipher)
                throw failure(QStringLiteral("body could not be encrypted; nothing was sent"));
            outgoing = *cipher;
        }
        // The log receives the plain value and the outgoing text, whose length alone is printed by
        // _logRequest.
        if (Log::recordEnabled())
            _logRequest(request, plain, *outgoing, timestamp);
        // Stored as a JSON string, which HttpClient's bodyBytes sends as its raw text, without
        // JSON quotes.
        request.body = Json(outgoing->toStdString());
        co_return RequestStep::next(std::move(request));
    } catch (const std::exception &e) {
        error = vrel::async::describeError(e);
    }
    Log::e(QStringLiteral("[EncryptInterceptor] 请求加密失败: ") + error);
    co_return RequestStep::reject(
        HttpFailure::transport(TransportKind::unknown, QStringLiteral("Encrypt failed"), HttpFailure::other(error)));
}

QCoro::Task<ResponseStep> EncryptInterceptor::onResponse(HttpResponse response)
{
    const QString requestTs = requestTimestamp(response.request);
    QString error;
    try {
        Json envelope;
        // An object body is the envelope itself. Otherwise the body's text (a string as is, other
        // JSON dumped) is parsed again and must give an object; no body means an empty text, which
        // fails.
        if (response.body && response.body->is_object()) {
            envelope = *response.body;
        } else {
            std::string text;
            if (response.body)
                text = response.body->is_string() ? response.body->get<std::string>()
                                                  : vrel::json::dumpUtf8(*response.body);
            auto decoded = vrel::json::parse(std::string_view(text));
            if (!decoded || !decoded->is_object())
                throw failure(QStringLiteral("answer is not a JSON object"));
            envelope = std::move(*decoded);
        }

        const auto code = vrel::json::readInt(envelope, "code");
        // A missing or null code counts as zero; a readable integer counts only when it is 0.
        // Example: code 5 or a code of "abc" is not zero.
        const bool codeIsZero = code.missing() || code.isNull() || (code.ok() && *code.value == 0);
        const bool hasData = envelope.contains("data") && !envelope["data"].is_null();
        // Error answers that carry no data pass on untouched apart from the body becoming the
        // envelope; both log timestamps are then the request's.
        if (!codeIsZero && !hasData) {
            response.body = envelope;
            if (Log::recordEnabled())
                _logResponse(response, envelope, requestTs, requestTs);
            co_return ResponseStep::next(std::move(response));
        }

        const auto answerTs = vrel::json::readString(envelope, "timestamp");
        if (hasData) {
            const Json &data = envelope["data"];
            // An empty data string is left as it is and needs no timestamp.
            if (!(data.is_string() && data.get_ref<const std::string &>().empty())) {
                // The key comes from the answer's own timestamp, not from the request's.
                if (!answerTs.ok() || answerTs.value->isEmpty())
                    throw failure(QStringLiteral("响应缺少 timestamp 回传，无法解密！"));
                if (!data.is_string())
                    throw failure(QStringLiteral("data is not an encrypted text"));
                const QString plain = EncryptUtils::decryptData(QString::fromStdString(data.get<std::string>()),
                                                                EncryptUtils::creatEncryptKey(*answerTs.value));
                // An empty decrypted text counts as failure.
                if (plain.isEmpty())
                    throw failure(QStringLiteral("data could not be decrypted"));
                auto decoded = vrel::json::parse(plain);
                if (!decoded)
                    throw failure(QStringLiteral("decrypted data is not JSON"));
                envelope["data"] = std::move(*decoded);
            }
        }
        response.body = envelope;
        if (Log::recordEnabled()) {
            // The box title uses the answer's timestamp when it has one; the elapsed time is still
            // measured from the request timestamp.
            const bool useAnswerTs = answerTs.ok() && !answerTs.value->isEmpty();
            _logResponse(response, envelope, useAnswerTs ? *answerTs.value : requestTs, requestTs);
        }
        co_return ResponseStep::next(std::move(response));
    } catch (const std::exception &e) {
        error = vrel::async::describeError(e);
    }
    Log::e(QStringLiteral("[EncryptInterceptor] 响应解密失败: ") + error);
    // The answer came and could not be read: nothing to hold against the origin.
    co_return ResponseStep::reject(HttpFailure::transport(TransportKind::unknown,
                                                          QStringLiteral("Response Encrypt Failed"),
                                                          HttpFailure::other(error))
                                       .at(HttpFailure::Where::client));
}

QString EncryptInterceptor::_formatJson(const QString &text)
{
    // Valid JSON is re-indented. Anything else is returned as is up to 1000 characters. Example: a
    // 1500-character text gives its first 1000 plus the marker.
    if (auto decoded = vrel::json::parse(text))
        return vrel::json::dump(*decoded, 2);
    if (text.size() <= 1000)
        return text;
    return text.left(1000) + QStringLiteral("...[text truncated]");
}

void EncryptInterceptor::_logRequest(const HttpRequest &request, const Json &plainValue, const QString &outgoingBody,
                                     const QString &timestamp)
{
    Log::network(kTop);
    line(QStringLiteral("请求开始 [") + timestamp + QLatin1Char(']'));
    Log::network(kMiddle);
    line(QStringLiteral("方法: ") + QString::fromLatin1(request.method));
    line(QStringLiteral("URL: ") + request.url.toString());
    Log::network(kMiddle);
    line(QStringLiteral("请求头 (Headers):"));
    for (const auto &[name, value] : request.headers) {
        QString shown = QString::fromUtf8(value);
        // Only Authorization is masked, matched case-insensitively; every other header is printed
        // in full.
        if (name.compare("Authorization", Qt::CaseInsensitive) == 0)
            shown = vrel::maskSecret(shown);
        line(QStringLiteral("  ") + QString::fromLatin1(name) + QStringLiteral(": ") + shown);
    }
    Log::network(kMiddle);
    if (!plainValue.empty()) {
        // A masked copy of the plain body. The same helper runs in _logResponse with the flag
        // false.
        const Json logged = vrel::maskBodyForLog(plainValue, true);
        const QString compact = vrel::json::dump(logged);
        line(QStringLiteral("请求体 (Body):"));
        line(QStringLiteral("请求体 (json):") + compact);
        writeFormatted(_formatJson(compact));
    } else {
        line(QStringLiteral("请求体 (Body): 无"));
    }
    Log::network(kMiddle);
    line(QStringLiteral("加密后的包体长度: ") + QString::number(outgoingBody.size()));
    Log::network(kMiddle);
    line(QStringLiteral("开始时间: ") + localTimeOfMicros(SafeIntParser::parse(timestamp)));
    Log::network(kBottom);
}

void EncryptInterceptor::_logResponse(const HttpResponse &response, const std::optional<Json> &body,
                                      const QString &timestamp, const QString &requestTimestamp)
{
    const qint64 now = vrel::async::Clock::instance().epochMicros();
    // Example: a request timestamp of 1000000000 µs and now of 1002500000 µs give 2500000 / 1000 =
    // 2500 ms.
    const qint64 elapsedMs = (now - SafeIntParser::parse(requestTimestamp)) / 1000;
    Log::network(kTop);
    line(QStringLiteral("响应完成 [") + timestamp + QStringLiteral("] - ") + QString::number(elapsedMs) +
         QStringLiteral("ms"));
    Log::network(kMiddle);
    line(QStringLiteral("URL: ") + response.request.url.toString());
    // A status of 0 or below is printed as -1.
    line(QStringLiteral("状态码: ") + QString::number(response.statusCode > 0 ? response.statusCode : -1));
    Log::network(kMiddle);
    if (body && !body->empty()) {
        line(QStringLiteral("响应体 (Response):"));
        writeFormatted(_formatJson(vrel::json::dump(vrel::maskBodyForLog(*body, false))));
    } else {
        line(QStringLiteral("响应体 (Body): 无"));
    }
    Log::network(kMiddle);
    line(QStringLiteral("请求耗时: ") + QString::number(elapsedMs) + QStringLiteral("ms"));
    line(QStringLiteral("结束时间: ") + localTimeOfMicros(now));
    Log::network(kBottom);
}
