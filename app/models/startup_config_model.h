#pragma once

// StartupConfigModel: the start-up configuration of /s/v1/startup, with
// built-in defaults: under review, the customer-service link and id of the
// settings "support.staffUrl" and "support.staffId", no probe interval, no
// geo rule file list. A value of the wrong JSON type makes the whole answer
// unreadable (nullopt). Until a configuration is loaded the client behaves as
// under review.

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

struct StartupConfigModel {
    using Json = nlohmann::ordered_json;

    bool reviewStatus = true;
    QString supportStaff;   // the customer-service chat link
    QString supportStaffId; // the customer-service account id
    // Node probing interval in seconds; one above kMaxProbeIntervalSeconds
    // (a year) is read as none, so that its milliseconds stay countable.
    static constexpr qint64 kMaxProbeIntervalSeconds = 365LL * 24 * 3600;
    std::optional<qint64> probeInterval;
    // The geo rule file list as the service sent it (read by the geo rule
    // file manager); absent when missing or null.
    std::optional<Json> siteDataList;

    static StartupConfigModel defConfig();
    static std::optional<StartupConfigModel> fromJson(const Json &json);

    bool isNotReviewing() const { return !reviewStatus; }
    // Under review and one of the build channels 2006, 2008 and 2012.
    bool isHideLineAndModeSelect(const QString &channel) const;
    bool isShowRedemptionCode() const { return false; }
};
