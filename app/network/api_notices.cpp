/*
 * Looks up the process's ApiNotices in the dependency registry on each call.
 */
#include "network/api_notices.h"

#include "core/dependency_registry.h"

ApiNotices &ApiNotices::instance()
{
    return DependencyRegistry::instance().required<ApiNotices>();
}

#include "moc_api_notices.cpp"
