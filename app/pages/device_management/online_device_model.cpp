/*
 * Converts one device record between JSON and the struct, and formats it for logs and the list.
 * fromJson reads each key with the shared field readers and stops at the first one of the wrong
 * type. toJson writes every key, nulls included, in the same order.
 */
#include "pages/device_management/online_device_model.h"

#include "utils/json_reader.h"

namespace {

using Json = nlohmann::ordered_json;
using vrel::json::Field;

// Copies the reader's value unless the reader flagged a wrong type; in that case it names the key
// in error (when given) and fails.
template<typename T>
bool take(const Field<T> &field, std::optional<T> &out, const char *key, QString *error)
{
    if (field.wrongType()) {
        if (error != nullptr)
            *error = QStringLiteral("字段类型错误: ") + QString::fromLatin1(key);
        return false;
    }
    out = field.value;
    return true;
}

Json textOrNull(const std::optional<QString> &text)
{
    return text ? Json(text->toStdString()) : Json();
}

Json numberOrNull(const std::optional<qint64> &number)
{
    return number ? Json(*number) : Json();
}

QString shown(const std::optional<QString> &text)
{
    return text ? *text : QStringLiteral("null");
}

} // namespace

std::optional<OnlineDeviceModel> OnlineDeviceModel::fromJson(const Json &json, QString *error)
{
    if (!json.is_object()) {
        if (error != nullptr)
            *error = QStringLiteral("设备信息不是对象");
        return std::nullopt;
    }
    using namespace vrel::json;
    OnlineDeviceModel device;
    // The || chain stops at the first failure, so error names only the first bad key and the later
    // fields are never read.
    if (!take(readInt(json, "os"), device.os, "os", error) ||
        !take(readString(json, "uuid"), device.uuid, "uuid", error) ||
        !take(readInt(json, "id"), device.id, "id", error) ||
        !take(readString(json, "deviceId"), device.deviceId, "deviceId", error) ||
        !take(readString(json, "brand"), device.brand, "brand", error) ||
        !take(readString(json, "model"), device.model, "model", error) ||
        !take(readString(json, "updateTime"), device.updateTime, "updateTime", error))
        return std::nullopt;
    return device;
}

Json OnlineDeviceModel::toJson() const
{
    Json json = Json::object();
    json["os"] = numberOrNull(os);
    json["uuid"] = textOrNull(uuid);
    json["id"] = numberOrNull(id);
    json["deviceId"] = textOrNull(deviceId);
    json["brand"] = textOrNull(brand);
    json["model"] = textOrNull(model);
    json["updateTime"] = textOrNull(updateTime);
    return json;
}

QString OnlineDeviceModel::toString() const
{
    return QStringLiteral("OnlineDeviceModel{id: ") + (id ? QString::number(*id) : QStringLiteral("null")) +
           QStringLiteral(", deviceId: ") + shown(deviceId) + QStringLiteral(", brand: ") + shown(brand) +
           QStringLiteral(", model: ") + shown(model) + QStringLiteral(", updateTime: ") + shown(updateTime) +
           QStringLiteral("}");
}

QString OnlineDeviceModel::brandUpperCase() const
{
    return brand ? brand->toUpper() : QStringLiteral("未知");
}

std::optional<QString> OnlineDeviceModel::getLoginTime() const
{
    // Exactly 19 characters, the length of "yyyy-MM-dd HH:mm:ss", keeps the first 10, which is the
    // "yyyy-MM-dd" part. Any other length is returned whole, and null stays null.
    if (updateTime && updateTime->size() == 19)
        return updateTime->left(10);
    return updateTime;
}
