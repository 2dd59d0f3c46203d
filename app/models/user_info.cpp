/*
 * Converts a user record between JSON and UserInfo, and formats the membership end for display.
 * Small helpers each read one kind of field. They share a single `ok` flag that only ever turns
 * false, so fromJson reads every key and then checks once. The seconds helper range-checks
 * freeTrial and giftTime after their read.
 */
#include "models/user_info.h"

#include "models/record_fields.h"
#include "utils/json_reader.h"
#include "vrel_async/clock.h"

#include <QDateTime>

#include <cmath>
#include <limits>

namespace {

using Json = nlohmann::ordered_json;

// Any JSON value as text.
QString textForm(const Json &value)
{
    // Strings are taken directly; any other value is rendered by vrel::json::dump.
    if (value.is_string())
        return QString::fromStdString(value.get_ref<const std::string &>());
    return vrel::json::dump(value);
}

QString readText(const Json &object, const char *key)
{
    const Json *value = record_fields::present(object, key);
    // A missing or null key gives an empty text, not an absent field, so fromJson always fills the
    // text fields.
    return value ? textForm(*value) : QStringLiteral("");
}

// A JSON integer; `fallback` when missing or null; false in `ok` otherwise.
std::optional<qint64> readStrictInt(const Json &object, const char *key, std::optional<qint64> fallback, bool &ok)
{
    const Json *value = record_fields::present(object, key);
    // A null pointer here means the key is missing or null, and the caller's fallback is used.
    if (value == nullptr)
        return fallback;
    if (auto number = vrel::json::asInt(*value))
        return number;
    // `ok` is never reset to true, so one bad key marks the whole object unreadable.
    ok = false;
    return std::nullopt;
}

// Any number truncated to an integer; `fallback` when missing or null.
std::optional<qint64> readNumberAsInt(const Json &object, const char *key, std::optional<qint64> fallback, bool &ok)
{
    const Json *value = record_fields::present(object, key);
    if (value == nullptr)
        return fallback;
    if (auto number = vrel::json::asInt(*value))
        return number;
    if (value->is_number_float()) {
        const double d = value->get<double>();
        // Floats are truncated toward zero (3.9 gives 3), with the same bound that keeps the cast
        // within qint64.
        if (std::isfinite(d) && std::fabs(d) < 9.2e18)
            return static_cast<qint64>(std::trunc(d));
    }
    ok = false;
    return std::nullopt;
}

// Seconds the client counts in an int: outside 0 to its maximum, `fallback`.
std::optional<qint64> seconds(std::optional<qint64> value, std::optional<qint64> fallback)
{
    // Values like -5 or 3000000000 give the fallback. An absent value passes through unchanged.
    if (value && (*value < 0 || *value > std::numeric_limits<int>::max()))
        return fallback;
    return value;
}

Json orNull(const std::optional<QString> &value)
{
    return value ? Json(value->toStdString()) : Json(nullptr);
}

Json orNull(const std::optional<qint64> &value)
{
    return value ? Json(*value) : Json(nullptr);
}

} // namespace

std::optional<UserInfo> UserInfo::fromJson(const Json &json)
{
    if (!json.is_object())
        return std::nullopt;
    bool ok = true;
    UserInfo user;
    user.status = readStrictInt(json, "status", 0, ok);
    user.uid = readText(json, "uid");
    user.nickname = readText(json, "nickname");
    user.avatar = readText(json, "avatar");
    user.tourist = readStrictInt(json, "tourist", 0, ok);
    user.uuid = readText(json, "uuid");
    user.phoneNum = readText(json, "phoneNum");
    user.vip = readStrictInt(json, "vip", 0, ok);
    user.vipTime = readText(json, "vipTime");
    user.vipNum = readNumberAsInt(json, "vipNum", 0, ok);
    // An out-of-range freeTrial becomes 0, while an out-of-range giftTime becomes absent, because
    // each gets its own fallback.
    user.freeTrial = seconds(readStrictInt(json, "freeTrial", 0, ok), 0);
    user.wxBind = readStrictInt(json, "wxBind", 0, ok);
    user.freePop = readNumberAsInt(json, "freePop", std::nullopt, ok);
    user.giftTime = seconds(readNumberAsInt(json, "giftTime", std::nullopt, ok), std::nullopt);
    // Only now, after every key has been read, does a single failure reject the user.
    if (!ok)
        return std::nullopt;
    return user;
}

UserInfo::Json UserInfo::toJson() const
{
    Json json = Json::object();
    json["status"] = orNull(status);
    json["uid"] = orNull(uid);
    json["nickname"] = orNull(nickname);
    json["avatar"] = orNull(avatar);
    json["tourist"] = orNull(tourist);
    json["uuid"] = orNull(uuid);
    json["phoneNum"] = orNull(phoneNum);
    json["vip"] = orNull(vip);
    json["vipTime"] = orNull(vipTime);
    json["vipNum"] = orNull(vipNum);
    json["freeTrial"] = orNull(freeTrial);
    json["wxBind"] = orNull(wxBind);
    json["freePop"] = orNull(freePop);
    json["giftTime"] = orNull(giftTime);
    return json;
}

QString UserInfo::formatVipTime() const
{
    if (!vipTime || vipTime->isEmpty())
        return QStringLiteral("");
    // 19 is the length of "yyyy-MM-dd HH:mm:ss"; other lengths are shown as they are.
    if (vipTime->size() != 19)
        return *vipTime;
    const QDateTime end = QDateTime::fromString(*vipTime, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!end.isValid())
        return *vipTime;
    // Today's date comes from the library clock converted to local time. The parsed end carries no
    // zone and is compared as local.
    const QDate today = vrel::async::Clock::instance().now().toLocalTime().date();
    if (end.date() == today)
        return QStringLiteral("今天") + end.toString(QStringLiteral("HH:mm"));
    return end.toString(QStringLiteral("yyyy-MM-dd"));
}
