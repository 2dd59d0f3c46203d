/*
 * Fakes the service's encrypted JSON API on top of a FakeHttpsServer, whose fallback sends every
 * path not registered directly on the server into _answer. _answer base64-decodes the body,
 * decrypts it with AES-128-CBC under a key derived from the request's timestamp header, and parses
 * it as JSON. It then records the request and looks up the handler for the path. Before the
 * handler runs, refusal() and an optional gate may replace its answer, and envelope() wraps the
 * chosen ServiceReply as code, message, timestamp and encrypted data. FakeLineList,
 * FakeUpdateCheck and FakeActivity register handlers on a service and hold the counters and
 * replies those handlers read.
 */
#include "fakes/fake_service.h"

#include "utils/encrypt_key.h"
#include "vrel_async/clock.h"

#include <openssl/evp.h>

#include <chrono>
#include <memory>

using Json = nlohmann::ordered_json;

namespace {

struct CipherFree {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// Needs a 16-byte key and uses it as the IV as well. Returns nullopt for a wrong key length, a
// context or init failure, or an update or final failure, such as bad padding while decrypting.
std::optional<QByteArray> aes(const QByteArray &input, const QByteArray &key, bool encrypt)
{
    if (key.size() != 16)
        return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx(EVP_CIPHER_CTX_new());
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, k, k, encrypt ? 1 : 0) != 1)
        return std::nullopt;
    // Padding can add up to one block, so the buffer gets 16 extra bytes. For example, a 20-byte
    // plaintext encrypts to 32 bytes and fits in the 36-byte buffer.
    QByteArray out(input.size() + 16, Qt::Uninitialized);
    int n = 0;
    int tail = 0;
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    if (EVP_CipherUpdate(ctx.get(), o, &n, reinterpret_cast<const unsigned char *>(input.constData()),
                         static_cast<int>(input.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), o + n, &tail) != 1)
        return std::nullopt;
    out.truncate(n + tail);
    return out;
}

} // namespace

ServiceReply ServiceReply::ok(std::optional<Json> data)
{
    ServiceReply reply;
    reply.data = std::move(data);
    return reply;
}

ServiceReply ServiceReply::withCode(qint64 code, const QString &message)
{
    ServiceReply reply;
    reply.code = code;
    reply.message = message;
    return reply;
}

ServiceReply ServiceReply::raw(const QByteArray &body, int httpStatus)
{
    ServiceReply reply;
    reply.rawBody = body;
    reply.httpStatus = httpStatus;
    return reply;
}

ServiceReply ServiceReply::httpError(int httpStatus)
{
    // The body goes out as a raw "{}", so envelope() returns it unchanged with the given status.
    ServiceReply reply = raw("{}", httpStatus);
    return reply;
}

FakeService::FakeService()
{
    // Both constructors must install this fallback, or no service path would reach _answer.
    _server.setFallback([this](const FakeRequest &request) { return _answer(request); });
}

FakeService::FakeService(const TlsIdentity &identity) : _server(identity)
{
    _server.setFallback([this](const FakeRequest &request) { return _answer(request); });
}

void FakeService::setRecording(bool recording)
{
    _recording = recording;
    _server.setRecording(recording);
}

bool FakeService::start(quint16 port)
{
    return _server.start(port);
}

void FakeService::stop()
{
    _server.stop();
}

void FakeService::on(const QString &path, Handler handler)
{
    _handlers[path] = std::move(handler);
    // Calling on() for a path that was registered with onPlain() turns that path back into an
    // encrypted one.
    _plainPaths.erase(path);
}

void FakeService::onPlain(const QString &path, Handler handler)
{
    _handlers[path] = std::move(handler);
    _plainPaths.insert(path);
}

