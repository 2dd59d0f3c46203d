#pragma once

#include "native/node_probe.h"
#include "native/path_probe_requests.h"

#include "engine/method_channel.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vrel::native {

// Where the device-information methods get their answers.
struct DeviceInfoSource {
    // Answers through the callback, at once or later on the UI thread.
    std::function<void(std::function<void(int32_t)>)> powerSaveMode;
    std::function<std::string(const std::string &valueName)> biosValue;
    std::function<std::optional<std::string>()> versionChannel;
};

// The system's own.
DeviceInfoSource SystemDeviceInfo();

// What the native channel's handler holds.
struct NativeChannelHandlerData {
    std::shared_ptr<NodeProbeDispatchState> nodeProbes;
    std::shared_ptr<NetworkPathDispatchState> pathProbes;
    ProbePoster poster; // reaches the window from probe workers
    DeviceInfoSource device;
};

// Answers one call on com.vrel/native_channel (UI thread). Probe calls are
// answered later, from their dispatch state.
void HandleNativeChannelCall(const NativeChannelHandlerData &data, const engine::MethodCall &call,
                             std::unique_ptr<engine::MethodResult> result);

} // namespace vrel::native
