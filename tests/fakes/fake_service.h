#pragma once

// FakeService: the service API on loopback HTTPS, speaking the encrypted
// envelope with the client's own key function (utils/encrypt_key.h) and its
// own AES code, so that the client's encryption is checked, not mirrored.
//
// Tests script the answers per path (codes, data, HTTP statuses, delays,
// held answers, malformed bodies, sequences) and read what the service
// received, decrypted. Paths without a script answer 404.
//
// It is as strict as the service: before a path's gate or handler sees a
// request, it refuses with code 4000 (kBadRequest)
//  - a `timestamp` header that is not a number of microseconds within
//    kTimestampWindow of its clock (the process's vrel::async::Clock unless
//    setClock() gives another), and
//  - a body that is not base64 of AES under the timestamp's key over a JSON
//    value (an empty body included).
// The paths the service serves outside the envelope (kPlainPaths: the file
// upload and the two plain reports, and any given with onPlain()) have their
// body read as it is, and their timestamp checked only when one is sent.
// Refused requests are recorded like the others.

#include "fakes/fake_https_server.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

struct ServiceRequest {
    FakeRequest raw;
    QString timestamp;                    // the `timestamp` header
    std::optional<QString> authorization; // the `Authorization` header
    // The decrypted body; absent when the body did not decrypt to JSON under
    // the key of `timestamp`.
    std::optional<nlohmann::ordered_json> plain;

    // The text under `key` in the decrypted body; empty when it is not a text.
    QString textOf(const char *key) const
    {
        if (!plain || !plain->is_object())
            return QString();
        auto it = plain->find(key);
        return it != plain->end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
    }
};

struct ServiceReply {
    qint64 code = 0;
    std::optional<QString> message = QStringLiteral("success");
    std::optional<nlohmann::ordered_json> data; // sent encrypted
    // The answer's timestamp (absent: a fresh one); `omitTimestamp` leaves it out.
    std::optional<QString> timestamp;
    bool omitTimestamp = false;
    int httpStatus = 200;
    int delayMs = 0;
    bool hold = false;
    std::function<void(std::function<void()> send)> defer; // see FakeReply::defer
    std::optional<QByteArray> rawBody;                     // sent as it is instead of an envelope

    static ServiceReply ok(std::optional<nlohmann::ordered_json> data = std::nullopt);
    static ServiceReply withCode(qint64 code, const QString &message = QStringLiteral("error"));
    static ServiceReply raw(const QByteArray &body, int httpStatus = 200);
    static ServiceReply httpError(int httpStatus);
};

class FakeService {
public:
    using Handler = std::function<ServiceReply(const ServiceRequest &)>;

    // On the test processes' TLS identity, or on `identity` (the demo service's).
    FakeService();
    explicit FakeService(const TlsIdentity &identity);

    bool start(quint16 port = 0);
    void stop();
    QString origin() const { return _server.origin(); }
    FakeHttpsServer &server() { return _server; }

    static constexpr qint64 kBadRequest = 4000;
    static inline const std::set<QString> kPlainPaths = {QStringLiteral("/s/v1/file/upload"),
                                                         QStringLiteral("/s/v1/boost/log"),
                                                         QStringLiteral("/s/v1/network/fail/log")};
    static constexpr std::chrono::minutes kTimestampWindow{10};

    // An envelope path.
    void on(const QString &path, Handler handler);
    // A path whose body is not enveloped (a multipart upload).
    void onPlain(const QString &path, Handler handler);
    // The service's time in microseconds since the epoch; null: the
    // process's clock again.
    using EpochMicros = std::function<qint64()>;
    void setClock(EpochMicros clock) { _clock = std::move(clock); }
    // The refusal of a request the service cannot accept: 4000 with the
    // reason; nullopt when it is readable and on time.
    std::optional<ServiceReply> refusal(const ServiceRequest &request) const;
    // Consulted before the path's handler: an answer from it is sent instead.
    using Gate = std::function<std::optional<ServiceReply>(const ServiceRequest &)>;
    void setGate(Gate gate) { _gate = std::move(gate); }
    // Answers in this order; the last answer repeats.
    void script(const QString &path, std::vector<ServiceReply> replies);

