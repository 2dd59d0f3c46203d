/*
 * Serves the store's envelope paths on a FakeService, and two HTML pages outside the envelope on
 * its HTTPS server. Orders sit in _orders under their id, and _sequence keeps the order in which
 * they were made. Creating, paying, adding and status changes call _changed, so a state observer
 * can save state(), and restoreState merges a saved state back in. Replies queued for a path go
 * out before the built-in answer. The pay page lists waiting orders or shows one order, and its
 * form posts to the confirm path, which marks the order paid through pay().
 */
#include "fakes/fake_store.h"

#include <QDateTime>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

using Json = FakeStore::Json;

namespace {

const QByteArray kHtml = QByteArrayLiteral("text/html; charset=utf-8");

// Absent when the body is missing or not an object, or when the key does not hold an integer; a
// float such as 1.0 counts as absent.
std::optional<qint64> intOf(const std::optional<Json> &body, const char *key)
{
    if (!body || !body->is_object())
        return std::nullopt;
    auto it = body->find(key);
    if (it == body->end() || !it->is_number_integer())
        return std::nullopt;
    return it->get<qint64>();
}

QString textOf(const Json &object, const char *key)
{
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// A missing or non-integer field reads as 0, so a record without "status" counts as waiting.
qint64 integerOf(const Json &object, const char *key)
{
    auto it = object.find(key);
    return it != object.end() && it->is_number_integer() ? it->get<qint64>() : 0;
}

// Takes both integers and floats, so a fee of 30 reads as 30.0.
double numberOf(const Json &object, const char *key)
{
    auto it = object.find(key);
    return it != object.end() && it->is_number() ? it->get<double>() : 0.0;
}

QString now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString priceText(double price)
{
    // Two decimals: 30 becomes "30.00".
    return QString::number(price, 'f', 2);
}

// A page of the store's own: its content is one block, so that a view that
// lays the page's body out as a centred row (the client's payment view, 155
// px wide) centres that block and its lines keep their width; the body's
// padding counts in its height, so a page that fits shows no scrollbar.
FakeReply page(const QString &title, const QString &body)
{
    FakeReply reply;
    reply.contentType = kHtml;
    reply.body = (QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                                 "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                                 "<title>") +
                  title.toHtmlEscaped() +
                  QStringLiteral("</title><style>"
                                 "*,*::before,*::after{box-sizing:border-box}"
                                 "body{margin:0;padding:6px;font-family:sans-serif;background:#fff;color:#222;"
                                 "text-align:center;font-size:13px;overflow-wrap:anywhere}"
                                 ".sheet{width:100%;max-width:320px;margin:0 auto}"
                                 "h1{font-size:14px;margin:0 0 2px}p{margin:4px 0 0}form{margin:0}"
                                 ".price{font-size:18px;font-weight:bold;color:#e4393c}"
                                 "button{width:100%;padding:6px;margin-top:4px;border:0;border-radius:6px;"
                                 "background:#1677ff;color:#fff;font-size:14px;white-space:nowrap}"
                                 ".note{color:#888;font-size:11px}a{color:#1677ff}"
                                 "</style></head><body><div class=\"sheet\">") +
                  body + QStringLiteral("</div></body></html>"))
                     .toUtf8();
    return reply;
}

} // namespace

FakeStore::FakeStore(FakeService &service) : _service(service)
{
    // Each path is captured in its own lambda, so _answer knows which endpoint it is serving.
    for (const QString &path : {kSkuListPath, kPlacePath, kPreparePath, kInfoPath, kSignCheckPath, kListPath})
        service.on(path, [this, path](const ServiceRequest &request) { return _answer(path, request); });
    // These pages are answered by the raw HTTPS server, so their requests are not decrypted or
    // checked for a timestamp.
    service.server().on(kPayPagePath, [this](const FakeRequest &request) { return _payPage(request); });
    service.server().on(kConfirmPath, [this](const FakeRequest &request) { return _confirm(request); });
}

void FakeStore::queue(const QString &path, std::vector<ServiceReply> replies)
{
    for (ServiceReply &reply : replies)
        _queued[path].push_back(std::move(reply));
}

ServiceReply FakeStore::_answer(const QString &path, const ServiceRequest &request)
{
    // A queued reply is used up by the one request it answers; once the queue is empty, the
    // built-in answer comes back.
    auto queued = _queued.find(path);
    if (queued != _queued.end() && !queued->second.empty()) {
        ServiceReply reply = std::move(queued->second.front());
        queued->second.pop_front();
        return reply;
    }
    if (path == kSkuListPath)
        return ServiceReply::ok(packages());
    if (path == kPlacePath)
        return _create(request, false);
    if (path == kPreparePath)
        return _create(request, true);
    if (path == kInfoPath)
        return _info(request);
    if (path == kSignCheckPath)
        return _signCheck(request);
    // Only six paths are registered, so what is left here is kListPath.
    return _list(request);
}

// Compares ids as JSON values and returns a copy of the first match; a non-array list gives
// nothing.
std::optional<Json> FakeStore::_package(const Json &packages, qint64 skuId)
{
    if (!packages.is_array())
        return std::nullopt;
    for (const Json &package : packages) {
        if (package.is_object() && package.value("id", Json()) == Json(skuId))
            return package;
    }
    return std::nullopt;
}

ServiceReply FakeStore::_create(const ServiceRequest &request, bool subscription)
{
    const std::optional<qint64> skuId = intOf(request.plain, "skuId");
    const std::optional<qint64> platformId = intOf(request.plain, "platformId");
    const std::optional<qint64> activityId = intOf(request.plain, "activityId");
    // All three fields must be integers. Otherwise the request gets kBadRequest before any package
    // is looked up.
    if (!skuId || !platformId || !activityId)
        return ServiceReply::withCode(kBadRequest, QStringLiteral("参数错误"));
    const std::optional<Json> package = _package(packages(), *skuId);
    if (!package)
        return ServiceReply::withCode(kUnknownSku, QStringLiteral("套餐不存在"));
    const Json payList = package->value("payList", Json::array());
    // The platform must appear in the package's payList; a missing payList counts as empty.
    if (!payList.is_array() || std::find(payList.begin(), payList.end(), Json(*platformId)) == payList.end())
        return ServiceReply::withCode(kUnsupportedPlatform, QStringLiteral("该套餐不支持此支付方式"));
    const Json activity = package->value("activity", Json());
    const qint64 packageActivity = activity.is_object() ? integerOf(activity, "activityId") : 0;
    // A package without an activity counts as activity 0, so a client must send 0 for it. Any
    // other value answers kExpiredActivity.
    if (*activityId != packageActivity)
        return ServiceReply::withCode(kExpiredActivity, QStringLiteral("活动已结束，请刷新后重试"));
    // The prepare path needs a package of type 2, but the place path takes any type.
    const bool isSubscription = package->value("type", Json()) == Json(2);
    if (subscription && !isSubscription)
        return ServiceReply::withCode(kNotSubscription, QStringLiteral("该套餐不支持订阅"));

    // Only activityType 1 lowers the amount to activityFee. The record's "price" always stays the
    // package fee.
    const bool priceCut = activity.is_object() && activity.value("activityType", Json()) == Json(1);
    const double price = priceCut ? numberOf(activity, "activityFee") : numberOf(*package, "fee");
    // The id is a "VR" or "SG" prefix, the date, and the counter padded to six digits. With _next
    // at 7 the id ends in "000007", and _next then becomes 8.
    const QString id = QStringLiteral("%1%2")
                           .arg(subscription ? QStringLiteral("SG") : QStringLiteral("VR"))
                           .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd")) +
                                QStringLiteral("%1").arg(_next++, 6, 10, QLatin1Char('0')));
    Order order;
    order.subscription = subscription;
    // An absent Authorization is stored as an empty token, and _list and ordersOf match orders by
    // this token.
    order.token = request.authorization.value_or(QString());
    order.record =
        Json{{"status", 0},
             {"orderId", id.toStdString()},
             {"channel", "desktop"},
             {"skuId", *skuId},
             {"skuName", package->value("showName", Json())},
             {"activityId", *activityId},
             {"discount", priceCut ? Json("限时优惠") : Json("")},
             {"price", numberOf(*package, "fee")},
             {"amount", price},
             {"platformId", *platformId},
             {"payTime", nullptr},
             {"salesTime", now().toStdString()},
             {"expireTime", nullptr},
             {"cutFee", priceCut ? Json(numberOf(activity, "cutFee")) : Json(nullptr)},
             {"giftDays", nullptr},
             {"showType", 1},
             {"showMessage", nullptr},
             {"recordType", 1},
             {"duration", (QString::number(integerOf(*package, "days")) + QStringLiteral("天")).toStdString()}};
    _orders[id] = std::move(order);
    _sequence.push_back(id);
    _changed();

