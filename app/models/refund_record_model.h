#pragma once

// The user's refund requests as the records screen lists them.
//  - RefundRecordModel: one request. status is approved or rejected only for
//    exactly those texts, any other (or none) pending; applyTime is
//    createTime in list form, createTime the raw text (for the detail).
//  - RefundRecordPageData: one page of them, with the total on all pages.
// The amount reads "¥" (U+00A5) and two decimals.

#include "models/refund_detail_model.h"

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

enum class RefundAuditStatus { pending, approved, rejected };

// "审核中", "审核通过", "未通过".
QString refundAuditStatusLabel(RefundAuditStatus status);

struct RefundRecordModel {
    using Json = nlohmann::ordered_json;

    qint64 id = 0;
    QString skuShowName;
    double payAmount = 0;
    QString reason;
    QString applyTime;
    QString orderId;
    RefundAuditStatus status = RefundAuditStatus::pending;
    std::optional<QString> reviewReply;
    QString createTime;

    static std::optional<RefundRecordModel> fromJson(const Json &json);

    QString formattedPaymentAmount() const;
    RefundDetailModel toDetail(bool canApply) const;

    bool operator==(const RefundRecordModel &) const = default;
};

struct RefundRecordPageData {
    using Json = nlohmann::ordered_json;

    QList<RefundRecordModel> list;
    qint64 total = 0;

    static std::optional<RefundRecordPageData> fromJson(const Json &json);
};
