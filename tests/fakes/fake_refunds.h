#pragma once

// FakeRefunds: the refund request endpoints of the service on a FakeService,
// every request keyed by its login token (the `Authorization` header), over
// requests kept in memory (state()/restoreState() for a service that keeps
// them across runs):
//  - /s/v1/refund/request/orders: {"canApply", "unavailableReason",
//    "pendingRequestId" (0: none), "list": the token's eligible orders}. The
//    orders come from the order source (none without one); an order that
//    already has a refund request is left out. canApply: orders are left and
//    no request of the token is under review.
//  - /s/v1/refund/request/list {page (from 1), pageSize}: {"list", "total"},
//    the token's requests newest first; a page beyond the end is empty.
//  - /s/v1/refund/request/info {id}: the request's detail; kUnknownRequest
//    for an id it never gave or another token's.
//  - /s/v1/refund/request/create {orderId, reason, desc, confirmed,
//    attachments?}: the new request, answered as its detail. Refused: a
//    request of the token under review (kPendingRequest), an order that is
//    not eligible (kOrderNotEligible), an empty reason or description
//    (kMissingReason, kMissingDescription), `confirmed` other than the
//    boolean true (kNotConfirmed), more than kMaxAttachments attachments
//    (kTooManyAttachments), an attachment that is not an upload token of
//    this login token whose file arrived and that no request uses yet
//    (kBadAttachment).
//  - /s/v1/refund/request/upload/image and .../upload/video {filename}: an
//    upload grant {"method": "PUT", "uploadUrl", "headers":
//    {"x-upload-signature"}, "uploadToken", "expiresAt" (seconds, now +
//    kGrantSeconds), "maxFileSize"}; refused for an empty name (kBadFileName)
//    or a name whose extension is not a picture (image) or a video (video)
//    (kUnsupportedFileType).
// The grant's address, kUploadPrefix<id>?name=<file name> on the service's
// origin, takes one PUT: with the grant's signature header, a Content-Length
// equal to the body's size and no more than maxFileSize, before the grant
// expires and only once. It answers 200 with an empty body and the upload
// token becomes usable; 403 for a wrong signature, an expired grant or one
// already used, 413 for a file too large, 411 or 400 for a missing or wrong
// Content-Length, 405 for another method. Only the size of a file is kept.
//
// Times (createTime, expiresAt, expiry) follow the process's
// vrel::async::Clock; createTime is ISO 8601 text at UTC+8. Answers queued
// for a path go out first, in order; PUT answers as set or queued go out in
// place of the fake's own (the upload is still checked).

#include "fakes/fake_service.h"

#include <nlohmann/json.hpp>

