/*
 * Runs the public reachability check with a fresh, empty details object and returns its verdict
 * together with the details it filled.
 */
#include "vpn/domain_reachability.h"

#include "vpn/network_detector_utils.h"

QCoro::Task<ServiceDomainManager::Reachability> domainDiagnosisReachability()
{
    auto details = std::make_shared<NetworkDetectorUtils::Json>(NetworkDetectorUtils::Json::object());
    const bool reachable = co_await NetworkDetectorUtils::isInternetReachable(details);
    co_return ServiceDomainManager::Reachability{reachable, *details};
}
