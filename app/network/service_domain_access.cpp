/*
 * Adapts a shared ServiceDomainManager to the ServiceDomains and WebOrigins seams. Each method
 * forwards to the manager's method of the same name and returns its result unchanged, so all
 * state, locking and decisions live in the manager. Holding the shared_ptr keeps the manager alive
 * for as long as this adapter lives.
 */
#include "network/service_domain_access.h"

#include "network/service_domain_manager.h"

ServiceDomainAccess::ServiceDomainAccess(std::shared_ptr<ServiceDomainManager> manager) : _manager(std::move(manager))
{
}

QString ServiceDomainAccess::apiBaseUrl() const
{
    return _manager->apiBaseUrl();
}

QCoro::Task<bool> ServiceDomainAccess::diagnoseAndSwitch(QString message, QString failedBaseUrl,
                                                         std::optional<qint64> errorCode, bool canShowBlocked)
{
    return _manager->diagnoseAndSwitch(std::move(message), std::move(failedBaseUrl), errorCode, canShowBlocked);
}

QCoro::Task<> ServiceDomainAccess::initialize()
{
    return _manager->initialize();
}

QCoro::Task<> ServiceDomainAccess::checkPrimaryRecovery()
{
    return _manager->checkPrimaryRecovery();
}

QString ServiceDomainAccess::h5BaseUrl() const
{
    return _manager->h5BaseUrl();
}

bool ServiceDomainAccess::isManagedH5Uri(const QUrl &url) const
{
    return _manager->isManagedH5Uri(url);
}

bool ServiceDomainAccess::isOwnWebOrigin(const QUrl &url) const
{
    return _manager->isOwnWebOrigin(url);
}
