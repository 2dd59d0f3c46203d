/*
 * Builds a request's detail view from JSON and picks the title and subtitle it shows, with
 * displayStatus holding a decision back until a reply is present.
 */
#include "models/refund_detail_model.h"

#include "models/refund_fields.h"
#include "models/refund_time.h"

std::optional<RefundDetailModel> RefundDetailModel::fromJson(const Json &json)
{
    if (!json.is_object())
        return std::nullopt;
    refund_fields::Reader read(json);
    RefundDetailModel model;
    // valueText accepts any JSON type, so a status that is a number or a map reads as reviewing
    // instead of failing the record.
    const QString status = read.valueText("status");
    model.status = status == QLatin1String("approved")   ? RefundDetailStatus::approved
                   : status == QLatin1String("rejected") ? RefundDetailStatus::rejected
                                                         : RefundDetailStatus::reviewing;
    model.id = read.count("id");
    // The true argument selects the detail form used here; the list side calls formatRefundTime
    // without it.
    model.createTime = formatRefundTime(read.valueText("createTime"), true);
    model.reviewReply = read.optionalValueText("reviewReply");
    model.canApply = read.isTrue("canApply");
    if (!read.ok())
        return std::nullopt;
    return model;
}

RefundDetailStatus RefundDetailModel::displayStatus() const
{
    // For example approved with a reviewReply of "  " trims to empty, so it shows as reviewing
    // until a real reply arrives.
    if (status != RefundDetailStatus::reviewing && !hasAuditReply())
        return RefundDetailStatus::reviewing;
    return status;
}

QString RefundDetailModel::title() const
{
    switch (displayStatus()) {
    case RefundDetailStatus::approved:
        return QStringLiteral("审核通过");
    case RefundDetailStatus::rejected:
        return QStringLiteral("未通过");
    case RefundDetailStatus::reviewing:
        break;
    }
    return QStringLiteral("申请已提交");
}

QString RefundDetailModel::subtitle() const
{
    if (displayStatus() == RefundDetailStatus::reviewing)
        return QStringLiteral("预计1\u20132个工作日完成审核");
    return QStringLiteral("审核流程已结束，可查看审核回复");
}
