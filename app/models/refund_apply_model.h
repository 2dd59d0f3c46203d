#pragma once

// What the refund form starts from.
//  - RefundApplyOrder: one paid order that may be refunded; payTime already
//    in list form; the amount reads "￥" (U+FFE5) and two decimals.
//  - RefundEligibility: the answer of the orders request: canApply only for
//    the boolean true, pendingRequestId the request still under review (below
//    1: none), the orders (object elements of the list, in order).
//  - RefundApplyReason: the reasons in the order the user sees them; the
//    label is also what the request carries as its reason.

#include <QList>
#include <QMetaType>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

struct RefundApplyOrder {
    using Json = nlohmann::ordered_json;

    QString orderId;
    QString skuShowName;
    double payAmount = 0;
    QString payTime;

    static std::optional<RefundApplyOrder> fromJson(const Json &json);

    QString formattedPaymentAmount() const;

    bool operator==(const RefundApplyOrder &) const = default;
};

struct RefundEligibility {
    using Json = nlohmann::ordered_json;

    bool canApply = false;
    QString unavailableReason;
    qint64 pendingRequestId = 0;
    QList<RefundApplyOrder> list;

    static std::optional<RefundEligibility> fromJson(const Json &json);

    bool operator==(const RefundEligibility &) const = default;
};
Q_DECLARE_METATYPE(RefundEligibility)

enum class RefundApplyReason { productIssue, minorPayment, noReason, unauthorizedPayment, benefitNotReceived, other };

// Every reason, in the order shown.
QList<RefundApplyReason> refundApplyReasons();
QString refundApplyReasonLabel(RefundApplyReason reason);
