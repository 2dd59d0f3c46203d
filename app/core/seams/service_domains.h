#pragma once

// The service's origins as the clients and pages use them.
//  - ServiceDomains: the active API origin; the diagnosis after a request on it
//    failed, which may switch it; the start-up health check; the check whether
//    the primary set is back. None: the origin is the setting "api.origin", a
//    failed request is returned without a switch, and neither check runs.
//  - WebOrigins: the active web origin of the hosted pages and whether an
//    address is on one of the service's own web hosts. Each caller names its
//    fallback.

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

class ServiceDomains {
public:
    virtual ~ServiceDomains() = default;

    virtual QString apiBaseUrl() const = 0;
    // True when the caller should repeat its request on the (new) active API
    // origin. `canShowBlocked` false (the usage-event upload): no diagnosis
    // event, even when every origin fails.
    virtual QCoro::Task<bool> diagnoseAndSwitch(QString message, QString failedBaseUrl,
                                                std::optional<qint64> errorCode, bool canShowBlocked) = 0;
    virtual QCoro::Task<> initialize() = 0;
    virtual QCoro::Task<> checkPrimaryRecovery() = 0;
};

class WebOrigins {
public:
    virtual ~WebOrigins() = default;
    virtual QString h5BaseUrl() const = 0;
    virtual bool isManagedH5Uri(const QUrl &url) const = 0;
};
