/*
 * Parses a page of refund requests and each request in it, and converts a listed request into the
 * detail model when the user opens it. Each record keeps the raw createTime beside its list form
 * so the detail can be formatted from the original text.
 */
#include "models/refund_record_model.h"

#include "models/refund_fields.h"
#include "models/refund_time.h"

QString refundAuditStatusLabel(RefundAuditStatus status)
{
    switch (status) {
    case RefundAuditStatus::approved:
        return QStringLiteral("审核通过");
    case RefundAuditStatus::rejected:
        return QStringLiteral("未通过");
    case RefundAuditStatus::pending:
        break;
    }
    return QStringLiteral("审核中");
}

std::optional<RefundRecordModel> RefundRecordModel::fromJson(const Json &json)
{
    if (!json.is_object())
        return std::nullopt;
    refund_fields::Reader read(json);
    RefundRecordModel model;
    model.id = read.count("id");
    model.skuShowName = read.text("skuShowName");
    model.payAmount = read.number("payAmount");
    // reason, createTime, orderId and status must be JSON strings; a number in any of them rejects
    // the record, where the detail parser would take it as text.
    model.reason = read.text("reason");
    model.createTime = read.text("createTime");
    // Derived after createTime is read; a missing createTime gives formatRefundTime an empty text.
    model.applyTime = formatRefundTime(model.createTime);
    model.orderId = read.text("orderId");
    const QString status = read.text("status");
    model.status = status == QLatin1String("approved")   ? RefundAuditStatus::approved
                   : status == QLatin1String("rejected") ? RefundAuditStatus::rejected
                                                         : RefundAuditStatus::pending;
    model.reviewReply = read.optionalValueText("reviewReply");
    if (!read.ok())
        return std::nullopt;
    return model;
}

QString RefundRecordModel::formattedPaymentAmount() const
{
    // 12.5 gives "¥12.50", with a different currency sign from the refund form's "￥".
    return QStringLiteral("\u00A5") + QString::number(payAmount, 'f', 2);
}

RefundDetailModel RefundRecordModel::toDetail(bool canApply) const
{
    RefundDetailModel detail;
    detail.id = id;
    // pending maps to reviewing; canApply comes from the caller because a listed record carries
    // none.
    detail.status = status == RefundAuditStatus::approved   ? RefundDetailStatus::approved
                    : status == RefundAuditStatus::rejected ? RefundDetailStatus::rejected
                                                            : RefundDetailStatus::reviewing;
    // Uses the raw createTime, not applyTime, so the detail form is made from the original text.
    detail.createTime = formatRefundTime(createTime, true);
    detail.reviewReply = reviewReply;
    detail.canApply = canApply;
    return detail;
}

std::optional<RefundRecordPageData> RefundRecordPageData::fromJson(const Json &json)
{
    if (!json.is_object())
        return std::nullopt;
    refund_fields::Reader read(json);
    RefundRecordPageData page;
    // Non-object elements are skipped; one failing request object rejects the whole page, and a
    // list that is not an array makes ok() false below.
    for (const Json *element : read.objects("list")) {
        std::optional<RefundRecordModel> record = RefundRecordModel::fromJson(*element);
        if (!record)
            return std::nullopt;
        page.list.append(std::move(*record));
    }
    page.total = read.count("total");
    if (!read.ok())
        return std::nullopt;
    return page;
}