    // The pay page on the service's own origin stands in for every payment address. Subscriptions
    // answer {code, url}; platform 1 gets wechatNativeParam, and any other platform gets
    // aliOrderStr.
    const std::string address = payPageUrl(_service.origin(), id).toStdString();
    if (subscription)
        return ServiceReply::ok(Json{{"code", id.toStdString()}, {"url", address}});
    Json answer{{"orderId", id.toStdString()}};
    if (*platformId == 1)
        answer["wechatNativeParam"] = Json{{"url", address}};
    else
        answer["aliOrderStr"] = address;
    return ServiceReply::ok(std::move(answer));
}

ServiceReply FakeStore::_info(const ServiceRequest &request)
{
    // An unknown or empty orderId gives a null record from order().
    const Json record = order(request.textOf("orderId"));
    if (record.is_null())
        return ServiceReply::withCode(kUnknownOrder, QStringLiteral("订单不存在"));
    return ServiceReply::ok(record);
}

ServiceReply FakeStore::_signCheck(const ServiceRequest &request)
{
    const auto it = _orders.find(request.textOf("code"));
    if (it == _orders.end() || !it->second.subscription)
        return ServiceReply::withCode(kUnknownOrder, QStringLiteral("订单不存在"));
    // Only subscription orders are found. A paid order (status 2) reports 4, and any other status
    // reports 1.
    return ServiceReply::ok(Json{{"status", integerOf(it->second.record, "status") == 2 ? 4 : 1}});
}

