#pragma once

// GeoInfo: one record of a geo rule file list ({type, version, fileMd5,
// fileUrl}), as in geo_config.json, the built-in list and the start-up
// configuration's `siteDataList`. `needUpdate` lives in memory only.
//
// Only the known types name a file: GEOIP is geoip.dat and GEOSITE is
// geosite.dat (in any case); a record of another type names none and is
// never written.

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <vector>

// A record that is not an object with the text `type`, the integer `version`
// and the texts `fileMd5` and `fileUrl`.
class GeoConfigError : public std::runtime_error {
public:
    explicit GeoConfigError(const QString &text) : std::runtime_error(text.toStdString()) {}
};

struct GeoInfo {
    using Json = nlohmann::ordered_json;

    static inline const QString kGeoIp = QStringLiteral("GEOIP");
    static inline const QString kGeoSite = QStringLiteral("GEOSITE");

    QString type;
    qint64 version = 0;
    QString fileMd5;
    QString fileUrl;
    bool needUpdate = false;

    // The records of a decoded list; none (after the error line "解析Geo配置失败，
    // 数据格式不正确") for a value that is not a list. Throws GeoConfigError for
    // an element of another shape.
    static std::optional<std::vector<GeoInfo>> parseGeoConfig(const Json &value);
    // Throws GeoConfigError.
    static GeoInfo fromJson(const Json &map);
    Json toJson() const;

    // The type in upper case, the key of a run's results.
    QString upperType() const { return type.toUpper(); }
    // "geoip.dat" or "geosite.dat"; none for any other type.
    std::optional<QString> fileName() const;

    bool operator==(const GeoInfo &) const = default;
};
