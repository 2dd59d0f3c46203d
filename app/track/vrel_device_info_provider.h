#pragma once

// VrelDeviceInfoProvider: the tracker's device information, from
// TrackCommonEvent.

#include "my_event_tracker/my_device_info_provider.h"

class VrelDeviceInfoProvider : public MyDeviceInfoProvider {
public:
    QCoro::Task<std::optional<nlohmann::ordered_json>> getDeviceInfo() override;
};
