/*
 * Fakes the refund flow on a FakeService: eligible orders, the list and detail of a token's
 * requests, creating a request, and upload grants whose PUT routes are added to the service's
 * server. Every path first takes its own queued replies and otherwise goes through _answer to a
 * handler. Requests live in _requests keyed by ascending id. Grants live in _grants keyed by
 * upload id and are found by upload token through _grantsByToken; a grant must be completed by an
 * accepted PUT before _create will take it as an attachment. decide() moves a pending request to a
 * final status. state() and restoreState() carry the requests and the id counter across instances,
 * and every create or decision notifies the observers.
 */
#include "fakes/fake_refunds.h"

#include "vrel_async/clock.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QTimeZone>
#include <QUrl>

#include <algorithm>
#include <set>

using Json = FakeRefunds::Json;

namespace {

const QStringList kPictureExtensions = {QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
                                        QStringLiteral("gif"),  QStringLiteral("bmp"),  QStringLiteral("webp"),
                                        QStringLiteral("heif"), QStringLiteral("svg")};
const QStringList kVideoExtensions = {QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("avi"),
                                      QStringLiteral("mkv"), QStringLiteral("wmv"), QStringLiteral("flv"),
                                      QStringLiteral("webm")};

// Times are shown at a fixed +8 hour offset, with no daylight-saving rules.
constexpr int kChinaOffsetSeconds = 8 * 3600;

qint64 nowSeconds()
{
    // Reads the shared async Clock instead of the system time, so tests that move that clock also
    // move creation times and grant expiry.
    return vrel::async::Clock::instance().epochMs() / 1000;
}

// 128 random bits as hex text.
QString randomText()
{
    QRandomGenerator *random = QRandomGenerator::global();
    // Each 64-bit value is padded to 16 hex digits, so the text is always 32 characters long.
    return QStringLiteral("%1%2")
        .arg(random->generate64(), 16, 16, QLatin1Char('0'))
        .arg(random->generate64(), 16, 16, QLatin1Char('0'));
}

QString textOf(const Json &object, const char *key)
{
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Accepts only JSON integers; 2.0 or "2" count as missing.
std::optional<qint64> integerOf(const Json &object, const char *key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer())
        return std::nullopt;
    return it->get<qint64>();
}

// Takes what follows the last dot, lowercased: "a.b.JPG" gives "jpg". A name without a dot, or
// ending in one, gives "", which is in neither extension list.
QString extensionOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

// A status with an empty text/plain body; the PUT route answers with these.
FakeReply emptyReply(int status)
{
    FakeReply reply;
    reply.status = status;
    reply.contentType = "text/plain";
    return reply;
}

// Pending, and any value outside the three cases, falls through to "pending".
const char *statusWord(FakeRefunds::Status status)
{
    switch (status) {
    case FakeRefunds::Status::Approved:
        return "approved";
    case FakeRefunds::Status::Rejected:
        return "rejected";
    case FakeRefunds::Status::Pending:
        break;
    }
    return "pending";
}

std::optional<FakeRefunds::Status> statusFromWord(const QString &word)
{
    if (word == QLatin1String("pending"))
        return FakeRefunds::Status::Pending;
    if (word == QLatin1String("approved"))
        return FakeRefunds::Status::Approved;
    if (word == QLatin1String("rejected"))
        return FakeRefunds::Status::Rejected;
    return std::nullopt;
}

} // namespace

FakeRefunds::FakeRefunds(FakeService &service) : _service(service)
{
    // Each route captures its own path, which _answer uses to pick a queue and a handler.
    for (const QString &path : {kOrdersPath, kListPath, kInfoPath, kCreatePath, kImageGrantPath, kVideoGrantPath})
        service.on(path, [this, path](const ServiceRequest &request) { return _answer(path, request); });
}

void FakeRefunds::queue(const QString &path, std::vector<ServiceReply> replies)
{
    for (ServiceReply &reply : replies)
        _queued[path].push_back(std::move(reply));
}

void FakeRefunds::queuePut(std::vector<FakeReply> replies)
{
    for (FakeReply &reply : replies)
        _queuedPuts.push_back(std::move(reply));
}

QString FakeRefunds::statusText(Status status)
{
    return QString::fromLatin1(statusWord(status));
}

// Seconds 0 give 1970-01-01 08:00 with a +08:00 offset in ISO form.
QString FakeRefunds::timeText(qint64 secondsSinceEpoch)
{
    return QDateTime::fromSecsSinceEpoch(secondsSinceEpoch, QTimeZone(kChinaOffsetSeconds)).toString(Qt::ISODate);
}

