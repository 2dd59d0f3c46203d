#pragma once

// VipSkuModel: one membership package of /s/v1/sku/list. Every field is
// optional and named after its JSON key; keys are read and written in the
// order of the fields (`payList` and `activity` last). A model made without
// JSON has every field absent: the store's selected package until the list
// has loaded. What the client uses:
//  - id: sent with an order, the key of the channel the store remembers;
//  - showName, descBottom, descTlc, feeText, feeStyle, priceOrgStyle,
//    priceOrgText, originalPrice: the card and the note under the list;
//  - type 2: an auto-renewing subscription (a sign-up order, the agreement
//    box); any other value a one-off purchase;
//  - fee: the price quoted (activityFee instead under a price-cut promotion);
//  - payList: the payment platform ids offered, in the service's order
//    (elements may be null); see payments();
//  - activity: the promotion, absent when the key is missing or null.
// The rest is read and kept for the log lines only.

#include "models/vip_payment.h"
#include "models/vip_sku_activity.h"

#include <QMetaType>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

struct VipSkuModel {
    using Json = nlohmann::ordered_json;

    std::optional<qint64> id;
    std::optional<QString> createTime;
    std::optional<QString> updateTime;
    std::optional<qint64> status;
    std::optional<QString> name;
    std::optional<QString> showName;
    std::optional<QString> descBottom;
    std::optional<qint64> type;
    std::optional<qint64> days;
    std::optional<double> fee;
    std::optional<double> feeStyle;
    std::optional<QString> feeText;
    std::optional<double> originalPrice;
    std::optional<double> initialFee;
    std::optional<double> renewalFee;
    std::optional<QString> descTlc;
    std::optional<QString> descColor;
    std::optional<qint64> priceOrgStyle;
    std::optional<QString> priceOrgText;
    std::optional<QString> goodsIdIos;
    std::optional<QString> goodsIdHw;
    std::optional<std::vector<std::optional<qint64>>> payList;
    std::optional<VipSkuActivity> activity;

    static constexpr int kKeyCount = 23;
    static constexpr qint64 kSubscription = 2;

    // nullopt for a value that is not an object, a key of another JSON type,
    // a payList that is not a list of integers (nulls allowed) or an activity
    // that does not read (`error` then says which).
    static std::optional<VipSkuModel> fromJson(const Json &json, QString *error = nullptr);
    // The 23 keys in order, null for an absent value; `activity` only when
    // present.
    Json toJson() const;

    // Null without a payList, else one payment per element, in order,
    // duplicates and unknown ids kept.
    std::optional<std::vector<VipPayment>> payments() const;

    bool isSubscription() const { return type == kSubscription; }
    bool hasPriceCut() const { return activity && activity->isPriceCut(); }
    bool hasTimedPromotion() const { return activity && activity->isTimed(); }

    // The secondary price line under the price: its style is the promotion's
    // priceOrgStyle when it has one, else the package's; its text is the
    // package's for a promotion style of 0, none for 3, and otherwise (an
    // absent style included) the promotion's priceOrgText. Without a
    // promotion both are the package's.
    std::optional<qint64> priceOrgLineStyle() const;
    std::optional<QString> priceOrgLineText() const;

    bool operator==(const VipSkuModel &) const = default;
};

Q_DECLARE_METATYPE(VipSkuModel)
