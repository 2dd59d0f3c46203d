/*
 * Builds the addresses of the hosted pages by appending a fixed path to the current web base, and
 * checks whether an address is one of them. Both the base and the host check ask the registry for
 * WebOrigins on every call and fall back to the ServiceDomainManager singleton when none is
 * registered. A registration made later therefore takes effect at once.
 */
#include "jump/app_config.h"

#include "core/dependency_registry.h"
#include "core/seams/service_domains.h"
#include "network/service_domain_manager.h"

#include <QStringList>

namespace {

QString page(const char *path)
{
    // The path is appended as plain text; no URL parsing or slash handling takes place.
    return AppConfig::h5BaseUrl() + QString::fromLatin1(path);
}

bool isManaged(const QUrl &url)
{
    if (const WebOrigins *origins = DependencyRegistry::instance().find<WebOrigins>())
        return origins->isManagedH5Uri(url);
    return ServiceDomainManager::instance().isManagedH5Uri(url);
}

} // namespace

QString AppConfig::h5BaseUrl()
{
    if (const WebOrigins *origins = DependencyRegistry::instance().find<WebOrigins>())
        return origins->h5BaseUrl();
    return ServiceDomainManager::instance().h5BaseUrl();
}

QString AppConfig::userAgreementUrl()
{
    return page("/file/terms.html");
}

QString AppConfig::privacyPolicyUrl()
{
    return page("/file/privacy.html");
}

QString AppConfig::aboutAgreement()
{
    return page("/file/about.html");
}

QString AppConfig::autoRenewAgreementUrl()
{
    return page("/file/auto-renewal.html");
}

QString AppConfig::payAgreementUrl()
{
    return page("/file/agreement.html");
}

QString AppConfig::thirdPartyService()
{
    return page("/file/third_party_service.html");
}

QString AppConfig::personalInformation()
{
    return page("/file/personal_information.html");
}

QString AppConfig::accelerationContentInfoUrl()
{
    return page("/file/js_info.html");
}

bool AppConfig::isStaticH5Url(const QString &address)
{
    // The list is built on the first call. It also holds the keepalive page, which has no getter
    // here.
    static const QStringList paths = {
        QStringLiteral("/file/terms.html"),
        QStringLiteral("/file/privacy.html"),
        QStringLiteral("/file/agreement.html"),
        QStringLiteral("/keepalive/index.html"),
        QStringLiteral("/file/auto-renewal.html"),
        QStringLiteral("/file/about.html"),
        QStringLiteral("/file/js_info.html"),
        QStringLiteral("/file/third_party_service.html"),
        QStringLiteral("/file/personal_information.html"),
    };
    const QUrl url(address, QUrl::StrictMode);
    // A relative address has no host, so it is refused before the host check. The path must then
    // match exactly: a query or fragment does not matter, but a trailing slash or a different case
    // fails.
    if (!url.isValid() || url.isRelative())
        return false;
    return isManaged(url) && paths.contains(url.path());
}
