#include "vpn/network_status_service.h"

#include "vpn/global_network_service.h"
#include "vpn/network_detector_utils.h"

QCoro::Task<bool> NetworkStatusService::isNoNetwork()
{
    return NetworkDetectorUtils::isNoNetwork(std::nullopt);
}

void NetworkStatusService::initNetworkObserver()
{
    GlobalNetworkService::instance().initNetworkObserver();
}

QCoro::Task<> NetworkStatusService::checkNetStatusAndUploadLog(QString reason)
{
    return GlobalNetworkService::instance().checkNetStatusAndUploadLog(std::move(reason));
}
