/*
 * Reads, writes and converts BannerModel by walking one list of key and field pairs, so JSON
 * parsing, JSON output and the QVariantMap bridge for QML see the same keys in the same order. The
 * overloaded read, write, variantOf and fromVariant helpers are chosen by the field's type, qint64
 * or QString, inside a generic lambda. fromJson rejects the whole banner when any key has the
 * wrong type. fromVariantMap never fails and leaves mistyped values absent.
 */
#include "features_shared/activity/banner_model.h"

#include "utils/json_reader.h"

#include <limits>

namespace {

using Json = BannerModel::Json;

// The fields in key order, each with its key.
template<typename Visit>
void forEachField(BannerModel &banner, Visit &&visit)
{
    // A field added here is read, written and mapped everywhere at once; this order is the key
    // order toJson writes.
    visit("id", banner.id);
    visit("createTime", banner.createTime);
    visit("updateTime", banner.updateTime);
    visit("status", banner.status);
    visit("channelId", banner.channelId);
    visit("appVersion", banner.appVersion);
    visit("userGroupId", banner.userGroupId);
    visit("validType", banner.validType);
    visit("validStart", banner.validStart);
    visit("validEnd", banner.validEnd);
    visit("name", banner.name);
    visit("type", banner.type);
    visit("desc", banner.desc);
    visit("img", banner.img);
    visit("clickType", banner.clickType);
    visit("clickUrl", banner.clickUrl);
    visit("clickPage", banner.clickPage);
}

bool read(const Json &json, const char *key, std::optional<qint64> &field)
{
    const auto value = vrel::json::readInt(json, key);
    field = value.value;
    // The field takes whatever readInt produced, even when the read fails; only wrongType() counts
    // as a failure, so a missing key is not an error.
    return !value.wrongType();
}

bool read(const Json &json, const char *key, std::optional<QString> &field)
{
    const auto value = vrel::json::readString(json, key);
    field = value.value;
    return !value.wrongType();
}

Json write(const std::optional<qint64> &field)
{
    return field ? Json(*field) : Json(nullptr);
}

Json write(const std::optional<QString> &field)
{
    return field ? vrel::json::fromQString(*field) : Json(nullptr);
}

QVariant variantOf(const std::optional<qint64> &field)
{
    return field ? QVariant(*field) : QVariant();
}

QVariant variantOf(const std::optional<QString> &field)
{
    return field ? QVariant(*field) : QVariant();
}

void fromVariant(const QVariant &value, std::optional<qint64> &field)
{
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    // Only integer types count, plus a double that survives the round trip: 3.0 gives 3, and 3.5
    // gives nothing because 3 != 3.5. A string such as "3" converts with ok set but is refused
    // here.
    const bool numeric = value.metaType().id() == QMetaType::Int || value.metaType().id() == QMetaType::LongLong ||
                         value.metaType().id() == QMetaType::UInt || value.metaType().id() == QMetaType::ULongLong ||
                         (value.metaType().id() == QMetaType::Double && double(number) == value.toDouble());
    field = (ok && numeric) ? std::optional<qint64>(number) : std::nullopt;
}

void fromVariant(const QVariant &value, std::optional<QString> &field)
{
    field = value.metaType().id() == QMetaType::QString ? std::optional<QString>(value.toString()) : std::nullopt;
}

} // namespace

std::optional<BannerModel> BannerModel::fromJson(const Json &json)
{
    if (!json.is_object())
        return std::nullopt;
    BannerModel banner;
    bool ok = true;
    // The read comes before the && so every field is still visited after one has failed; the
    // banner is dropped only once all have been tried.
    forEachField(banner, [&](const char *key, auto &field) { ok = read(json, key, field) && ok; });
    if (!ok)
        return std::nullopt;
    // A click target is followed with int codes: one beyond their range is
    // no target rather than another one.
    for (std::optional<qint64> *code : {&banner.clickType, &banner.clickPage}) {
        // Example: a clickType of 3000000000 is above 2147483647 and becomes absent, while every
        // other field is kept.
        if (*code && (**code < std::numeric_limits<int>::min() || **code > std::numeric_limits<int>::max()))
            code->reset();
    }
    return banner;
}

BannerModel::Json BannerModel::toJson() const
{
    Json json = Json::object();
    // forEachField needs a mutable model, so a copy is walked; the copy is only read.
    BannerModel copy = *this;
    forEachField(copy, [&](const char *key, auto &field) { json[key] = write(field); });
    return json;
}

QVariantMap BannerModel::toVariantMap() const
{
    QVariantMap map;
    BannerModel copy = *this;
    // Absent fields are inserted as invalid QVariants, so the map always holds every key.
    forEachField(copy, [&](const char *key, auto &field) { map.insert(QString::fromLatin1(key), variantOf(field)); });
    return map;
}

BannerModel BannerModel::fromVariantMap(const QVariantMap &map)
{
    BannerModel banner;
    forEachField(banner,
                 [&](const char *key, auto &field) { fromVariant(map.value(QString::fromLatin1(key)), field); });
    return banner;
}
