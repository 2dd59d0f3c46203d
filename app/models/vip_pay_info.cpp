#include "models/vip_pay_info.h"

#include "models/alipay_subscribe.h"
#include "models/record_fields.h"
#include "models/wechat_param.h"
#include "models/wechat_subscribe.h"

using Json = nlohmann::ordered_json;

namespace {

// Reads the nested record under `key`: absent for a missing key or a null;
// false (with `error` naming the key) when the record does not read.
template<typename Record>
bool readRecord(const Json &json, const char *key, std::optional<Record> &out, QString *error)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return true;
    QString why;
    out = Record::fromJson(*it, &why);
    if (!out && error != nullptr)
        *error = QString::fromLatin1(key) + QStringLiteral(": ") + why;
    return out.has_value();
}

} // namespace

std::optional<VipPayInfo> VipPayInfo::fromJson(const Json &json, QString *error)
{
    VipPayInfo info;
    std::optional<AlipaySubscribe> alipaySubscribe;
    std::optional<WechatParam> wechatParam;
    std::optional<WechatSubscribe> wechatSubscribe;
    std::optional<QString> appAccountToken;
    if (!record_fields::isObject(json, error) || !record_fields::read(json, "orderId", info.orderId, error) ||
        !record_fields::read(json, "aliOrderStr", info.aliOrderStr, error) ||
        !readRecord(json, "wechatNativeParam", info.wechatNativeParam, error) ||
        !readRecord(json, "alipaySubscribe", alipaySubscribe, error) ||
        !readRecord(json, "wechatParam", wechatParam, error) ||
        !readRecord(json, "wechatSubscribe", wechatSubscribe, error) ||
        !record_fields::read(json, "appAccountToken", appAccountToken, error))
        return std::nullopt;
    // An Alipay sign-up's page is the Alipay address, also when it names none.
    if (alipaySubscribe)
        info.aliOrderStr = alipaySubscribe->payUrl;
    return info;
}

Json VipPayInfo::toJson() const
{
    Json json = Json::object();
    json["orderId"] = record_fields::write(orderId);
    json["aliOrderStr"] = record_fields::write(aliOrderStr);
    json["wechatNativeParam"] = wechatNativeParam ? wechatNativeParam->toJson() : Json(nullptr);
    return json;
}
