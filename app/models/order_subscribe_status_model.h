#pragma once

// OrderSubscribeStatusModel: the state of a subscription sign-up: 4 signed and
// paid, 3 signed but the first payment not made, 5 and 6 failed; anything
// else, an absent status included, is still pending. A status that is not a
// JSON integer reads as absent.

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

struct OrderSubscribeStatusModel {
    std::optional<qint64> status;

    static constexpr qint64 kSignedAndPaid = 4;
    static constexpr qint64 kSignedNotPaid = 3;

    static OrderSubscribeStatusModel fromJson(const nlohmann::ordered_json &json);

    bool isSignedAndPaid() const { return status == kSignedAndPaid; }
    bool isSignedNotPaid() const { return status == kSignedNotPaid; }
    bool isFailed() const { return status == 5 || status == 6; }
    bool isPending() const { return !isSignedAndPaid() && !isSignedNotPaid() && !isFailed(); }

    // "OrderSubscribeStatusModel{status: 4}" ("null" when absent).
    QString toString() const;
};