ServiceReply FakeRefunds::_answer(const QString &path, const ServiceRequest &request)
{
    auto queued = _queued.find(path);
    if (queued != _queued.end() && !queued->second.empty()) {
        ServiceReply reply = std::move(queued->second.front());
        queued->second.pop_front();
        return reply;
    }
    // Any registered path other than these four is one of the two grant paths.
    if (path == kOrdersPath)
        return _orders(request.authorization.value_or(QString()));
    if (path == kListPath)
        return _list(request);
    if (path == kInfoPath)
        return _info(request);
    if (path == kCreatePath)
        return _create(request);
    return _grant(request, path == kVideoGrantPath);
}

bool FakeRefunds::_hasPending(const QString &token) const
{
    return std::any_of(_requests.begin(), _requests.end(), [&token](const auto &entry) {
        return entry.second.token == token && entry.second.status == Status::Pending;
    });
}

// Without a source there are no eligible orders. An order is dropped once any request, in any
// status and from any token, names its orderId. Orders with an empty id are dropped as well.
std::vector<FakeRefunds::Order> FakeRefunds::eligibleOrders(const QString &token) const
{
    if (!_source)
        return {};
    std::vector<Order> out;
    for (Order &order : _source(token)) {
        const bool requested = std::any_of(_requests.begin(), _requests.end(), [&order](const auto &entry) {
            return entry.second.orderId == order.orderId;
        });
        if (!requested && !order.orderId.isEmpty())
            out.push_back(std::move(order));
    }
    return out;
}

ServiceReply FakeRefunds::_orders(const QString &token) const
{
    const std::vector<Order> orders = eligibleOrders(token);
    // The map runs in ascending id, so with more than one pending request for a token the highest
    // id is reported.
    qint64 pendingId = 0;
    for (const auto &[id, request] : _requests) {
        if (request.token == token && request.status == Status::Pending)
            pendingId = id;
    }
    Json list = Json::array();
    for (const Order &order : orders) {
        list.push_back(Json{{"orderId", order.orderId.toStdString()},
                            {"skuShowName", order.skuShowName.toStdString()},
                            {"payAmount", order.payAmount},
                            {"payTime", order.payTime.toStdString()}});
    }
    // The pending request's reason wins over the lack of orders; the reason is "" when applying is
    // allowed.
    QString reason;
    if (pendingId != 0)
        reason = QStringLiteral("已有审核中的退款申请");
    else if (orders.empty())
        reason = QStringLiteral("暂无可申请退款的订单");
    return ServiceReply::ok(Json{{"canApply", pendingId == 0 && !orders.empty()},
                                 {"unavailableReason", reason.toStdString()},
                                 {"pendingRequestId", pendingId},
                                 {"list", std::move(list)}});
}

Json FakeRefunds::_record(const Request &request)
{
    Json record{{"id", request.id},
                {"skuShowName", request.skuShowName.toStdString()},
                {"payAmount", request.payAmount},
                {"reason", request.reason.toStdString()},
                {"createTime", timeText(request.createSeconds).toStdString()},
                {"orderId", request.orderId.toStdString()},
                {"status", statusWord(request.status)}};
    if (request.reviewReply)
        record["reviewReply"] = request.reviewReply->toStdString();
    return record;
}

// Pending shows as "reviewing" here, while _record and state() write "pending". canApply is true
// only for a decided request whose token has no pending request and still has an eligible order.
Json FakeRefunds::_detail(const Request &request) const
{
    const bool decided = request.status != Status::Pending;
    Json detail{{"status", decided ? statusWord(request.status) : "reviewing"},
                {"id", request.id},
                {"createTime", timeText(request.createSeconds).toStdString()}};
    if (request.reviewReply)
        detail["reviewReply"] = request.reviewReply->toStdString();
    detail["canApply"] = decided && !_hasPending(request.token) && !eligibleOrders(request.token).empty();
    return detail;
}

