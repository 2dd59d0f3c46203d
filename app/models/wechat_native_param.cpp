/*
 * Reads and writes the WeChat scan-to-pay parameters as a JSON object with the single key url,
 * with record_fields doing the checks and the conversion.
 */
#include "models/wechat_native_param.h"

#include "models/record_fields.h"

std::optional<WechatNativeParam> WechatNativeParam::fromJson(const nlohmann::ordered_json &json, QString *error)
{
    WechatNativeParam param;
    // A non-object is refused before url is read.
    if (!record_fields::isObject(json, error) || !record_fields::read(json, "url", param.url, error))
        return std::nullopt;
    return param;
}

nlohmann::ordered_json WechatNativeParam::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["url"] = record_fields::write(url);
    return json;
}
