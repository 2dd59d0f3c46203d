#include "vpn/network_status_service.h"

#include "vpn/network_detector_utils.h"

QCoro::Task<bool> NetworkStatusService::isNoNetwork()
{
    return NetworkDetectorUtils::isNoNetwork(std::nullopt);
}

QCoro::Task<> NetworkStatusService::checkNetStatusAndUploadLog(QString)
{
    co_return;
}
