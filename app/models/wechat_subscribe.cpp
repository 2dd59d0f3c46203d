/*
 * Reads and writes the WeChat subscription sign-up parameters as a JSON object of three keys, with
 * record_fields doing each check and conversion.
 */
#include "models/wechat_subscribe.h"

#include "models/record_fields.h"

std::optional<WechatSubscribe> WechatSubscribe::fromJson(const nlohmann::ordered_json &json, QString *error)
{
    WechatSubscribe subscribe;
    // The chain stops at the first check that fails and returns nullopt, so one bad key refuses
    // the whole object.
    if (!record_fields::isObject(json, error) ||
        !record_fields::read(json, "preEntrustwebId", subscribe.preEntrustwebId, error) ||
        !record_fields::read(json, "piniprogramUsername", subscribe.piniprogramUsername, error) ||
        !record_fields::read(json, "piniprogramPath", subscribe.piniprogramPath, error))
        return std::nullopt;
    return subscribe;
}

nlohmann::ordered_json WechatSubscribe::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    // Every key is written in the same order it is read, whichever fields are present.
    json["preEntrustwebId"] = record_fields::write(preEntrustwebId);
    json["piniprogramUsername"] = record_fields::write(piniprogramUsername);
    json["piniprogramPath"] = record_fields::write(piniprogramPath);
    return json;
}
