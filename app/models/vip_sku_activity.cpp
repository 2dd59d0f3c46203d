/*
 * Reads and writes a package's promotion through one key list shared by both directions. Because
 * ordered_json keeps insertion order, the output follows that list. Reading stops at the first key
 * of the wrong type, and the record reader leaves its message in `error`.
 */
#include "models/vip_sku_activity.h"

#include "models/record_fields.h"

namespace {

// Each key with its field, in the order they are read and written.
template<typename Model, typename Visitor>
bool visitActivityKeys(Model &m, Visitor &&visit)
{
    // There are 21 visits, matching kKeyCount. Adding a field here without updating that constant
    // would leave the two out of step.
    return visit("activityId", m.activityId) && visit("activityType", m.activityType) && visit("cutFee", m.cutFee) &&
           visit("giftDays", m.giftDays) && visit("skuId", m.skuId) && visit("skuShowType", m.skuShowType) &&
           visit("skuShowName", m.skuShowName) && visit("descTlcType", m.descTlcType) && visit("descTlc", m.descTlc) &&
           visit("descColor", m.descColor) && visit("priceOrgStyle", m.priceOrgStyle) &&
           visit("priceOrgText", m.priceOrgText) && visit("discountTimeType", m.discountTimeType) &&
           visit("discountTimeStart", m.discountTimeStart) && visit("discountTimeEnd", m.discountTimeEnd) &&
           visit("discountTimeCountdown", m.discountTimeCountdown) &&
           visit("activityGoodsIdIos", m.activityGoodsIdIos) && visit("wordName", m.wordName) &&
           visit("descBottom", m.descBottom) && visit("descBottomType", m.descBottomType) &&
           visit("activityFee", m.activityFee);
}

} // namespace

std::optional<VipSkuActivity> VipSkuActivity::fromJson(const Json &json, QString *error)
{
    if (!record_fields::isObject(json, error))
        return std::nullopt;
    VipSkuActivity activity;
    // The error pointer is passed straight through, so the message names the failing key.
    const bool ok = visitActivityKeys(activity, [&json, error](const char *key, auto &field) {
        return record_fields::read(json, key, field, error);
    });
    if (!ok)
        return std::nullopt;
    return activity;
}

VipSkuActivity::Json VipSkuActivity::toJson() const
{
    Json json = Json::object();
    // Returning true keeps the walk going, so every key is written, null when absent.
    visitActivityKeys(*this, [&json](const char *key, const auto &field) {
        json[key] = record_fields::write(field);
        return true;
    });
    return json;
}
