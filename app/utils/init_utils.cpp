/*
 * Awaits the registered post-consent start-up; with none registered, the task finishes at once.
 */
#include "utils/init_utils.h"

#include "core/dependency_registry.h"
#include "core/seams/startup.h"

QCoro::Task<> InitUtils::initAfterAgreement()
{
    if (PostConsentStartup *startup = DependencyRegistry::instance().find<PostConsentStartup>())
        co_await startup->initAfterAgreement();
}
