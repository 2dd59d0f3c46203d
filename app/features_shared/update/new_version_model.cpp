/*
 * Converts the update check's answer between a JSON object, a QVariantMap and the model, keeping
 * every key optional so that absence survives each direction. fromJson reads the five keys through
 * take, where a missing or null key stays nullopt but a key of the wrong JSON type rejects the
 * whole object. toJson and toVariantMap write absent keys as JSON null or as an invalid QVariant,
 * and fromVariantMap reads those back as absent.
 */
#include "features_shared/update/new_version_model.h"

#include "utils/json_reader.h"

namespace {

// There are three outcomes: a wrong type fails, a readable value is copied into out, and anything
// else leaves out as it was and still succeeds.
template<typename T>
bool take(const vrel::json::Field<T> &field, std::optional<T> &out)
{
    if (field.wrongType())
        return false;
    if (field.ok())
        out = field.value;
    return true;
}

// An absent string becomes JSON null rather than an empty string, so reading the result back gives
// nullopt again.
NewVersionModel::Json text(const std::optional<QString> &value)
{
    return value ? NewVersionModel::Json(value->toStdString()) : NewVersionModel::Json(nullptr);
}

QVariant variant(const std::optional<QString> &value)
{
    return value ? QVariant(*value) : QVariant();
}

// A missing key (an invalid variant) and a null variant both read as absent; any other value goes
// through toString, so a stored number comes back as its text.
std::optional<QString> textOf(const QVariantMap &map, const char *key)
{
    const QVariant value = map.value(QLatin1String(key));
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toString();
}

} // namespace

std::optional<NewVersionModel> NewVersionModel::fromJson(const Json &json)
{
    if (!json.is_object())
        return std::nullopt;
    NewVersionModel model;
    // The || chain stops at the first key of the wrong type and returns nullopt, so no partly
    // filled model escapes.
    if (!take(vrel::json::readInt(json, "type"), model.type) ||
        !take(vrel::json::readString(json, "targetDesc"), model.targetDesc) ||
        !take(vrel::json::readString(json, "targetVersion"), model.targetVersion) ||
        !take(vrel::json::readString(json, "marketUrl"), model.marketUrl) ||
        !take(vrel::json::readString(json, "targetUrl"), model.targetUrl))
        return std::nullopt;
    return model;
}

NewVersionModel::Json NewVersionModel::toJson() const
{
    Json json = Json::object();
    json["type"] = type ? Json(*type) : Json(nullptr);
    json["targetDesc"] = text(targetDesc);
    json["targetVersion"] = text(targetVersion);
    json["marketUrl"] = text(marketUrl);
    json["targetUrl"] = text(targetUrl);
    return json;
}

QVariantMap NewVersionModel::toVariantMap() const
{
    return {{QStringLiteral("type"), type ? QVariant(*type) : QVariant()},
            {QStringLiteral("targetDesc"), variant(targetDesc)},
            {QStringLiteral("targetVersion"), variant(targetVersion)},
            {QStringLiteral("marketUrl"), variant(marketUrl)},
            {QStringLiteral("targetUrl"), variant(targetUrl)}};
}

NewVersionModel NewVersionModel::fromVariantMap(const QVariantMap &map)
{
    NewVersionModel model;
    const QVariant type = map.value(QStringLiteral("type"));
    // type is converted with toLongLong, so a variant holding the text "1" still gives 1.
    if (type.isValid() && !type.isNull())
        model.type = type.toLongLong();
    model.targetDesc = textOf(map, "targetDesc");
    model.targetVersion = textOf(map, "targetVersion");
    model.marketUrl = textOf(map, "marketUrl");
    model.targetUrl = textOf(map, "targetUrl");
    return model;
}

NewVersionModel NewVersionModel::noNewVersion()
{
    NewVersionModel model;
    model.type = kNoNewVersion;
    return model;
}
