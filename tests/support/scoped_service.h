#pragma once

// ScopedService<T>: one of the services that the composition root owns in the
// app, made for a test's scope and registered as the one the library finds by
// type (as `As`, T itself unless given); the registration made before answers
// again when the scope ends.
//
//     ScopedService<ToastUtils> toasts;
//     ScopedService<InitSerVice> init{HttpUtils::create()};
//     ScopedService<ServiceDomainManager> domains{ServiceDomainManager::create(origins)};

#include "core/dependency_registry.h"

#include <memory>
#include <utility>

template<typename T, typename As = T>
class ScopedService {
public:
    template<typename... Args>
    explicit ScopedService(Args &&...args) : ScopedService(std::make_shared<T>(std::forward<Args>(args)...))
    {
    }
    // One made already (by its own factory).
    explicit ScopedService(std::shared_ptr<T> object)
        : _object(std::move(object)), _registration(std::shared_ptr<As>(_object, static_cast<As *>(_object.get())))
    {
    }
    ScopedService(const ScopedService &) = delete;
    ScopedService &operator=(const ScopedService &) = delete;

    T &operator*() const { return *_object; }
    T *operator->() const { return _object.get(); }
    T *get() const { return _object.get(); }

private:
    std::shared_ptr<T> _object;
    ScopedRegistration<As> _registration;
};
