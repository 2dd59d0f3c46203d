/*
 * Reads geo rule records strictly. Each member goes through the json reader, and a missing member,
 * or one of another kind, throws GeoConfigError naming the key and the kind expected.
 */
#include "vpn/geo_info.h"

#include "utils/json_reader.h"
#include "utils/log.h"

#include <exception>

namespace {

template<typename T>
T required(const vrel::json::Field<T> &field, const char *key, const char *kind)
{
    if (!field.ok())
        throw GeoConfigError(QStringLiteral("Geo 配置项的 %1 不是%2").arg(QLatin1String(key), QString::fromUtf8(kind)));
    return *field.value;
}

} // namespace

std::optional<std::vector<GeoInfo>> GeoInfo::parseGeoConfig(const Json &value)
{
    if (!value.is_array()) {
        Log::e(QStringLiteral("解析Geo配置失败，数据格式不正确"));
        return std::nullopt;
    }
    std::vector<GeoInfo> records;
    try {
        records.reserve(value.size());
        for (const Json &element : value)
            records.push_back(fromJson(element));
    } catch (const GeoConfigError &) {
        throw;
    } catch (const std::exception &e) {
        Log::e(QStringLiteral("解析Geo配置报错：") + QString::fromUtf8(e.what()));
        return std::nullopt;
    }
    Log::i(QStringLiteral("解析Geo配置成功"));
    return records;
}

GeoInfo GeoInfo::fromJson(const Json &map)
{
    if (!map.is_object())
        throw GeoConfigError(QStringLiteral("Geo 配置项不是对象"));
    // needUpdate is not read and stays false; toJson does not write it either.
    GeoInfo info;
    info.type = required(vrel::json::readString(map, "type"), "type", "文本");
    info.version = required(vrel::json::readInt(map, "version"), "version", "整数");
    info.fileMd5 = required(vrel::json::readString(map, "fileMd5"), "fileMd5", "文本");
    info.fileUrl = required(vrel::json::readString(map, "fileUrl"), "fileUrl", "文本");
    return info;
}

GeoInfo::Json GeoInfo::toJson() const
{
    return Json{{"type", type.toStdString()},
                {"version", version},
                {"fileMd5", fileMd5.toStdString()},
                {"fileUrl", fileUrl.toStdString()}};
}

std::optional<QString> GeoInfo::fileName() const
{
    // The type is compared in upper case, so "geoip" and "GeoIP" both name geoip.dat.
    const QString upper = upperType();
    if (upper == kGeoIp)
        return QStringLiteral("geoip.dat");
    if (upper == kGeoSite)
        return QStringLiteral("geosite.dat");
    return std::nullopt;
}
