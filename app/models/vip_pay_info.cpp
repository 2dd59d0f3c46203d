#include "models/vip_pay_info.h"

#include "models/alipay_subscribe.h"
#include "models/record_fields.h"

using Json = nlohmann::ordered_json;

std::optional<VipPayInfo> VipPayInfo::fromJson(const Json &json, QString *error)
{
    VipPayInfo info;
    if (!record_fields::isObject(json, error) || !record_fields::read(json, "orderId", info.orderId, error) ||
        !record_fields::read(json, "aliOrderStr", info.aliOrderStr, error))
        return std::nullopt;
    if (auto it = json.find("wechatNativeParam"); it != json.end() && !it->is_null()) {
        QString why;
        info.wechatNativeParam = WechatNativeParam::fromJson(*it, &why);
        if (!info.wechatNativeParam) {
            if (error != nullptr)
                *error = QStringLiteral("wechatNativeParam: ") + why;
            return std::nullopt;
        }
    }
    if (auto it = json.find("alipaySubscribe"); it != json.end() && !it->is_null()) {
        QString why;
        const std::optional<AlipaySubscribe> subscribe = AlipaySubscribe::fromJson(*it, &why);
        if (!subscribe) {
            if (error != nullptr)
                *error = QStringLiteral("alipaySubscribe: ") + why;
            return std::nullopt;
        }
        if (!subscribe->payUrl.value_or(QString()).isEmpty())
            info.aliOrderStr = subscribe->payUrl;
    }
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