std::optional<ServiceReply> FakeService::refusal(const ServiceRequest &request) const
{
    // A path counts as plain if it was registered with onPlain() or appears in kPlainPaths.
    const bool plain = _plainPaths.count(request.raw.path) != 0 || kPlainPaths.count(request.raw.path) != 0;
    // Encrypted paths always have their timestamp checked. Plain paths are checked only when they
    // send the header. A missing or non-numeric timestamp, or one outside now plus or minus the
    // window in microseconds, is refused.
    if (!plain || request.raw.headers.contains("timestamp")) {
        bool numeric = false;
        const qint64 sent = request.timestamp.toLongLong(&numeric);
        const qint64 now = _clock ? _clock() : vrel::async::Clock::instance().epochMicros();
        const qint64 window = std::chrono::duration_cast<std::chrono::microseconds>(kTimestampWindow).count();
        if (!numeric || sent < now - window || sent > now + window)
            return ServiceReply::withCode(kBadRequest, QStringLiteral("请求时间戳无效"));
    }
    // An encrypted path also needs a body that decrypted and parsed as JSON.
    if (!plain && !request.plain)
        return ServiceReply::withCode(kBadRequest, QStringLiteral("请求数据无法解密"));
    return std::nullopt;
}

void FakeService::script(const QString &path, std::vector<ServiceReply> replies)
{
    // The queue and the position live behind shared pointers, so every copy of the handler
    // advances the same position.
    auto queue = std::make_shared<std::vector<ServiceReply>>(std::move(replies));
    auto next = std::make_shared<std::size_t>(0);
    on(path, [queue, next](const ServiceRequest &) {
        if (queue->empty())
            return ServiceReply::ok();
        // The index is clamped to the last reply. With replies [A, B], successive requests get A,
        // B, B, B and so on. An empty list always answers ok().
        std::size_t index = std::min(*next, queue->size() - 1);
        ++*next;
        return (*queue)[index];
    });
}

std::vector<ServiceRequest> FakeService::received(const QString &path) const
{
    std::vector<ServiceRequest> out;
    // Returns matches in arrival order. It holds only what was received while recording was on.
    for (const auto &request : _received)
        if (request.raw.path == path)
            out.push_back(request);
    return out;
}

QString FakeService::keyFor(const QString &timestamp)
{
    return QString::fromStdString(vrel::envelopeKeyFromTimestamp(timestamp.toStdString()));
}

std::optional<QByteArray> FakeService::decrypt(const QByteArray &base64, const QString &timestamp)
{
    // Invalid base64 aborts decoding, so such a body yields nullopt and the request keeps no plain
    // JSON.
    auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return aes(*decoded, keyFor(timestamp).toUtf8(), false);
}

QByteArray FakeService::encrypt(const QByteArray &plain, const QString &timestamp)
{
    // If encryption fails, the result is an empty string.
    return aes(plain, keyFor(timestamp).toUtf8(), true).value_or(QByteArray()).toBase64();
}

