/*
 * Routes calls arriving on the native channel by method name. ICMP probes, of one node or along a
 * network path, go to the probe code together with the window's poster. Device questions are
 * answered from the DeviceInfoSource. Any other name gets notImplemented.
 */
#include "native/native_channel_handler.h"

#include "native/probe_errors.h"

#include "platform/device_info.h"

namespace vrel::native {

using engine::EncodableMap;
using engine::EncodableValue;

namespace {

void handleProbeIcmp(const NativeChannelHandlerData &data, const EncodableValue &arguments,
                     std::unique_ptr<engine::MethodResult> result)
{
    // Every kind of bad argument gets the same invalid-arguments error, and the function returns
    // right after sending it.
    auto invalid = [&result] { result->error(errors::kInvalidArgs, errors::kNodeArgsInvalid); };
    if (!arguments.is<EncodableMap>())
        return invalid();
    const EncodableValue *nodeIp = arguments.find("nodeIp");
    const EncodableValue *packetCount = arguments.find("packetCount");
    const EncodableValue *timeoutMs = arguments.find("timeoutMs");
    if (nodeIp == nullptr || packetCount == nullptr || timeoutMs == nullptr)
        return invalid();
    const std::string *address = nodeIp->get<std::string>();
    const int32_t *count = packetCount->get<int32_t>();
    const int32_t *limit = timeoutMs->get<int32_t>();
    // Accepted input is a non-empty nodeIp string, a packetCount from 1 to 65535 and a positive
    // timeoutMs, both counts as 32-bit ints. The address itself is not checked here.
    if (address == nullptr || address->empty() || count == nullptr || *count < 1 || *count > 65535 ||
        limit == nullptr || *limit <= 0)
        return invalid();
    StartNodeProbe(data.nodeProbes, data.poster, *address, *count, *limit, std::move(result));
}

} // namespace

DeviceInfoSource SystemDeviceInfo()
{
    return {platform::ReadPowerSaveMode, platform::ReadBiosValue, platform::ReadVersionChannel};
}

void HandleNativeChannelCall(const NativeChannelHandlerData &data, const engine::MethodCall &call,
                             std::unique_ptr<engine::MethodResult> result)
{
    const std::string &method = call.method;
    if (method == "probeIcmp") {
        handleProbeIcmp(data, call.arguments, std::move(result));
    } else if (method == "probeNetworkPathIcmp") {
        StartPathProbe(data.pathProbes, data.poster, call.arguments, std::move(result));
    } else if (method == "getPowerSaveMode") {
        // The power-save mode arrives through a callback, possibly later, so the result moves into
        // a shared_ptr that the callback can keep.
        std::shared_ptr<engine::MethodResult> shared(std::move(result));
        data.device.powerSaveMode([shared](int32_t mode) { shared->success(EncodableValue(mode)); });
    } else if (method == "getOemManufacturer") {
        result->success(EncodableValue(data.device.biosValue("SystemManufacturer")));
    } else if (method == "getOemProductName") {
        result->success(EncodableValue(data.device.biosValue("SystemProductName")));
    } else if (method == "getChannel") {
        // An unreadable channel is reported as an error, whereas the BIOS values are returned as
        // they are read.
        if (std::optional<std::string> channel = data.device.versionChannel())
            result->success(EncodableValue(*channel));
        else
            result->error(errors::kChannelError, errors::kChannelUnreadable);
    } else {
        result->notImplemented();
    }
}

} // namespace vrel::native
