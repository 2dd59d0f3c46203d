#pragma once

// The service's origins as the clients and pages use them.
//  - ServiceDomains: the active API origin; the diagnosis after a request on it
//    failed, which may switch it; the start-up health check; the check whether
//    the primary set is back. None: the origin is the setting "api.origin", a
//    failed request is returned without a switch, and neither check runs.
//  - WebOrigins: the active web origin of the hosted pages, whether an
//    address is on one of the service's own web hosts, and whether it is
//    exactly one of the service's own web origins over https (the pages that
//    may talk to the client). Each caller names its fallback.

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
    virtual QCoro::Task<bool> diagnoseAndSwitch(QString message, QString failedBaseUrl, std::optional<qint64> errorCode,
                                                bool canShowBlocked) = 0;
    virtual QCoro::Task<> initialize() = 0;
    virtual QCoro::Task<> checkPrimaryRecovery() = 0;
};

class WebOrigins {
public:
    virtual ~WebOrigins() = default;
    virtual QString h5BaseUrl() const = 0;
    virtual bool isManagedH5Uri(const QUrl &url) const = 0;
    // Scheme "https", host and port equal to one of the built-in web origins,
    // or to the emergency set's while that set is active. Without an answer
    // of the owner: no address is.
    virtual bool isOwnWebOrigin(const QUrl &url) const
    {
        Q_UNUSED(url);
        return false;
    }
};
