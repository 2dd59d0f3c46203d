#pragma once

// NetworkStatusService: the library's NetworkStatus. isNoNetwork() is
// NetworkDetectorUtils::isNoNetwork without a prompt. No connectivity observer
// runs and no network check with its failure report is made (the seam's
// documented fallbacks).

#include "core/seams/network_status.h"

class NetworkStatusService final : public NetworkStatus {
public:
    QCoro::Task<bool> isNoNetwork() override;
    void initNetworkObserver() override {}
    QCoro::Task<> checkNetStatusAndUploadLog(QString reason) override;
};
