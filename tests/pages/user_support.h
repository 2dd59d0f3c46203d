#pragma once

// Helpers of the user-state and bootstrap tests: a registered user state
// store that is removed again, stand-ins of the popup scheduler and the home
// screen's count-down, and readers of the events the gate queued.

#include "core/dependency_registry.h"
#include "core/seams/main_tabs.h"
#include "core/seams/popup_scheduler.h"
#include "core/seams/service_init.h"
#include "event/event_support.h"
#include "features_shared/user/user_manager.h"
#include "vpn/boost_session.h"

#include <memory>
#include <vector>

// The user state store's collaborators as the composition root hands them:
// found in the registry at each use.
inline UserManager::Collaborators registryCollaborators()
{
    DependencyRegistry &registry = DependencyRegistry::instance();
    return UserManager::Collaborators{Lookup<PopupScheduler>::in(registry), Lookup<BoostSession>::in(registry),
                                      Lookup<ServiceInit>::in(registry)};
}

// Registers a UserManager that has loaded the stored user, found as the
// registry's UserSession as in the app, and removes it again at the end of the
// scope.
class ScopedUserManager {
public:
    ScopedUserManager() { _manager->initAppInfo(); }
    ~ScopedUserManager() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    ScopedUserManager(const ScopedUserManager &) = delete;
    ScopedUserManager &operator=(const ScopedUserManager &) = delete;
    UserManager *operator->() const { return _manager.get(); }
    UserManager *get() const { return _manager.get(); }

private:
    std::unique_ptr<UserManager> _manager = std::make_unique<UserManager>(registryCollaborators());
    ScopedRegistration<UserManager> _registration{_manager.get()};
    ScopedRegistration<UserSession> _session{static_cast<UserSession *>(_manager.get())};
};

// The popups handed to the scheduler.
struct RecordingPopups final : PopupScheduler {
    std::vector<std::vector<Json>> filtered;
    void handlePop(const QString &) override {}
    void filterPop(const std::vector<Json> &popups) override { filtered.push_back(popups); }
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
