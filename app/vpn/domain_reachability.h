#pragma once

// The reachability a failed service-domain diagnosis asks for before its event
// is recorded: the public reachability check, with its diagnostics map as the
// event's details.

#include "network/service_domain_manager.h"

#include <QCoroTask>

QCoro::Task<ServiceDomainManager::Reachability> domainDiagnosisReachability();
