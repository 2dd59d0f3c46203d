/*
 * Parses the refund form's order list and eligibility answer with refund_fields readers, and keeps
 * the fixed list of refund reasons with their labels. Each parser checks ok() only after reading
 * every key, so one wrongly typed key discards the whole record.
 */
#include "models/refund_apply_model.h"

#include "models/refund_fields.h"
#include "models/refund_time.h"

std::optional<RefundApplyOrder> RefundApplyOrder::fromJson(const Json &json)
{
    if (!json.is_object())
        return std::nullopt;
    refund_fields::Reader read(json);
    RefundApplyOrder order;
    // payTime must be a JSON string; it is then reformatted for the list by formatRefundTime.
    order.orderId = read.text("orderId");
    order.skuShowName = read.text("skuShowName");
    order.payAmount = read.number("payAmount");
    order.payTime = formatRefundTime(read.text("payTime"));
    if (!read.ok())
        return std::nullopt;
    return order;
}

QString RefundApplyOrder::formattedPaymentAmount() const
{
    // For a payAmount of 12.5 this gives "￥12.50".
    return QStringLiteral("\uFFE5") + QString::number(payAmount, 'f', 2);
}

std::optional<RefundEligibility> RefundEligibility::fromJson(const Json &json)
{
    if (!json.is_object())
        return std::nullopt;
    refund_fields::Reader read(json);
    RefundEligibility eligibility;
    eligibility.canApply = read.isTrue("canApply");
    eligibility.unavailableReason = read.valueText("unavailableReason");
    eligibility.pendingRequestId = read.count("pendingRequestId");
    // Non-object elements are skipped, but an object element that fails to parse rejects the whole
    // answer; a list that is not an array makes ok() false below.
    for (const Json *element : read.objects("list")) {
        std::optional<RefundApplyOrder> order = RefundApplyOrder::fromJson(*element);
        if (!order)
            return std::nullopt;
        eligibility.list.append(std::move(*order));
    }
    if (!read.ok())
        return std::nullopt;
    return eligibility;
}

QList<RefundApplyReason> refundApplyReasons()
{
    // The order here matches the enum's and is the order the form shows.
    return {RefundApplyReason::productIssue,        RefundApplyReason::minorPayment,       RefundApplyReason::noReason,
            RefundApplyReason::unauthorizedPayment, RefundApplyReason::benefitNotReceived, RefundApplyReason::other};
}

QString refundApplyReasonLabel(RefundApplyReason reason)
{
    switch (reason) {
    case RefundApplyReason::productIssue:
        return QStringLiteral("产品故障");
    case RefundApplyReason::minorPayment:
        return QStringLiteral("未成年人付款");
    case RefundApplyReason::noReason:
        return QStringLiteral("无理由退款");
    case RefundApplyReason::unauthorizedPayment:
        return QStringLiteral("非本人支付");
    case RefundApplyReason::benefitNotReceived:
        return QStringLiteral("支付成功未到账");
    case RefundApplyReason::other:
        break;
    }
    return QStringLiteral("其他原因");
}
