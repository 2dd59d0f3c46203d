/*
 * Joins the fake refund service to the fake store and serves a review page for deciding refund
 * requests by hand. The refund service gets its refundable orders from the store through
 * eligibleOrders. Each change in a request's status is copied onto the order's store status:
 * pending moves it to after-sales, approved to after-sales done, and rejected back to paid. The
 * review page lists the requests under review, each with a form that posts to the decide path.
 * _decide applies the decision and answers with the page again, plus a notice.
 */
#include "demo_refunds.h"

#include <QFile>
#include <QTimeZone>
#include <QUrlQuery>

#include <algorithm>

namespace {

// Store status codes of an order, used both to pick eligible orders and to copy refund decisions
// back.
constexpr qint64 kPaid = 2;
constexpr qint64 kAfterSales = 3;
constexpr qint64 kAfterSalesDone = 4;
constexpr qint64 kPaidOrder = 1; // recordType of an order (not a trial or a code)

const QString kStoreTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QString textOf(const nlohmann::ordered_json &object, const char *key)
{
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

qint64 integerOf(const nlohmann::ordered_json &object, const char *key)
{
    auto it = object.find(key);
    // -1 when the key is missing or not an integer, which matches none of the status or
    // record-type codes.
    return it != object.end() && it->is_number_integer() ? it->get<qint64>() : -1;
}

double numberOf(const nlohmann::ordered_json &object, const char *key)
{
    auto it = object.find(key);
    // The amount may be stored as an integer or a float; a missing amount is 0, which fails the
    // positive-amount check.
    return it != object.end() && it->is_number() ? it->get<double>() : 0.0;
}

FakeReply html(const QString &body, int status)
{
    FakeReply reply;
    reply.status = status;
    reply.contentType = "text/html; charset=utf-8";
    reply.body = body.toUtf8();
    return reply;
}

QString row(const char *label, const QString &value, const char *valueClass = "")
{
    return QStringLiteral("<p><span class=\"label\">%1</span><span class=\"%2\">%3</span></p>")
        .arg(QString::fromUtf8(label), QLatin1String(valueClass), value.toHtmlEscaped());
}

} // namespace

DemoRefunds::DemoRefunds(FakeService &service, FakeStore &store, FakeRefunds &refunds)
    : _store(store), _refunds(refunds)
{
    _refunds.setOrderSource(
        [this](const QString &token) { return eligibleOrders(_store.ordersOf(token), QDateTime::currentDateTime()); });
    _refunds.setRequestObserver([this](const FakeRefunds::Request &request) {
        switch (request.status) {
        case FakeRefunds::Status::Pending:
            // Once the order leaves paid status, eligibleOrders stops offering it; a rejection
            // makes it eligible again.
            _store.setStatus(request.orderId, kAfterSales);
            break;
        case FakeRefunds::Status::Approved:
            _store.setStatus(request.orderId, kAfterSalesDone);
            break;
        case FakeRefunds::Status::Rejected:
            _store.setStatus(request.orderId, kPaid);
            break;
        }
    });
    service.server().on(kReviewPath, [this](const FakeRequest &) { return _review(); });
    service.server().on(kDecidePath, [this](const FakeRequest &request) { return _decide(request); });
}

std::vector<FakeRefunds::Order> DemoRefunds::eligibleOrders(const std::vector<Json> &records, const QDateTime &now)
{
    std::vector<FakeRefunds::Order> out;
    const QDateTime earliest = now.addDays(-kRefundDays);
    // Walks the records in reverse of the store's order.
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        if (integerOf(*record, "status") != kPaid || integerOf(*record, "recordType") != kPaidOrder ||
            numberOf(*record, "amount") <= 0)
            continue;
        // payTime is read as a local time with no zone. Missing or malformed text gives an invalid
        // time and skips the record. Only payments within the last kRefundDays days and not in the
        // future pass.
        const QDateTime paid = QDateTime::fromString(textOf(*record, "payTime"), kStoreTimeFormat);
        if (!paid.isValid() || paid < earliest || paid > now)
            continue;
        // The service tells times at UTC+8.
        out.push_back(FakeRefunds::Order{textOf(*record, "orderId"), textOf(*record, "skuName"),
                                         numberOf(*record, "amount"),
                                         paid.toTimeZone(QTimeZone(8 * 3600)).toString(Qt::ISODate)});
    }
    return out;
}

