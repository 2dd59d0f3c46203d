/*
 * Builds the start-up configuration on top of defaults taken from the app settings. Each known key
 * overrides a default only when present. A key of the wrong type rejects the whole answer.
 */
#include "models/startup_config_model.h"

#include "utils/app_settings.h"
#include "utils/json_reader.h"

#include <cmath>

StartupConfigModel StartupConfigModel::defConfig()
{
    StartupConfigModel config;
    config.reviewStatus = true;
    config.supportStaff = AppSettings::instance().supportStaffUrl();
    config.supportStaffId = AppSettings::instance().supportStaffId();
    return config;
}

std::optional<StartupConfigModel> StartupConfigModel::fromJson(const Json &json)
{
    if (!json.is_object())
        return std::nullopt;
    // Starting from defConfig means missing keys keep the settings-based link and id.
    StartupConfigModel config = defConfig();

    auto review = vrel::json::readBool(json, "reviewStatus");
    if (review.wrongType())
        return std::nullopt;
    // A missing or null reviewStatus leaves the client under review.
    config.reviewStatus = review.valueOr(true);

    auto staff = vrel::json::readString(json, "SupportStaff");
    if (staff.wrongType())
        return std::nullopt;
    if (staff.ok())
        config.supportStaff = *staff.value;

    auto staffId = vrel::json::readString(json, "SupportStaffId");
    if (staffId.wrongType())
        return std::nullopt;
    if (staffId.ok())
        config.supportStaffId = *staffId.value;

    auto interval = vrel::json::readDouble(json, "probe_interval");
    if (interval.wrongType())
        return std::nullopt;
    if (interval.ok()) {
        // The exact integer read comes first so that large integers keep full precision. A float
        // is truncated toward zero, so 90.7 gives 90 and -2.5 gives -2.
        if (auto exact = vrel::json::readInt(json, "probe_interval"); exact.ok())
            config.probeInterval = *exact.value;
        else if (std::isfinite(*interval.value) && std::fabs(*interval.value) < 9.2e18)
            config.probeInterval = static_cast<qint64>(std::trunc(*interval.value));
        else
            return std::nullopt;
        // Only the upper bound is enforced: 31536001 seconds is dropped, while a negative value is
        // kept.
        if (*config.probeInterval > kMaxProbeIntervalSeconds)
            config.probeInterval.reset();
    }

    // The list is stored exactly as sent, whatever its JSON type.
    if (auto it = json.find("siteDataList"); it != json.end() && !it->is_null())
        config.siteDataList = *it;
    return config;
}

bool StartupConfigModel::isHideLineAndModeSelect(const QString &channel) const
{
    return reviewStatus &&
           (channel == QLatin1String("2006") || channel == QLatin1String("2008") || channel == QLatin1String("2012"));
}
