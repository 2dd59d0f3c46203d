// The program's side of the native channel and of its progress channel, on
// the other end of an in-process messenger, with the probes it answers from
// the given sources. The workers' messages reach the UI thread as the
// window's queue would deliver them.
#pragma once

#include "engine/messenger_hub.h"
#include "engine/method_channel.h"
#include "native/native_channel_handler.h"
#include "utils/native/native_channel.h"

#include <QCoreApplication>

#include <memory>

class ProgramSide {
public:
    // Both dispatch states are built from the same probe sources; by default these are the
    // system's.
    explicit ProgramSide(vrel::native::ProbeSources sources = vrel::native::SystemProbeSources())
        : nodeProbes(std::make_shared<vrel::native::NodeProbeDispatchState>(sources)),
          pathProbes(std::make_shared<vrel::native::NetworkPathDispatchState>(sources))
    {
        using namespace vrel::native;
        // Only weak pointers go into the poster, so a delivery that runs after the states are gone
        // finds nothing and does nothing.
        const std::weak_ptr<NodeProbeDispatchState> nodes = nodeProbes;
        const std::weak_ptr<NetworkPathDispatchState> paths = pathProbes;
        vrel::engine::MethodChannel *progressChannel = &progress;
        // Workers call the poster with a message kind and an id. Probe results and path events are
        // queued to the application object's thread, and the poster returns whether the queuing
        // succeeded. Any other message kind is accepted with true and delivered nowhere.
        const ProbePoster poster = [nodes, paths, progressChannel](ProbeMessage message, uint64_t id) {
            if (message == ProbeMessage::NodeProbeDone) {
                return QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [nodes, id] {
                        if (std::shared_ptr<NodeProbeDispatchState> state = nodes.lock())
                            DeliverNodeProbeResult(*state, id);
                    },
                    Qt::QueuedConnection);
            }
            // Path probe events are answered on the progress channel, not on the native channel.
            if (message == ProbeMessage::PathProbeEvent) {
                return QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [paths, progressChannel, id] {
                        if (std::shared_ptr<NetworkPathDispatchState> state = paths.lock())
                            DeliverPathProbeEvent(*state, progressChannel, id);
                    },
                    Qt::QueuedConnection);
            }
            return true;
        };
        // A fixed device: power-save mode always reports -1, every BIOS value is empty and there
        // is no version channel.
        DeviceInfoSource device;
        device.powerSaveMode = [](std::function<void(int32_t)> done) { done(-1); };
        device.biosValue = [](const std::string &) { return std::string(); };
        device.versionChannel = [] { return std::optional<std::string>(); };
        // The handler captures its own copy of this data.
        const NativeChannelHandlerData data{nodeProbes, pathProbes, poster, device};
        channel.setMethodCallHandler(
            [data](const vrel::engine::MethodCall &call, std::unique_ptr<vrel::engine::MethodResult> result) {
                HandleNativeChannelCall(data, call, std::move(result));
            });
    }
    // The path states are closed before the node states. The channels, then the hub, then the
    // shared states are destroyed afterwards, in reverse order of declaration.
    ~ProgramSide()
    {
        pathProbes->Close();
        nodeProbes->Close();
    }
    ProgramSide(const ProgramSide &) = delete;
    ProgramSide &operator=(const ProgramSide &) = delete;

    std::shared_ptr<vrel::native::NodeProbeDispatchState> nodeProbes;
    std::shared_ptr<vrel::native::NetworkPathDispatchState> pathProbes;
    vrel::engine::MessengerHub hub;
    // Both channels are declared after the hub because they are built on the hub's program side.
    vrel::engine::MethodChannel channel{hub.programSide(), NativeChannelClient::kChannel};
    vrel::engine::MethodChannel progress{hub.programSide(), NativeChannelClient::kProgressChannel};
};
