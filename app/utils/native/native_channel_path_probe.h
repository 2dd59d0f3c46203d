#pragma once

// NativeChannelPathProbe: the native channel client's network path probe as
// the NetworkPathProbe the diagnosis finds.

#include "core/seams/network_path_probe.h"
#include "utils/native/native_channel.h"

class NativeChannelPathProbe final : public NetworkPathProbe {
public:
    explicit NativeChannelPathProbe(NativeChannelClient &client) : _client(client) {}
    QCoro::Task<std::optional<QVariantMap>> probeNetworkPathIcmp(QString targetIp, Progress progress,
                                                                 QString requestId) override
    {
        return _client.probeNetworkPathIcmp(std::move(targetIp), std::move(progress), std::move(requestId));
    }

private:
    NativeChannelClient &_client;
};
