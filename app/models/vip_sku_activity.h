#pragma once

// VipSkuActivity: the promotion of one membership package, as /s/v1/sku/list
// gives it in a package's `activity`. Every field is optional and named after
// its JSON key; keys are read and written in the order of the fields. What
// the client uses:
//  - activityType 1: a price-cut promotion (the coupon offer, the price
//    `activityFee`, the card's price-cut animation);
//  - skuShowType 3: the card shows skuShowName instead of the package's name;
//  - descTlcType 3: the corner tag is this descTlc, 2: no tag, else the
//    package's; descBottomType likewise for the note under the list;
//  - priceOrgStyle / priceOrgText: see VipSkuModel::priceOrgLineStyle/Text;
//  - discountTimeType 2: a timed promotion; discountTimeCountdown its seconds
//    left when the list was fetched (absent counts as 0);
//  - cutFee: the amount taken off, shown by the coupon.

#include <QMetaType>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

struct VipSkuActivity {
    using Json = nlohmann::ordered_json;

    std::optional<qint64> activityId;
    std::optional<qint64> activityType;
    std::optional<double> cutFee;
    std::optional<qint64> giftDays;
    std::optional<qint64> skuId;
    std::optional<qint64> skuShowType;
    std::optional<QString> skuShowName;
    std::optional<qint64> descTlcType;
    std::optional<QString> descTlc;
    std::optional<QString> descColor;
    std::optional<qint64> priceOrgStyle;
    std::optional<QString> priceOrgText;
    std::optional<qint64> discountTimeType;
    std::optional<QString> discountTimeStart;
    std::optional<QString> discountTimeEnd;
    std::optional<qint64> discountTimeCountdown;
    std::optional<QString> activityGoodsIdIos;
    std::optional<QString> wordName;
    std::optional<QString> descBottom;
    std::optional<qint64> descBottomType;
    std::optional<double> activityFee;

    static constexpr int kKeyCount = 21;
    static constexpr qint64 kPriceCut = 1;
    static constexpr qint64 kTimed = 2;

    // nullopt for a value that is not an object or a key of another JSON
    // type (`error` then names the key).
    static std::optional<VipSkuActivity> fromJson(const Json &json, QString *error = nullptr);
    // All 21 keys in order, null for an absent value.
    Json toJson() const;

    bool isPriceCut() const { return activityType == kPriceCut; }
    bool isTimed() const { return discountTimeType == kTimed; }

    bool operator==(const VipSkuActivity &) const = default;
};

Q_DECLARE_METATYPE(VipSkuActivity)
