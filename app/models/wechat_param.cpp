/*
 * Reads and writes the WeChat in-app payment parameters as a JSON object of four keys, with
 * record_fields doing each check and conversion.
 */
#include "models/wechat_param.h"

#include "models/record_fields.h"

std::optional<WechatParam> WechatParam::fromJson(const nlohmann::ordered_json &json, QString *error)
{
    WechatParam param;
    // The chain stops at the first check that fails and returns nullopt, so one bad key refuses
    // the whole object.
    if (!record_fields::isObject(json, error) || !record_fields::read(json, "prepayid", param.prepayid, error) ||
        !record_fields::read(json, "noncestr", param.noncestr, error) ||
        !record_fields::read(json, "timestamp", param.timestamp, error) ||
        !record_fields::read(json, "sign", param.sign, error))
        return std::nullopt;
    return param;
}

nlohmann::ordered_json WechatParam::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    // Every key is written in the same order it is read, whichever fields are present.
    json["prepayid"] = record_fields::write(prepayid);
    json["noncestr"] = record_fields::write(noncestr);
    json["timestamp"] = record_fields::write(timestamp);
    json["sign"] = record_fields::write(sign);
    return json;
}