ServiceReply FakeStore::_list(const ServiceRequest &request)
{
    const QString token = request.authorization.value_or(QString());
    Json list = Json::array();
    // Goes over _sequence backwards, so the newest order comes first.
    for (auto id = _sequence.rbegin(); id != _sequence.rend(); ++id) {
        const Order &order = _orders.at(*id);
        if (order.token == token)
            list.push_back(order.record);
    }
    return ServiceReply::ok(std::move(list));
}

Json FakeStore::order(const QString &orderId) const
{
    const auto it = _orders.find(orderId);
    return it == _orders.end() ? Json() : it->second.record;
}

QString FakeStore::payPageUrl(const QString &origin, const QString &orderId)
{
    // With an empty origin the result is the relative path and query, which the pay page uses for
    // its links. FullyEncoded percent-encodes the id.
    QUrl url(origin + kPayPagePath);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("id"), orderId);
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

bool FakeStore::pay(const QString &orderId)
{
    const auto it = _orders.find(orderId);
    // Gives false for an unknown order or one already paid, so the observer is told of each
    // payment once.
    if (it == _orders.end() || integerOf(it->second.record, "status") == 2)
        return false;
    it->second.record["status"] = 2;
    it->second.record["payTime"] = now().toStdString();
    _changed();
    if (_paidObserver)
        _paidObserver(it->second.record, it->second.token);
    return true;
}

QString FakeStore::addRecord(const QString &token, Json record)
{
    // The caller's orderId is kept unless it is empty or already used. Then an "RD" id is made
    // from the date and the shared counter, and it is written back into the record.
    QString id = record.contains("orderId") && record["orderId"].is_string()
                     ? QString::fromStdString(record["orderId"].get<std::string>())
                     : QString();
    if (id.isEmpty() || _orders.count(id) != 0) {
        id = QStringLiteral("RD%1").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd")) +
                                        QStringLiteral("%1").arg(_next++, 6, 10, QLatin1Char('0')));
        record["orderId"] = id.toStdString();
    }
    Order order;
    order.record = std::move(record);
    order.token = token;
    _orders[id] = std::move(order);
    _sequence.push_back(id);
    _changed();
    return id;
}

// Status 0 means waiting; records with no status count as waiting too, because integerOf gives 0.
std::vector<QString> FakeStore::waitingOrders() const
{
    std::vector<QString> out;
    for (const QString &id : _sequence) {
        if (integerOf(_orders.at(id).record, "status") == 0)
            out.push_back(id);
    }
    return out;
}

std::vector<Json> FakeStore::ordersOf(const QString &token) const
{
    std::vector<Json> out;
    for (const QString &id : _sequence) {
        const Order &order = _orders.at(id);
        if (order.token == token)
            out.push_back(order.record);
    }
    return out;
}

bool FakeStore::setStatus(const QString &orderId, qint64 status)
{
    const auto it = _orders.find(orderId);
    if (it == _orders.end())
        return false;
    // The key-presence check matters for status 0: a missing status already reads as 0, so without
    // it that write would be skipped. _changed runs only when something is written.
    if (integerOf(it->second.record, "status") != status || !it->second.record.contains("status")) {
        it->second.record["status"] = status;
        _changed();
    }
    return true;
}

