#pragma once

// Helpers of the user-state and bootstrap tests: a registered user state
// store that is removed again, and readers of the events the gate queued.

#include "events/events_support.h"
#include "pages/user/user_manager.h"
#include "routes/dependency_registry.h"

#include <vector>

// Registers a UserManager (onInit loads the stored user) and removes it again.
// The registry deletes it later: that happens here, so that its hooks are put
// back now and not in the middle of the next test.
class ScopedUserManager {
public:
    ScopedUserManager() : _manager(UserManager::registerInstance()) {}
    ~ScopedUserManager()
    {
        DependencyRegistry::instance().remove<UserManager>();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    UserManager *operator->() const { return _manager; }
    UserManager *get() const { return _manager; }

private:
    UserManager *_manager;
};

class ScopedUserHooks {
public:
    explicit ScopedUserHooks(UserManagerHooks hooks) : _previous(UserManager::hooks())
    {
        UserManager::hooks() = std::move(hooks);
    }
    ~ScopedUserHooks() { UserManager::hooks() = std::move(_previous); }

private:
    UserManagerHooks _previous;
};

// The events queued by the gate (not initialised in these tests): key and params.
inline std::vector<std::pair<QString, Json>> queuedEvents()
{
    std::vector<std::pair<QString, Json>> out;
    for (const auto &event : EventSdk::pendingEvents())
        out.emplace_back(event.key, event.params.value_or(Json(nullptr)));
    return out;
}

inline std::vector<qint64> initFailureCodes()
{
    std::vector<qint64> codes;
    for (const auto &[key, params] : queuedEvents()) {
        if (key == QLatin1String("homepage_init_fail"))
            codes.push_back(params["error_code"].get<qint64>());
    }
    return codes;
}