    // Everything received, in order, or what reached one path.
    const std::vector<ServiceRequest> &received() const { return _received; }
    std::vector<ServiceRequest> received(const QString &path) const;
    void clearReceived() { _received.clear(); }
    // A service that runs for long keeps nothing of what it received.
    void setRecording(bool recording);

    // The envelope of the service side.
    static QString keyFor(const QString &timestamp);
    static std::optional<QByteArray> decrypt(const QByteArray &base64, const QString &timestamp);
    static QByteArray encrypt(const QByteArray &plain, const QString &timestamp);
    static QByteArray envelope(const ServiceReply &reply);
    // A 16-digit timestamp of now.
    static QString freshTimestamp();
    // The origin of a service that was started and stopped again: a
    // connection to it is refused. Empty when no service could start.
    static QString refusingOrigin();

private:
    FakeReply _answer(const FakeRequest &request);

    FakeHttpsServer _server;
    std::map<QString, Handler> _handlers;
    std::set<QString> _plainPaths;
    EpochMicros _clock;
    Gate _gate;
    std::vector<ServiceRequest> _received;
    bool _recording = true;
};

// The line list endpoint /s/v1/line/list on a FakeService: it answers the set
// lines (a JSON list, or any other data to send as it is), after refusing the
// next `failures` requests with a server code; every answer after `delayMs`.
class FakeLineList {
public:
    static inline const QString kPath = QStringLiteral("/s/v1/line/list");

    explicit FakeLineList(FakeService &service);

    void setLines(nlohmann::ordered_json lines) { _lines = std::move(lines); }
    const nlohmann::ordered_json &lines() const { return _lines; }
    void failNext(int failures, qint64 code = 5000);
    void setDelayMs(int delayMs) { _delayMs = delayMs; }
    int requests() const { return _requests; }

private:
    nlohmann::ordered_json _lines = nlohmann::ordered_json::array();
    int _failures = 0;
    qint64 _failureCode = 5000;
    int _requests = 0;
    int _delayMs = 0;
};

// The update check /s/v1/app/update/check on a FakeService: it answers the set
// reply (by default an optional update, `optionalUpdate`), and serves a small
// download page at kDownloadPagePath on the same origin.
class FakeUpdateCheck {
public:
    static inline const QString kPath = QStringLiteral("/s/v1/app/update/check");
    static inline const QString kDownloadPagePath = QStringLiteral("/download.html");

    explicit FakeUpdateCheck(FakeService &service);

    // An optional update to a version above any client of this tree, with a
    // short changelog, downloaded from `targetUrl`.
    static nlohmann::ordered_json optionalUpdate(const QString &targetUrl);

    void setReply(ServiceReply reply) { _reply = std::move(reply); }
    int requests() const { return _requests; }

private:
    std::optional<ServiceReply> _reply;
    int _requests = 0;
};

// The home banners /s/v1/banner/list and the rating submission
// /s/v1/jasu/comment/add on a FakeService: the banner answer as set (code 0
// with an empty list at first), or the one a banner source gives for each
// request; submissions answered as set (code 0 at first), their decrypted
// bodies kept in order.
class FakeActivity {
public:
    static inline const QString kBannerPath = QStringLiteral("/s/v1/banner/list");
    static inline const QString kCommentPath = QStringLiteral("/s/v1/jasu/comment/add");

    explicit FakeActivity(FakeService &service);

    void setBannerReply(ServiceReply reply) { _bannerReply = std::move(reply); }
    // The banner answer to each request (for instance by who asks), in place
    // of the set one; null: the set one again.
    using BannerSource = std::function<ServiceReply(const ServiceRequest &request)>;
    void setBannerSource(BannerSource source) { _bannerSource = std::move(source); }
    void setCommentReply(ServiceReply reply) { _commentReply = std::move(reply); }
    const std::vector<nlohmann::ordered_json> &comments() const { return _comments; }
    void setRecording(bool recording) { _recording = recording; }

private:
    ServiceReply _bannerReply = ServiceReply::ok(nlohmann::ordered_json::array());
    BannerSource _bannerSource;
    ServiceReply _commentReply = ServiceReply::ok();
    std::vector<nlohmann::ordered_json> _comments;
    bool _recording = true;
};
