/*
 * Forwards the no-network check to NetworkDetectorUtils, and observer setup and the status check
 * with log upload to the referenced GlobalNetworkService.
 */
#include "vpn/network_status_service.h"

#include "vpn/global_network_service.h"
#include "vpn/network_detector_utils.h"

QCoro::Task<bool> NetworkStatusService::isNoNetwork()
{
    return NetworkDetectorUtils::isNoNetwork();
}

void NetworkStatusService::initNetworkObserver()
{
    _network.initNetworkObserver();
}

QCoro::Task<> NetworkStatusService::checkNetStatusAndUploadLog(QString reason)
{
    return _network.checkNetStatusAndUploadLog(std::move(reason));
}