QString FakeService::freshTimestamp()
{
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return QString::number(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

QString FakeService::refusingOrigin()
{
    // Starts a throwaway service to obtain an origin and then stops it, so the returned origin has
    // nothing listening behind it. Returns an empty string if the service could not start.
    FakeService closed;
    if (!closed.start())
        return QString();
    const QString origin = closed.origin();
    closed.stop();
    return origin;
}

QByteArray FakeService::envelope(const ServiceReply &reply)
{
    // A raw body bypasses all enveloping.
    if (reply.rawBody)
        return *reply.rawBody;
    Json body = Json::object();
    body["code"] = reply.code;
    if (reply.message)
        body["message"] = reply.message->toStdString();
    // The timestamp is chosen once so that the same value keys the data encryption and appears in
    // the reply. With omitTimestamp the field is dropped, but the data is still encrypted under
    // that timestamp.
    const QString timestamp = reply.timestamp.value_or(freshTimestamp());
    if (!reply.omitTimestamp)
        body["timestamp"] = timestamp.toStdString();
    if (reply.data)
        body["data"] = encrypt(QByteArray::fromStdString(reply.data->dump()), timestamp).toStdString();
    return QByteArray::fromStdString(body.dump());
}

FakeReply FakeService::_answer(const FakeRequest &request)
{
    ServiceRequest received;
    received.raw = request;
    received.timestamp = QString::fromLatin1(request.headers.value("timestamp"));
    if (request.headers.contains("authorization"))
        received.authorization = QString::fromUtf8(request.headers.value("authorization"));
    // Any failure in decoding, decryption or parsing leaves plain unset rather than rejecting the
    // request.
    if (auto plain = decrypt(request.body, received.timestamp)) {
        Json parsed = Json::parse(plain->toStdString(), nullptr, false);
        if (!parsed.is_discarded())
            received.plain = std::move(parsed);
    }
    // Recording happens before the path lookup, so requests to unhandled paths are recorded too.
    if (_recording)
        _received.push_back(received);

    auto it = _handlers.find(request.path);
    // An unhandled path gets 404 before any timestamp or decryption check.
    if (it == _handlers.end())
        return FakeReply::json("{}", 404);
    // The order is refusal(), then the gate, then the handler. A refused or gated request never
    // reaches the handler.
    std::optional<ServiceReply> gated = refusal(received);
    if (!gated && _gate)
        gated = _gate(received);
    const ServiceReply reply = gated ? std::move(*gated) : it->second(received);
    FakeReply answer = FakeReply::json(envelope(reply), reply.httpStatus);
    answer.delayMs = reply.delayMs;
    answer.hold = reply.hold;
    answer.defer = reply.defer;
    return answer;
}

FakeLineList::FakeLineList(FakeService &service)
{
    service.on(kPath, [this](const ServiceRequest &) {
        ++_requests;
        // failNext(2, c) makes the next two requests answer code c and the third answer the lines.
        // The counter and the delay apply to failures as well.
        ServiceReply reply = ServiceReply::ok(_lines);
        if (_failures > 0) {
            --_failures;
            reply = ServiceReply::withCode(_failureCode, QStringLiteral("线路获取失败"));
        }
        reply.delayMs = _delayMs;
        return reply;
    });
}

void FakeLineList::failNext(int failures, qint64 code)
{
    _failures = failures;
    _failureCode = code;
}

FakeUpdateCheck::FakeUpdateCheck(FakeService &service)
{
    service.on(kPath, [this, &service](const ServiceRequest &) {
        ++_requests;
        // By default the download page of this service, whose origin is known
        // only once it listens.
        return _reply ? *_reply : ServiceReply::ok(optionalUpdate(service.origin() + kDownloadPagePath));
    });
    // This page is registered on the server itself, so it skips _answer: no envelope, timestamp or
    // decryption check.
    service.server().on(kDownloadPagePath, [](const FakeRequest &) {
        FakeReply page;
        page.contentType = "text/html; charset=utf-8";
        page.body =
            QByteArrayLiteral("<!doctype html><html lang=\"zh\"><meta charset=\"utf-8\"><title>Vrel 下载</title>"
                              "<body><h1>Vrel 9.0.0</h1><p>新版本安装包下载页（演示服务）。</p></body></html>");
        return page;
    });
}

nlohmann::ordered_json FakeUpdateCheck::optionalUpdate(const QString &targetUrl)
{
    // Builds the data object of the update check, with targetUrl set to the given address and
    // marketUrl set to null.
    return nlohmann::ordered_json{{"type", 1},
                                  {"targetDesc", "1. 新增线路延迟显示\n2. 优化加速连接速度\n3. 修复已知问题"},
                                  {"targetVersion", "9.0.0"},
                                  {"marketUrl", nullptr},
                                  {"targetUrl", targetUrl.toStdString()}};
}

// ---- FakeActivity ----

FakeActivity::FakeActivity(FakeService &service)
{
    // A banner source, when set, decides each reply from the request. Otherwise the fixed banner
    // reply is returned.
    service.on(kBannerPath,
               [this](const ServiceRequest &request) { return _bannerSource ? _bannerSource(request) : _bannerReply; });
    service.on(kCommentPath, [this](const ServiceRequest &request) {
        if (_recording)
            _comments.push_back(request.plain.value_or(nlohmann::ordered_json()));
        return _commentReply;
    });
}
