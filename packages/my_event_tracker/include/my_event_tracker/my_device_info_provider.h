#pragma once

// How the tracker asks the application for the device information of an
// upload.

#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <optional>

class MyDeviceInfoProvider {
public:
    virtual ~MyDeviceInfoProvider() = default;
    // A JSON object, or none.
    virtual QCoro::Task<std::optional<nlohmann::ordered_json>> getDeviceInfo() = 0;
};