ServiceReply FakeRefunds::_list(const ServiceRequest &request) const
{
    const Json body = request.plain.value_or(Json());
    // page and pageSize must both be integers of at least 1; anything else answers kBadRequest.
    const std::optional<qint64> page = body.is_object() ? integerOf(body, "page") : std::nullopt;
    const std::optional<qint64> pageSize = body.is_object() ? integerOf(body, "pageSize") : std::nullopt;
    if (!page || !pageSize || *page < 1 || *pageSize < 1)
        return ServiceReply::withCode(kBadRequest, QStringLiteral("参数错误"));
    // requests() returns newest first, so page 1 starts at the highest id.
    const std::vector<Request> all = requests(request.authorization.value_or(QString()));
    Json list = Json::array();
    const qint64 total = static_cast<qint64>(all.size());
    // The offset is worked out only for a page that exists (no overflow for
    // a page far beyond the end).
    const qint64 pages = total == 0 ? 0 : (total - 1) / *pageSize + 1;
    if (*page <= pages) {
        const qint64 first = (*page - 1) * *pageSize;
        for (qint64 i = first; i < std::min(total, first + *pageSize); ++i)
            list.push_back(_record(all[static_cast<std::size_t>(i)]));
    }
    return ServiceReply::ok(Json{{"list", std::move(list)}, {"total", total}});
}

ServiceReply FakeRefunds::_info(const ServiceRequest &request) const
{
    const Json body = request.plain.value_or(Json());
    const std::optional<qint64> id = body.is_object() ? integerOf(body, "id") : std::nullopt;
    if (!id)
        return ServiceReply::withCode(kBadRequest, QStringLiteral("参数错误"));
    const auto it = _requests.find(*id);
    // Another token's request answers the same as a missing one.
    if (it == _requests.end() || it->second.token != request.authorization.value_or(QString()))
        return ServiceReply::withCode(kUnknownRequest, QStringLiteral("退款申请不存在"));
    return ServiceReply::ok(_detail(it->second));
}

// The checks run in this order: object body, no pending request, eligible order, reason,
// description, confirmation, then attachments. Each failure returns before anything changes.
ServiceReply FakeRefunds::_create(const ServiceRequest &request)
{
    const QString token = request.authorization.value_or(QString());
    const Json body = request.plain.value_or(Json());
    if (!body.is_object())
        return ServiceReply::withCode(kBadRequest, QStringLiteral("参数错误"));
    if (_hasPending(token))
        return ServiceReply::withCode(kPendingRequest, QStringLiteral("已有审核中的退款申请"));

    const QString orderId = textOf(body, "orderId");
    const std::vector<Order> orders = eligibleOrders(token);
    const auto order = std::find_if(orders.begin(), orders.end(),
                                    [&orderId](const Order &candidate) { return candidate.orderId == orderId; });
    if (orderId.isEmpty() || order == orders.end())
        return ServiceReply::withCode(kOrderNotEligible, QStringLiteral("该订单不可申请退款"));
    const QString reason = textOf(body, "reason").trimmed();
    if (reason.isEmpty())
        return ServiceReply::withCode(kMissingReason, QStringLiteral("请选择退款原因"));
    const QString desc = textOf(body, "desc").trimmed();
    if (desc.isEmpty())
        return ServiceReply::withCode(kMissingDescription, QStringLiteral("请填写问题描述"));
    // Only a JSON true passes; "true", 1 or a missing key answer kNotConfirmed.
    if (body.value("confirmed", Json()) != Json(true))
        return ServiceReply::withCode(kNotConfirmed, QStringLiteral("请确认申请信息真实有效"));

    std::vector<QString> attachments;
    // A missing "attachments" key means none. A key that is present must be an array of at most
    // kMaxAttachments entries.
    if (auto list = body.find("attachments"); list != body.end()) {
        if (!list->is_array())
            return ServiceReply::withCode(kBadAttachment, QStringLiteral("附件无效，请重新上传"));
        if (list->size() > static_cast<std::size_t>(kMaxAttachments))
            return ServiceReply::withCode(kTooManyAttachments, QStringLiteral("最多上传5个图片或视频"));
        std::set<QString> seen;
        for (const Json &element : *list) {
            const QString uploadToken =
                element.is_string() ? QString::fromStdString(element.get<std::string>()) : QString();
            const auto id = _grantsByToken.find(uploadToken);
            const Grant *grant = id == _grantsByToken.end() ? nullptr : &_grants.at(id->second);
            // Each token must name a grant of this login token whose upload completed and which no
            // request has used yet. The seen set rejects the same token twice in one list.
            if (grant == nullptr || grant->token != token || !grant->completed || grant->attached ||
                !seen.insert(uploadToken).second)
                return ServiceReply::withCode(kBadAttachment, QStringLiteral("附件无效，请重新上传"));
            attachments.push_back(uploadToken);
        }
    }

    // Grants are marked only after every entry has passed, so a rejected list leaves all of its
    // grants free for a later request.
    for (const QString &uploadToken : attachments)
        _grants.at(_grantsByToken.at(uploadToken)).attached = true;
    Request created;
    // _next only grows, so ids are never reused; restoreState keeps it above every restored id.
    created.id = _next++;
    created.token = token;
    created.orderId = orderId;
    created.skuShowName = order->skuShowName;
    created.payAmount = order->payAmount;
    created.reason = reason;
    created.desc = desc;
    created.attachments = std::move(attachments);
    created.createSeconds = nowSeconds();
    const qint64 id = created.id;
    _requests[id] = std::move(created);
    _changed(_requests.at(id));
    return ServiceReply::ok(_detail(_requests.at(id)));
}

