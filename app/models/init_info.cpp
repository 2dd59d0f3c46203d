/*
 * Builds an InitInfo from a JSON object, using the vrel::json readers for scalars and
 * record_fields::present for nested keys. It returns nullopt at the first check that fails, so a
 * half-filled record is never returned. toJson writes back only part of it.
 */
#include "models/init_info.h"

#include "models/record_fields.h"
#include "utils/json_reader.h"
#include "utils/log.h"

namespace {

using Json = nlohmann::ordered_json;

} // namespace

std::optional<InitInfo> InitInfo::fromJson(const Json &json)
{
    if (!json.is_object())
        return std::nullopt;
    InitInfo info;

    // Only wrongType aborts. Whatever readString put in value is stored as it is.
    auto token = vrel::json::readString(json, "token");
    if (token.wrongType())
        return std::nullopt;
    info.token = token.value;

    auto newDevice = vrel::json::readInt(json, "newDevice");
    if (newDevice.wrongType())
        return std::nullopt;
    info.newDevice = newDevice.value;

    // A nested user that UserInfo::fromJson rejects makes the whole answer unreadable, rather than
    // just leaving userInfo absent.
    if (const Json *user = record_fields::present(json, "userInfo")) {
        info.userInfo = UserInfo::fromJson(*user);
        if (!info.userInfo)
            return std::nullopt;
    }

    auto copyWrite = vrel::json::readString(json, "copyWrite");
    if (copyWrite.wrongType())
        return std::nullopt;
    info.copyWrite = copyWrite.value;

    if (const Json *notice = record_fields::present(json, "vipNotice")) {
        info.vipNotice = VipNotice::fromJson(*notice);
        if (!info.vipNotice)
            return std::nullopt;
    }

    if (const Json *devices = record_fields::present(json, "deviceList")) {
        if (!devices->is_array())
            return std::nullopt;
        // Devices are gathered in a fresh list and moved into the field only after every element
        // passed. Unlike the popups, one non-object device rejects the whole answer.
        std::vector<Json> list;
        for (const Json &device : *devices) {
            if (!device.is_object())
                return std::nullopt;
            list.push_back(device);
        }
        info.deviceList = std::move(list);
    }

    if (const Json *popups = record_fields::present(json, "popUpList")) {
        if (!popups->is_array())
            return std::nullopt;
        std::vector<Json> list;
        for (const Json &popup : *popups) {
            if (!popup.is_object()) {
                // One bad popup must not cost the user the whole answer.
                Log::e(QStringLiteral("[InitInfo] 弹窗数据解析失败，已丢弃: ") + vrel::json::dump(popup));
                // Skipping keeps the remaining popups in order. For example, [object, 3, object]
                // yields a two-element list.
                continue;
            }
            list.push_back(popup);
        }
        info.popUpList = std::move(list);
    }
    return info;
}

InitInfo::Json InitInfo::toJson() const
{
    Json json = Json::object();
    // Absent scalars become explicit nulls rather than being left out.
    json["token"] = token ? Json(token->toStdString()) : Json(nullptr);
    json["newDevice"] = newDevice ? Json(*newDevice) : Json(nullptr);
    json["copyWrite"] = copyWrite ? Json(copyWrite->toStdString()) : Json(nullptr);
    if (userInfo)
        json["userInfo"] = userInfo->toJson();
    if (popUpList)
        json["popUpList"] = Json(*popUpList);
    if (deviceList)
        json["deviceList"] = Json(*deviceList);
    return json;
}