#include <QMap>
#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class FakeRefunds {
public:
    using Json = nlohmann::ordered_json;

    static inline const QString kOrdersPath = QStringLiteral("/s/v1/refund/request/orders");
    static inline const QString kListPath = QStringLiteral("/s/v1/refund/request/list");
    static inline const QString kInfoPath = QStringLiteral("/s/v1/refund/request/info");
    static inline const QString kCreatePath = QStringLiteral("/s/v1/refund/request/create");
    static inline const QString kImageGrantPath = QStringLiteral("/s/v1/refund/request/upload/image");
    static inline const QString kVideoGrantPath = QStringLiteral("/s/v1/refund/request/upload/video");
    static inline const QString kUploadPrefix = QStringLiteral("/upload/refund/");
    static inline const QByteArray kSignatureHeader = QByteArrayLiteral("x-upload-signature");

    static constexpr qint64 kMaxFileSize = 20971520;
    static constexpr qint64 kGrantSeconds = 600;
    static constexpr int kMaxAttachments = 5;

    static constexpr qint64 kBadRequest = 4000;
    static constexpr qint64 kUnknownRequest = 4404;
    static constexpr qint64 kOrderNotEligible = 4601;
    static constexpr qint64 kMissingReason = 4602;
    static constexpr qint64 kMissingDescription = 4603;
    static constexpr qint64 kNotConfirmed = 4604;
    static constexpr qint64 kTooManyAttachments = 4605;
    static constexpr qint64 kBadAttachment = 4606;
    static constexpr qint64 kPendingRequest = 4607;
    static constexpr qint64 kBadFileName = 4608;
    static constexpr qint64 kUnsupportedFileType = 4609;

    // One order that may be refunded, as the order source gives it.
    struct Order {
        QString orderId;
        QString skuShowName;
        double payAmount = 0;
        QString payTime; // ISO 8601 text with an offset
    };
    // The paid orders of a login token that a refund may be asked for.
    using OrderSource = std::function<std::vector<Order>(const QString &token)>;

    enum class Status { Pending, Approved, Rejected };

    struct Request {
        qint64 id = 0;
        QString token;
        QString orderId;
        QString skuShowName;
        double payAmount = 0;
        QString reason;
        QString desc;
        std::vector<QString> attachments; // upload tokens
        qint64 createSeconds = 0;         // since the epoch
        Status status = Status::Pending;
        std::optional<QString> reviewReply; // set by the decision
    };

    // One PUT that reached an upload address.
    struct Upload {
        QString path;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        qint64 size = 0;                      // bytes of the body
        int status = 0;                       // the fake's own verdict
    };

    // Told after a request was created or decided.
    using RequestObserver = std::function<void(const Request &)>;
    // Told of every change of the requests.
    using StateObserver = std::function<void()>;

    explicit FakeRefunds(FakeService &service);

    void setOrderSource(OrderSource source) { _source = std::move(source); }
    void setRequestObserver(RequestObserver observer) { _requestObserver = std::move(observer); }
    void setStateObserver(StateObserver observer) { _stateObserver = std::move(observer); }
    // Answers for the next requests of `path`, before the usual ones.
    void queue(const QString &path, std::vector<ServiceReply> replies);
    // The answer of every PUT while set, in place of the fake's own; the
    // upload is completed only when its checks pass and `reply` is a 2xx
    // that is not held.
    void setPutReply(std::optional<FakeReply> reply) { _putReply = std::move(reply); }
    // Answers of the next PUTs, in order, before a set one (as setPutReply).
    void queuePut(std::vector<FakeReply> replies);
    // The largest file of the grants given from now on.
    void setMaxFileSize(qint64 bytes) { _maxFileSize = bytes; }

    // Decides a request under review: approved or rejected with `reply`.
    // False for an unknown id, one already decided, or Status::Pending.
    bool decide(qint64 id, Status status, const QString &reply);

    // The requests of `token`, newest first.
    std::vector<Request> requests(const QString &token) const;
    // Every request under review, oldest first.
    std::vector<Request> underReview() const;
    std::optional<Request> request(qint64 id) const;
    // The eligible orders of `token` (the source's, without those that have
    // a request).
    std::vector<Order> eligibleOrders(const QString &token) const;
    const std::vector<Upload> &uploads() const { return _uploads; }
    void setRecording(bool recording) { _recording = recording; }

    // "pending", "approved", "rejected" (the list's words).
    static QString statusText(Status status);
    // createTime: ISO 8601 at UTC+8 ("2024-05-01T13:09:00+08:00").
    static QString timeText(qint64 secondsSinceEpoch);

    Json state() const;
    void restoreState(const Json &state);

private:
    struct Grant {
        QString token; // the login token it was given to
        QString uploadToken;
        QByteArray signature;
        qint64 expiresAt = 0;
        qint64 maxFileSize = 0;
        bool completed = false; // its file arrived
        bool attached = false;  // a request uses it
    };

    ServiceReply _answer(const QString &path, const ServiceRequest &request);
    ServiceReply _orders(const QString &token) const;
    ServiceReply _list(const ServiceRequest &request) const;
    ServiceReply _info(const ServiceRequest &request) const;
    ServiceReply _create(const ServiceRequest &request);
    ServiceReply _grant(const ServiceRequest &request, bool video);
    FakeReply _put(const QString &uploadId, const FakeRequest &request);
    FakeReply _verdict(const QString &uploadId, const FakeRequest &request);
    Json _detail(const Request &request) const;
    static Json _record(const Request &request);
    bool _hasPending(const QString &token) const;
    void _changed(const Request &request);

    FakeService &_service;
    OrderSource _source;
    std::map<qint64, Request> _requests; // by id, oldest first
    qint64 _next = 1;
    std::map<QString, Grant> _grants;          // by upload id (the address's last segment)
    std::map<QString, QString> _grantsByToken; // upload token -> upload id
    std::map<QString, std::deque<ServiceReply>> _queued;
    std::optional<FakeReply> _putReply;
    std::deque<FakeReply> _queuedPuts;
    qint64 _maxFileSize = kMaxFileSize;
    std::vector<Upload> _uploads;
    bool _recording = true;
    RequestObserver _requestObserver;
    StateObserver _stateObserver;
};
