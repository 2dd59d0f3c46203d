#pragma once

// EventRequest: the body of one upload, keys in the order appName,
// appVersion, appVersionCode, timestamp, userInfo, deviceInfo, events.

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

struct EventRequest {
    using Json = nlohmann::ordered_json;

    QString appName;
    QString appVersion;
    qint64 appVersionCode = 0;
    qint64 timestamp = 0; // milliseconds since the Unix epoch when built
    Json userInfo = Json::object();
    std::optional<Json> deviceInfo;
    std::vector<Json> events;

    Json toJson() const;
};
