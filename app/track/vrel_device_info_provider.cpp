/*
 * Serves the tracker's device information as the current commonEvent, so the optional is always
 * filled.
 */
#include "track/vrel_device_info_provider.h"

#include "track/track_common_event.h"

QCoro::Task<std::optional<nlohmann::ordered_json>> VrelDeviceInfoProvider::getDeviceInfo()
{
    co_return co_await TrackCommonEvent::commonEvent();
}
