#pragma once

// VipOrderInfo: one order of the service (an order's state, a line of the
// order history). Every field is optional and named after its JSON key; keys
// are read in the order of the fields.
//  - status: 0 awaiting payment, 1 payment being confirmed, 2 paid, 3 in
//    after-sales, 4 after-sales done, 5 cancelled;
//  - showType 2 (any number equal to 2): a subscription signed but not paid,
//    with showMessage the service's text for it;
//  - recordType 2: a free membership claimed by a new user, 3: a redemption
//    code (discount then holds the code); otherwise a purchase.
// channel, salesTime and expireTime are kept as given.

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

struct VipOrderInfo {
    using Json = nlohmann::ordered_json;

    std::optional<qint64> status;
    std::optional<QString> orderId;
    std::optional<QString> uid;
    std::optional<QString> channel;
    std::optional<qint64> skuId;
    std::optional<QString> skuName;
    std::optional<qint64> activityId;
    std::optional<QString> discount;
    std::optional<double> price;
    std::optional<double> amount;
    std::optional<qint64> platformId;
    std::optional<QString> payTime;
    std::optional<QString> salesTime;
    std::optional<QString> expireTime;
    std::optional<double> cutFee;
    std::optional<double> giftDays;
    std::optional<double> showType;
    std::optional<QString> showMessage;
    std::optional<qint64> recordType;
    std::optional<QString> duration;

    static constexpr qint64 kPaid = 2;

    // nullopt for a value that is not an object or a key of another JSON type
    // (`error` then names the key).
    static std::optional<VipOrderInfo> fromJson(const Json &json, QString *error = nullptr);
    // The keys in order, null for an absent value, without showType and
    // showMessage.
    Json toJson() const;

    bool isSubscriptButNotPay() const { return showType == 2.0; }
    // "免费领取" for a free claim, else the discount text.
    std::optional<QString> recordMethod() const;

    bool operator==(const VipOrderInfo &) const = default;
};
