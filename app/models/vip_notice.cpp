/*
 * Reads and writes the membership notice and maps its unit to the display word.
 */
#include "models/vip_notice.h"

#include "utils/json_reader.h"

#include <limits>

std::optional<VipNotice> VipNotice::fromJson(const Json &json)
{
    auto type = vrel::json::readInt(json, "type");
    auto unit = vrel::json::readString(json, "unit");
    // The range is the int's limits, so a value beyond them makes `time` not ok.
    auto time = vrel::json::readIntIn(json, "time", std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    // All three keys are required; any missing or mistyped key rejects the notice.
    if (!type.ok() || !unit.ok() || !time.ok())
        return std::nullopt;
    return VipNotice{*type.value, *unit.value, *time.value};
}

VipNotice::Json VipNotice::toJson() const
{
    Json json = Json::object();
    json["type"] = type;
    json["unit"] = unit.toStdString();
    json["time"] = time;
    return json;
}

QString VipNotice::unitStr() const
{
    if (isHour())
        return QStringLiteral("小时");
    if (isMinute())
        return QStringLiteral("分钟");
    // Any other unit, including an empty one, is shown as days.
    return QStringLiteral("天");
}
