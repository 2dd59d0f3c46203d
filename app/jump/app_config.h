#pragma once

// AppConfig: the addresses of the service's hosted pages on the active web
// origin, computed at each call so that they follow a switch of the service
// domain, and whether an address is one of those pages. The active web origin
// and the service's own web hosts are the registry's WebOrigins, else those
// of ServiceDomainManager::instance().

#include <QString>
#include <QUrl>

class AppConfig {
public:
    static QString h5BaseUrl();
    static QString userAgreementUrl();
    static QString privacyPolicyUrl();
    static QString aboutAgreement();
    static QString autoRenewAgreementUrl();
    static QString payAgreementUrl();
    static QString thirdPartyService();
    static QString personalInformation();
    static QString accelerationContentInfoUrl();

    // True for an address on one of the service's web hosts whose path is one
    // of its fixed hosted pages; false for anything else, an address that
    // cannot be parsed included.
    static bool isStaticH5Url(const QString &address);
};
