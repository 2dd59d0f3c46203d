#pragma once

// Connects the service-domain manager to the API clients (the active origin
// and the failover entry) and to the start-up stage after consent (the
// start-up choice). install() is called once at process start, before the
// first request.

#include "network/api_hooks.h"

#include <memory>

class ServiceDomainManager;

class ServiceDomainWiring {
public:
    static void install();

    // The API clients' hook onto `manager`. The usage-event upload, whose
    // diagnosis messages start with "source=event;", never leads to a
    // diagnosis event.
    static ServiceDomainHook hookFor(std::shared_ptr<ServiceDomainManager> manager);
};
