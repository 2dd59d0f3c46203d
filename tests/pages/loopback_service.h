#pragma once

#include "fakes/fake_bootstrap.h"
#include "fakes/fake_service.h"
#include "pages_support.h"

// The service on loopback for the screens that reach it on their own (the
// home screen's bootstrap on "/main"): a new guest from /s/v1/init, the
// built-in start-up configuration, no lines.
class LoopbackService {
public:
    LoopbackService() { _service.start(); }
    void attach(ShellSlots &steps)
    {
        FakeService *service = &_service;
        steps.apiOrigin = [service] { return service->origin(); };
    }

private:
    FakeService _service;
    FakeBootstrap _bootstrap{_service};
    FakeLineList _lines{_service};
};