// The filename must not be blank, and its extension must be in the list for the kind of grant.
// Picture and video extensions are not accepted on each other's path.
ServiceReply FakeRefunds::_grant(const ServiceRequest &request, bool video)
{
    const QString filename = request.textOf("filename");
    if (filename.trimmed().isEmpty())
        return ServiceReply::withCode(kBadFileName, QStringLiteral("文件名不能为空"));
    const QStringList &accepted = video ? kVideoExtensions : kPictureExtensions;
    if (!accepted.contains(extensionOf(filename)))
        return ServiceReply::withCode(kUnsupportedFileType,
                                      video ? QStringLiteral("不支持的视频格式") : QStringLiteral("不支持的图片格式"));

    const QString uploadId = randomText();
    Grant grant;
    grant.token = request.authorization.value_or(QString());
    grant.uploadToken = randomText();
    grant.signature = randomText().toLatin1();
    grant.expiresAt = nowSeconds() + kGrantSeconds;
    // The size limit is copied at grant time, so changing _maxFileSize later does not affect
    // grants already given.
    grant.maxFileSize = _maxFileSize;
    // The upload id picks the route, and a separate random upload token names the grant when it is
    // attached.
    const QString path = kUploadPrefix + uploadId;
    _grantsByToken[grant.uploadToken] = uploadId;
    Json answer{{"method", "PUT"},
                {"uploadUrl", (_service.origin() + path + QStringLiteral("?name=") +
                               QString::fromLatin1(QUrl::toPercentEncoding(filename)))
                                  .toStdString()},
                {"headers", Json{{kSignatureHeader.toStdString(), grant.signature.toStdString()}}},
                {"uploadToken", grant.uploadToken.toStdString()},
                {"expiresAt", grant.expiresAt},
                {"maxFileSize", grant.maxFileSize}};
    _grants[uploadId] = std::move(grant);
    // Each grant adds its own PUT route on the service's server; the handler finds the grant again
    // by upload id.
    _service.server().on(path, [this, uploadId](const FakeRequest &put) { return _put(uploadId, put); });
    return ServiceReply::ok(std::move(answer));
}

// The checks run in this order: 405 for a method other than PUT; 403 for a wrong signature header,
// an expired grant or one already completed; 411 with no Content-Length; 400 when the length is
// not a number or differs from the body size; 413 when the length is over the grant's limit; and
// 200 otherwise.
FakeReply FakeRefunds::_verdict(const QString &uploadId, const FakeRequest &request)
{
    const Grant &grant = _grants.at(uploadId);
    if (request.method != "PUT")
        return emptyReply(405);
    // Expiry is inclusive: a PUT at exactly expiresAt is refused.
    if (request.headers.value(kSignatureHeader) != grant.signature || nowSeconds() >= grant.expiresAt ||
        grant.completed)
        return emptyReply(403);
    if (!request.headers.contains("content-length"))
        return emptyReply(411);
    bool numeric = false;
    const qint64 length = request.headers.value("content-length").trimmed().toLongLong(&numeric);
    if (!numeric || length != request.body.size())
        return emptyReply(400);
    if (length > grant.maxFileSize)
        return emptyReply(413);
    return emptyReply(200);
}

FakeReply FakeRefunds::_put(const QString &uploadId, const FakeRequest &request)
{
    const FakeReply verdict = _verdict(uploadId, request);
    // The recorded status is the verdict's, even when a queued or set reply is what the client
    // gets.
    if (_recording) {
        Upload upload;
        upload.path = request.path;
        upload.headers = request.headers;
        upload.size = request.body.size();
        upload.status = verdict.status;
        _uploads.push_back(std::move(upload));
    }
    std::optional<FakeReply> reply;
    if (!_queuedPuts.empty()) {
        reply = std::move(_queuedPuts.front());
        _queuedPuts.pop_front();
    } else {
        // _putReply may be empty, in which case the client gets the verdict.
        reply = _putReply;
    }
    // A held answer never tells the client the file arrived.
    const bool stored =
        verdict.status == 200 && (!reply || (!reply->hold && reply->status >= 200 && reply->status < 300));
    if (stored)
        _grants.at(uploadId).completed = true;
    return reply ? *reply : verdict;
}