FakeReply FakeStore::_payPage(const FakeRequest &request)
{
    // With no id, the page lists every waiting order as a link instead of showing one order.
    const QString id = QUrlQuery(request.url).queryItemValue(QStringLiteral("id"));
    if (id.isEmpty()) {
        QString rows;
        for (const QString &waiting : waitingOrders()) {
            const Json &record = _orders.at(waiting).record;
            rows += QStringLiteral("<p><a href=\"") + payPageUrl(QString(), waiting).toHtmlEscaped() +
                    QStringLiteral("\">") + textOf(record, "skuName").toHtmlEscaped() + QStringLiteral(" ￥") +
                    priceText(numberOf(record, "amount")) + QStringLiteral("</a></p>");
        }
        if (rows.isEmpty())
            rows = QStringLiteral("<p>暂无待支付订单</p>");
        return page(QStringLiteral("演示收银台"), QStringLiteral("<h1>演示收银台</h1>") + rows);
    }
    const auto it = _orders.find(id);
    if (it == _orders.end()) {
        FakeReply missing = page(QStringLiteral("订单不存在"), QStringLiteral("<h1>订单不存在</h1>"));
        // An unknown id still gets an HTML page, but with status 404.
        missing.status = 404;
        return missing;
    }
    const Json &record = it->second.record;
    const QString name = textOf(record, "skuName").toHtmlEscaped();
    const QString price = priceText(numberOf(record, "amount"));
    // A paid order shows no form, so it cannot be confirmed from here again.
    if (integerOf(record, "status") == 2)
        return page(QStringLiteral("支付成功"),
                    QStringLiteral("<h1>") + name + QStringLiteral("</h1><p>该订单已支付</p>"));
    return page(QStringLiteral("确认支付"),
                QStringLiteral("<h1>") + name + QStringLiteral("</h1><div class=\"price\">￥") + price +
                    QStringLiteral("</div><form method=\"post\" action=\"") + kConfirmPath +
                    QStringLiteral("\"><input type=\"hidden\" name=\"id\" value=\"") + id.toHtmlEscaped() +
                    QStringLiteral("\"><button type=\"submit\">确认支付</button></form>"
                                   "<p class=\"note\">演示支付页，不会产生真实扣款</p>"));
}

FakeReply FakeStore::_confirm(const FakeRequest &request)
{
    // A GET only shows a hint; only a POST can pay.
    if (request.method != "POST")
        return page(QStringLiteral("确认支付"), QStringLiteral("<h1>请在支付页确认</h1>"));
    // The form posts its hidden field as a urlencoded body, so the id is read from the body and
    // not from the URL.
    const QString id = QUrlQuery(QString::fromUtf8(request.body)).queryItemValue(QStringLiteral("id"));
    // pay() also gives false for an order already paid. Only an unknown order gets 404, so
    // confirming twice still shows success.
    if (!pay(id) && order(id).is_null()) {
        FakeReply missing = page(QStringLiteral("订单不存在"), QStringLiteral("<h1>订单不存在</h1>"));
        missing.status = 404;
        return missing;
    }
    return page(QStringLiteral("支付成功"), QStringLiteral("<h1>支付成功</h1><p>请回到客户端查看会员状态</p>"));
}

Json FakeStore::state() const
{
    Json orders = Json::array();
    for (const QString &id : _sequence) {
        const Order &order = _orders.at(id);
        orders.push_back(
            Json{{"record", order.record}, {"token", order.token.toStdString()}, {"subscription", order.subscription}});
    }
    // The counter is saved so that ids made after a restore do not repeat saved ones.
    return Json{{"next", _next}, {"orders", std::move(orders)}};
}

void FakeStore::restoreState(const Json &state)
{
    if (!state.is_object())
        return;
    if (auto next = state.find("next"); next != state.end() && next->is_number_integer())
        _next = std::max<qint64>(_next, next->get<qint64>());
    const Json orders = state.value("orders", Json::array());
    if (!orders.is_array())
        return;
    for (const Json &entry : orders) {
        // Entries without an object record are skipped, not refused as a whole.
        if (!entry.is_object() || !entry.contains("record") || !entry["record"].is_object())
            continue;
        Order order;
        order.record = entry["record"];
        order.token = textOf(entry, "token");
        order.subscription = entry.contains("subscription") && entry["subscription"] == Json(true);
        const QString id = textOf(order.record, "orderId");
        // Orders whose id is already held keep their current record, so restoring the same state
        // twice adds nothing. restoreState does not call _changed.
        if (id.isEmpty() || _orders.count(id) != 0)
            continue;
        _orders[id] = std::move(order);
        _sequence.push_back(id);
    }
}

// Called after each change to the orders or the counter; with no observer set, nothing happens.
void FakeStore::_changed()
{
    if (_stateObserver)
        _stateObserver();
}
