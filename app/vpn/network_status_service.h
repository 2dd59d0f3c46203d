#pragma once

// NetworkStatusService: the library's NetworkStatus. isNoNetwork() is
// NetworkDetectorUtils::isNoNetwork; the connectivity observer and the network
// check with its report are the given GlobalNetworkService's.

#include "core/seams/network_status.h"

class GlobalNetworkService;

class NetworkStatusService final : public NetworkStatus {
public:
    explicit NetworkStatusService(GlobalNetworkService &network) : _network(network) {}

    QCoro::Task<bool> isNoNetwork() override;
    void initNetworkObserver() override;
    QCoro::Task<> checkNetStatusAndUploadLog(QString reason) override;

private:
    GlobalNetworkService &_network;
};
