#pragma once

// NativeChannel: the library's side of the two channels the program serves.
//  - "com.vrel/native_channel" (calls from here): build channel, BIOS vendor
//    strings, the battery-saver state, the node ICMP probe and the
//    network-path ICMP probe;
//  - "pellora_network_path_progress" (calls from the program): "progress"
//    {requestId, completedCount, packetCount} while a network-path probe runs,
//    handed to the probe's caller; nothing is answered.
//
// Each operation sends one call, checks what it sends and what comes back,
// applies its own time limit where it has one (on the library clock), and
// turns the program's failures into a fixed result with a log line; a failure
// that no rule names reaches the caller as an exception (errors in
// native_channel_errors.h).
//
// Concurrent getPowerSaveMode() callers share one call; the result is not kept
// beyond it. Network-path probes register a progress forwarder under their
// request id for as long as they run.
//
// The composition root owns the client, gives it the library's side of the
// messenger once the engine is there (attach) and ends it before the engine
// goes (end). Main thread only.
//
// NativeChannelDeviceSource: the client's answers for DeviceUtils.
// NativeChannelPlatform: the client's platform set-up as the PlatformSdk.

#include "core/seams/platform.h"
#include "utils/device_utils.h"
#include "utils/native/channel_slot.h"
#include "utils/native/node_probe_sample.h"
#include "vrel_async/shared_task.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vrel::engine {
class BinaryMessenger;
} // namespace vrel::engine

class NativeChannelClient {
public:
    static constexpr const char *kChannel = "com.vrel/native_channel";
    static constexpr const char *kProgressChannel = "pellora_network_path_progress";
    static constexpr std::chrono::milliseconds kPowerSaveLimit{500};
    static constexpr std::chrono::milliseconds kNetworkPathLimit{11000};
    static constexpr int kNodePacketCount = 10;
    static constexpr int kNodeTimeoutMs = 3000;
    static constexpr int kPathPacketCount = 10;
    static constexpr int kPathIntervalMs = 300;
    static constexpr int kPathTimeoutMs = 1500;
    static constexpr int kPathTaskTimeoutMs = 10000;

    // Called with the completed count of the probe's packets.
    using PathProgress = std::function<void(int completedCount)>;

    // Without a messenger every call finds no handler.
    explicit NativeChannelClient(vrel::engine::BinaryMessenger *messenger = nullptr);
    ~NativeChannelClient();
    NativeChannelClient(const NativeChannelClient &) = delete;
    NativeChannelClient &operator=(const NativeChannelClient &) = delete;

    // Gives the client the library's side of the messenger (before any call).
    void attach(vrel::engine::BinaryMessenger *messenger);
    // Closes the client's channels: later calls find no handler.
    void end();

    // The build channel as answered (nullopt when none); an error answer is
    // logged and gives nullopt.
    QCoro::Task<std::optional<QString>> getChannel();
    // The text, or "" when none; an error answer is logged and gives "".
    QCoro::Task<QString> getOemManufacturer();
    QCoro::Task<QString> getOemProductName();
    // 1 battery saver on, 0 off, -1 for anything else, any failure and an
    // answer later than 500 ms.
    QCoro::Task<int> getPowerSaveMode();
    // The samples of the map elements of the answer, in order (other elements
    // skipped); nullopt for an absent answer, an error answer, a missing
    // handler or a sample that cannot be read (each logged).
    QCoro::Task<std::optional<std::vector<NodeProbeSample>>> probeNodeIcmp(QString nodeIp);
    // The answered map (nullopt when absent, without consent, or when the
    // program has no such method). Throws NativeArgumentError for a blank
    // request id or a target that is no IPv4 literal (before consent is looked
    // at), NativeChannelError for an error answer and TimeoutError after 11 s.
    QCoro::Task<std::optional<QVariantMap>> probeNetworkPathIcmp(QString baselineIp, PathProgress onProgress,
                                                                 QString requestId);
    // Nothing to set up on this platform.
    QCoro::Task<> initPlatformSdk();

    bool progressHandlerInstalled() const;
    // Request ids with a progress forwarder now.
    QStringList progressRegistrations() const;

private:
    struct State;
    std::shared_ptr<State> _state;
    vrel::async::SharedRun<int> _powerSave;
};

// True for a dotted-quad IPv4 literal (four decimal parts of 0-255, no
// leading zeros).
bool isIpv4Literal(const QString &text);

class NativeChannelDeviceSource final : public DeviceNativeSource {
public:
    explicit NativeChannelDeviceSource(NativeChannelClient &client) : _client(client) {}
    QCoro::Task<QString> getOemManufacturer() override;
    QCoro::Task<QString> getOemProductName() override;
    QCoro::Task<std::optional<QString>> getChannel() override;
    QCoro::Task<int> getPowerSaveMode() override;

private:
    NativeChannelClient &_client;
};

class NativeChannelPlatform final : public PlatformSdk {
public:
    explicit NativeChannelPlatform(NativeChannelClient &client) : _client(client) {}
    QCoro::Task<> initPlatformSdk() override { return _client.initPlatformSdk(); }

private:
    NativeChannelClient &_client;
};