bool FakeRefunds::decide(qint64 id, Status status, const QString &reply)
{
    const auto it = _requests.find(id);
    // Refuses a Pending target, an unknown id and a request already decided, so each request is
    // decided at most once.
    if (status == Status::Pending || it == _requests.end() || it->second.status != Status::Pending)
        return false;
    it->second.status = status;
    // The reply is stored even when empty, so the request then carries "reviewReply": "".
    it->second.reviewReply = reply;
    _changed(it->second);
    return true;
}

std::vector<FakeRefunds::Request> FakeRefunds::requests(const QString &token) const
{
    std::vector<Request> out;
    // Walks the map backwards, so the token's requests come newest first.
    for (auto it = _requests.rbegin(); it != _requests.rend(); ++it) {
        if (it->second.token == token)
            out.push_back(it->second);
    }
    return out;
}

std::vector<FakeRefunds::Request> FakeRefunds::underReview() const
{
    std::vector<Request> out;
    for (const auto &[id, request] : _requests) {
        if (request.status == Status::Pending)
            out.push_back(request);
    }
    return out;
}

std::optional<FakeRefunds::Request> FakeRefunds::request(qint64 id) const
{
    const auto it = _requests.find(id);
    return it == _requests.end() ? std::nullopt : std::optional<Request>(it->second);
}

// The request observer is told before the state observer.
void FakeRefunds::_changed(const Request &request)
{
    if (_requestObserver)
        _requestObserver(request);
    if (_stateObserver)
        _stateObserver();
}

Json FakeRefunds::state() const
{
    Json requests = Json::array();
    for (const auto &[id, request] : _requests) {
        Json attachments = Json::array();
        for (const QString &token : request.attachments)
            attachments.push_back(token.toStdString());
        Json entry{{"id", id},
                   {"token", request.token.toStdString()},
                   {"orderId", request.orderId.toStdString()},
                   {"skuShowName", request.skuShowName.toStdString()},
                   {"payAmount", request.payAmount},
                   {"reason", request.reason.toStdString()},
                   {"desc", request.desc.toStdString()},
                   {"attachments", std::move(attachments)},
                   {"createTime", request.createSeconds},
                   {"status", statusWord(request.status)}};
        if (request.reviewReply)
            entry["reviewReply"] = request.reviewReply->toStdString();
        requests.push_back(std::move(entry));
    }
    return Json{{"next", _next}, {"requests", std::move(requests)}};
}

void FakeRefunds::restoreState(const Json &state)
{
    if (!state.is_object())
        return;
    // The counter only rises, so restoring an older state never lets new ids clash with existing
    // ones.
    if (const std::optional<qint64> next = integerOf(state, "next"))
        _next = std::max(_next, *next);
    const Json requests = state.value("requests", Json::array());
    if (!requests.is_array())
        return;
    for (const Json &entry : requests) {
        if (!entry.is_object())
            continue;
        const std::optional<qint64> id = integerOf(entry, "id");
        const std::optional<Status> status = statusFromWord(textOf(entry, "status"));
        // An entry is skipped when it lacks a positive integer id or a known status word, or when
        // its id already exists; requests already present win over the state.
        if (!id || *id < 1 || !status || _requests.count(*id) != 0)
            continue;
        Request request;
        request.id = *id;
        request.token = textOf(entry, "token");
        request.orderId = textOf(entry, "orderId");
        request.skuShowName = textOf(entry, "skuShowName");
        const Json amount = entry.value("payAmount", Json());
        // A missing or non-numeric amount becomes 0; entries that are not strings are dropped from
        // attachments.
        request.payAmount = amount.is_number() ? amount.get<double>() : 0.0;
        request.reason = textOf(entry, "reason");
        request.desc = textOf(entry, "desc");
        if (auto list = entry.find("attachments"); list != entry.end() && list->is_array()) {
            for (const Json &token : *list) {
                if (token.is_string())
                    request.attachments.push_back(QString::fromStdString(token.get<std::string>()));
            }
        }
        request.createSeconds = integerOf(entry, "createTime").value_or(0);
        request.status = *status;
        if (auto reply = entry.find("reviewReply"); reply != entry.end() && reply->is_string())
            request.reviewReply = QString::fromStdString(reply->get<std::string>());
        _next = std::max(_next, *id + 1);
        _requests[*id] = std::move(request);
    }
}