FakeReply DemoRefunds::_review(const QString &notice, int status) const
{
    // The page template comes from the Qt resources; without it, the answer is a 500 page.
    QFile file(QStringLiteral(":/demo/pages/refund_review.html"));
    if (!file.open(QIODevice::ReadOnly))
        return html(QStringLiteral("<h1>审核页缺失</h1>"), 500);
    QString requests;
    // Each request becomes a block with its details and a form that posts its id, the typed reply
    // and the pressed button's decision value to kDecidePath.
    for (const FakeRefunds::Request &request : _refunds.underReview()) {
        const QString id = QString::number(request.id);
        requests += QStringLiteral("<div class=\"request\"><h2>退款申请 #") + id + QStringLiteral("</h2>") +
                    row("订单：", request.orderId + QStringLiteral("（") + request.skuShowName + QStringLiteral(" ￥") +
                                      QString::number(request.payAmount, 'f', 2) + QStringLiteral("）")) +
                    row("申请时间：", FakeRefunds::timeText(request.createSeconds)) +
                    row("退款原因：", request.reason) + row("问题描述：", request.desc, "desc") +
                    row("图片/视频：", QString::number(request.attachments.size()) + QStringLiteral(" 个")) +
                    QStringLiteral("<form method=\"post\" action=\"") + kDecidePath +
                    QStringLiteral("\"><input type=\"hidden\" name=\"id\" value=\"") + id +
                    QStringLiteral("\"><textarea name=\"reply\" placeholder=\"审核回复（客户端显示）\"></textarea>"
                                   "<button class=\"approve\" name=\"decision\" value=\"approved\">通过</button>"
                                   "<button class=\"reject\" name=\"decision\" value=\"rejected\">驳回</button>"
                                   "</form></div>");
    }
    if (requests.isEmpty())
        requests = QStringLiteral("<p class=\"empty\">暂无审核中的退款申请</p>");
    QString page = QString::fromUtf8(file.readAll());
    // The template's comment markers are replaced; with no notice, the marker is removed.
    page.replace(QStringLiteral("<!--notice-->"),
                 notice.isEmpty()
                     ? QString()
                     : QStringLiteral("<div class=\"notice\">") + notice.toHtmlEscaped() + QStringLiteral("</div>"));
    page.replace(QStringLiteral("<!--requests-->"), requests);
    return html(page, status);
}

FakeReply DemoRefunds::_decide(const FakeRequest &request)
{
    // Any method other than POST gets the page again with a notice and 405.
    if (request.method != "POST")
        return _review(QStringLiteral("请在审核页点击“通过”或“驳回”"), 405);
    // A form as browsers send it: "+" stands for a space.
    QString form = QString::fromUtf8(request.body);
    // QUrlQuery does not turn "+" into a space, so it is rewritten first; a plus the reviewer
    // typed arrives as %2B and stays a plus.
    form.replace(QLatin1Char('+'), QStringLiteral("%20"));
    const QUrlQuery query(form);
    bool numeric = false;
    const qint64 id = query.queryItemValue(QStringLiteral("id")).toLongLong(&numeric);
    const QString decision = query.queryItemValue(QStringLiteral("decision"));
    // Only the free-text reply needs full decoding; the id and decision are plain ASCII from the
    // form.
    const QString reply = query.queryItemValue(QStringLiteral("reply"), QUrl::FullyDecoded).trimmed();
    // Pending stands for "no valid decision": any other value, such as "maybe", stays Pending and
    // gets 400.
    FakeRefunds::Status status = FakeRefunds::Status::Pending;
    if (decision == QLatin1String("approved"))
        status = FakeRefunds::Status::Approved;
    else if (decision == QLatin1String("rejected"))
        status = FakeRefunds::Status::Rejected;
    if (!numeric || status == FakeRefunds::Status::Pending)
        return _review(QStringLiteral("请求无效：需要 id 与 decision（approved 或 rejected）"), 400);
    // False for an unknown id or a request that was already decided, answered with 404.
    if (!_refunds.decide(id, status, reply))
        return _review(QStringLiteral("退款申请 #%1 不存在或已审核").arg(id), 404);
    // The page is shown again with the result as a notice, so the reviewer stays on the review
    // page.
    return _review(QStringLiteral("退款申请 #%1 已%2")
                       .arg(id)
                       .arg(status == FakeRefunds::Status::Approved ? QStringLiteral("通过") : QStringLiteral("驳回")));
}
