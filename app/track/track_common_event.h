#pragma once

// TrackCommonEvent: the device information of every usage-event upload.
// The common information ("os" to "caid") and the device status ("debug" to
// "break", all 0 on this system) are cached; "net" and "loginType" are read
// at each upload ("loginType" from the registry's UserSession).

#include "core/seams/usage_events.h"

#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <optional>

class TrackCommonEvent {
public:
    using Json = nlohmann::ordered_json;

    // Loads the common information (again when `force` is set) and the
    // device status (once). A failure keeps the previous cache and reaches
    // the caller.
    static QCoro::Task<> preload(bool force = false);

    // {common information..., device status..., "net", "loginType"}; a part
    // that is not loaded yet is left out.
    static QCoro::Task<Json> commonEvent();

    // Forgets both caches.
    static void clearCache();
};

// TrackCommonEvent::preload as the library's DeviceTracking.
class DeviceTrackingService final : public DeviceTracking {
public:
    QCoro::Task<> preload(bool force) override;
};
