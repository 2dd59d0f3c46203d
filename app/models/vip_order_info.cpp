/*
 * Reads and writes an order through one key list shared by both directions, so the key order stays
 * the same. The visitor's return value decides whether the walk goes on.
 */
#include "models/vip_order_info.h"

#include "models/record_fields.h"

namespace {

// Each key with its field, in the order they are read; `written` is false for
// the keys toJson leaves out.
template<typename Model, typename Visitor>
bool visitOrderKeys(Model &m, Visitor &&visit)
{
    // && short-circuits, so reading stops at the first key whose visitor returns false. Writing
    // always returns true and visits all 20 keys.
    return visit("status", m.status, true) && visit("orderId", m.orderId, true) && visit("uid", m.uid, true) &&
           visit("channel", m.channel, true) && visit("skuId", m.skuId, true) && visit("skuName", m.skuName, true) &&
           visit("activityId", m.activityId, true) && visit("discount", m.discount, true) &&
           visit("price", m.price, true) && visit("amount", m.amount, true) &&
           visit("platformId", m.platformId, true) && visit("payTime", m.payTime, true) &&
           visit("salesTime", m.salesTime, true) && visit("expireTime", m.expireTime, true) &&
           visit("cutFee", m.cutFee, true) && visit("giftDays", m.giftDays, true) &&
           visit("showType", m.showType, false) && visit("showMessage", m.showMessage, false) &&
           visit("recordType", m.recordType, true) && visit("duration", m.duration, true);
}

} // namespace

std::optional<VipOrderInfo> VipOrderInfo::fromJson(const Json &json, QString *error)
{
    if (!record_fields::isObject(json, error))
        return std::nullopt;
    VipOrderInfo order;
    // The `written` flag is ignored when reading, so showType and showMessage are read and
    // type-checked even though toJson leaves them out.
    const bool ok = visitOrderKeys(order, [&json, error](const char *key, auto &field, bool) {
        return record_fields::read(json, key, field, error);
    });
    if (!ok)
        return std::nullopt;
    return order;
}

VipOrderInfo::Json VipOrderInfo::toJson() const
{
    Json json = Json::object();
    visitOrderKeys(*this, [&json](const char *key, const auto &field, bool written) {
        // Skips the two keys flagged false, so the output has 18 keys.
        if (written)
            json[key] = record_fields::write(field);
        return true;
    });
    return json;
}

std::optional<QString> VipOrderInfo::recordMethod() const
{
    // A free claim overrides the discount text. Any other recordType, including 3 with its code,
    // returns discount.
    if (recordType == 2)
        return QStringLiteral("免费领取");
    return discount;
}
