#pragma once

// NetworkStatusService: the library's NetworkStatus. isNoNetwork() is
// NetworkDetectorUtils::isNoNetwork without a prompt; the connectivity
// observer and the network check with its report are the process's
// GlobalNetworkService.

#include "core/seams/network_status.h"

class NetworkStatusService final : public NetworkStatus {
public:
    QCoro::Task<bool> isNoNetwork() override;
    void initNetworkObserver() override;
    QCoro::Task<> checkNetStatusAndUploadLog(QString reason) override;
};
