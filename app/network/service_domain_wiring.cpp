/*
 * Builds the API clients' service-domain hook from two lambdas and installs it together with the
 * start-up step that initializes the shared manager. Each lambda holds its own copy of the
 * manager's shared pointer, so the manager lives at least as long as the hook.
 */
#include "network/service_domain_wiring.h"

#include "network/service_domain_manager.h"
#include "utils/init_utils.h"

ServiceDomainHook ServiceDomainWiring::hookFor(std::shared_ptr<ServiceDomainManager> manager)
{
    ServiceDomainHook hook;
    hook.apiBaseUrl = [manager] { return manager->apiBaseUrl(); };
    hook.diagnoseAndSwitch = [manager](QString message, QString failedBaseUrl, std::optional<qint64> errorCode) {
        // A message that begins with "source=event;" passes false as canShowBlocked, and every
        // other message passes true. The message itself goes on to the manager unchanged.
        const bool canShowBlocked = !message.startsWith(QStringLiteral("source=event;"));
        return manager->diagnoseAndSwitch(std::move(message), std::move(failedBaseUrl), errorCode, canShowBlocked);
    };
    return hook;
}

void ServiceDomainWiring::install()
{
    ApiHooks::install(hookFor(ServiceDomainManager::instance().shared_from_this()));
    InitUtils::hooks().initServiceDomains = [] { return ServiceDomainManager::instance().initialize(); };
}
