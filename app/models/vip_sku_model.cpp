/*
 * Reads and writes a membership package. The scalar keys go through a shared key list, while
 * payList and the nested activity are handled by their own readers after the scalars. payments
 * turns the id list into VipPayment records. priceOrgLineStyle and priceOrgLineText choose between
 * the package's own values and the promotion's.
 */
#include "models/vip_sku_model.h"

#include "models/record_fields.h"
#include "utils/json_reader.h"

namespace {

using Json = nlohmann::ordered_json;

// The scalar keys with their fields, in the order they are read and written.
template<typename Model, typename Visitor>
bool visitScalars(Model &m, Visitor &&visit)
{
    // The read and write order comes from this one list. JSON output lists the scalars first, then
    // payList, then activity.
    return visit("id", m.id) && visit("createTime", m.createTime) && visit("updateTime", m.updateTime) &&
           visit("status", m.status) && visit("name", m.name) && visit("showName", m.showName) &&
           visit("descBottom", m.descBottom) && visit("type", m.type) && visit("days", m.days) && visit("fee", m.fee) &&
           visit("feeStyle", m.feeStyle) && visit("feeText", m.feeText) && visit("originalPrice", m.originalPrice) &&
           visit("initialFee", m.initialFee) && visit("renewalFee", m.renewalFee) && visit("descTlc", m.descTlc) &&
           visit("descColor", m.descColor) && visit("priceOrgStyle", m.priceOrgStyle) &&
           visit("priceOrgText", m.priceOrgText) && visit("goodsIdIos", m.goodsIdIos) &&
           visit("goodsIdHw", m.goodsIdHw);
}

bool readPayList(const Json &json, std::optional<std::vector<std::optional<qint64>>> &out, QString *error)
{
    const auto field = vrel::json::readArray(json, "payList");
    // A missing or null payList leaves the field absent rather than an empty list.
    if (field.missing() || field.isNull())
        return true;
    bool ok = field.ok();
    std::vector<std::optional<qint64>> ids;
    if (ok) {
        // Null entries are kept as absent ids so positions are preserved: [1,null,3] gives {1,
        // nullopt, 3}.
        for (const Json &element : **field.value) {
            if (element.is_null()) {
                ids.emplace_back();
                continue;
            }
            const std::optional<qint64> id = vrel::json::asInt(element);
            // Any element that is not an integer, such as a string, rejects the whole list.
            if (!id) {
                ok = false;
                break;
            }
            ids.push_back(id);
        }
    }
    // A non-array payList and a bad element both end here with the same message.
    if (!ok) {
        if (error != nullptr)
            *error = QStringLiteral("wrong type of payList");
        return false;
    }
    out = std::move(ids);
    return true;
}

bool readActivity(const Json &json, std::optional<VipSkuActivity> &out, QString *error)
{
    const auto it = json.find("activity");
    if (it == json.end() || it->is_null())
        return true;
    QString why;
    // The nested reason is prefixed, so an error reads "activity: " followed by the activity's own
    // message.
    out = VipSkuActivity::fromJson(*it, &why);
    if (!out && error != nullptr)
        *error = QStringLiteral("activity: ") + why;
    return out.has_value();
}

} // namespace

std::optional<VipSkuModel> VipSkuModel::fromJson(const Json &json, QString *error)
{
    if (!record_fields::isObject(json, error))
        return std::nullopt;
    VipSkuModel model;
    const bool ok = visitScalars(
        model, [&json, error](const char *key, auto &field) { return record_fields::read(json, key, field, error); });
    // The scalars are read first, then payList, then activity; the first failure's message is the
    // one left in `error`.
    if (!ok || !readPayList(json, model.payList, error) || !readActivity(json, model.activity, error))
        return std::nullopt;
    return model;
}

Json VipSkuModel::toJson() const
{
    Json json = Json::object();
    visitScalars(*this, [&json](const char *key, const auto &field) {
        json[key] = record_fields::write(field);
        return true;
    });
    if (payList) {
        Json list = Json::array();
        for (const std::optional<qint64> &id : *payList)
            list.push_back(record_fields::write(id));
        json["payList"] = std::move(list);
    } else {
        // An absent payList is written as null, but an absent activity leaves its key out
        // entirely.
        json["payList"] = nullptr;
    }
    if (activity)
        json["activity"] = activity->toJson();
    return json;
}

std::optional<std::vector<VipPayment>> VipSkuModel::payments() const
{
    if (!payList)
        return std::nullopt;
    std::vector<VipPayment> out;
    out.reserve(payList->size());
    // One payment per entry, absent ids included, so the count always equals payList's size.
    // channelId is never set.
    for (const std::optional<qint64> &id : *payList)
        out.push_back(VipPayment{id, std::nullopt});
    return out;
}

std::optional<qint64> VipSkuModel::priceOrgLineStyle() const
{
    // The promotion's style wins whenever it has one; otherwise the package's own style is used.
    if (activity && activity->priceOrgStyle)
        return activity->priceOrgStyle;
    return priceOrgStyle;
}

std::optional<QString> VipSkuModel::priceOrgLineText() const
{
    if (!activity)
        return priceOrgText;
    // A promotion without a style maps to -1 and takes the default branch. Style 0 uses the
    // package's text, 3 shows no text, and for example 2 uses the promotion's text.
    switch (activity->priceOrgStyle.value_or(-1)) {
    case 0:
        return priceOrgText;
    case 3:
        return std::nullopt;
    default:
        return activity->priceOrgText;
    }
}
