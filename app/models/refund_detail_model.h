#pragma once

// RefundDetailModel: one refund request as its detail screen shows it (the
// answer of the info and create requests, or a listed request's toDetail).
//  - status: "approved" and "rejected" as such, any other text reviewing;
//  - createTime: already in detail form ("MM/dd HH:mm");
//  - canApply: whether the user may start a new request now (only for the
//    boolean true).
// A decision without a reply is shown as still under review (displayStatus).

#include <QMetaType>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

enum class RefundDetailStatus { reviewing, approved, rejected };

struct RefundDetailModel {
    using Json = nlohmann::ordered_json;

    RefundDetailStatus status = RefundDetailStatus::reviewing;
    qint64 id = 0;
    QString createTime;
    std::optional<QString> reviewReply;
    bool canApply = false;

    // nullopt for a value that is not an object or a key of the wrong type.
    static std::optional<RefundDetailModel> fromJson(const Json &json);

    bool hasAuditReply() const { return reviewReply && !reviewReply->trimmed().isEmpty(); }
    RefundDetailStatus displayStatus() const;
    // "申请已提交", "审核通过" or "未通过" by displayStatus.
    QString title() const;
    QString subtitle() const;

    bool operator==(const RefundDetailModel &) const = default;
};
Q_DECLARE_METATYPE(RefundDetailModel)
