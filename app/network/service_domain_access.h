#pragma once

// ServiceDomainAccess: one ServiceDomainManager as the library's
// ServiceDomains (the API clients' origin and failover, the start-up health
// check, the recovery check) and WebOrigins (the hosted pages' origin and the
// service's own web hosts). It keeps its manager alive.

#include "core/seams/service_domains.h"

#include <memory>

class ServiceDomainManager;

class ServiceDomainAccess final : public ServiceDomains, public WebOrigins {
public:
    explicit ServiceDomainAccess(std::shared_ptr<ServiceDomainManager> manager);

    QString apiBaseUrl() const override;
    QCoro::Task<bool> diagnoseAndSwitch(QString message, QString failedBaseUrl, std::optional<qint64> errorCode,
                                        bool canShowBlocked) override;
    QCoro::Task<> initialize() override;
    QCoro::Task<> checkPrimaryRecovery() override;

    QString h5BaseUrl() const override;
    bool isManagedH5Uri(const QUrl &url) const override;
    bool isOwnWebOrigin(const QUrl &url) const override;

private:
    std::shared_ptr<ServiceDomainManager> _manager;
};
