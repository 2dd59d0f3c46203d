#pragma once

// Helpers of the app-root tests: a recorder of usage events, scoped shell
// hooks, the clean-up of the process-wide navigator, overlay and lifecycle
// between tests, and the bodies of the open dialogs.

#include "app_core/app_core_support.h"
#include "common/dialog/common_dialog.h"
#include "common/dialog/common_dialog_catalogue.h"
#include "common/dialog/overlay_service.h"
#include "common/dialog/widget/dialog_base_controller.h"
#include "common/dialog/widget/dialog_sync_base_controller.h"
#include "common/toast_utils.h"
#include "pages/main/app_lifecycle.h"
#include "pages/main/shell_hooks.h"
#include "routes/navigator.h"
#include "utils/async/clock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

// Runs queued calls and deletions until nothing is left (a few rounds).
inline void pump()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Installs hooks for the scope and puts the previous ones back.
class ScopedHooks {
public:
    explicit ScopedHooks(ShellHooks hooks = {}) : _previous(ShellHooks::install(std::move(hooks))) {}
    ~ScopedHooks() { ShellHooks::install(std::move(_previous)); }
    ShellHooks &operator*() { return ShellHooks::current(); }
    ShellHooks *operator->() { return &ShellHooks::current(); }

private:
    ShellHooks _previous;
};

// Usage events as "key params" lines, "!" marking an immediate one.
struct EventRecorder {
    std::shared_ptr<QStringList> lines = std::make_shared<QStringList>();

    void attach(ShellHooks &hooks) const
    {
        auto out = lines;
        hooks.reportEvent = [out](const ShellHooks::Event &event, std::optional<ShellHooks::Json> params,
                                  bool immediate) {
            QString line = (immediate ? QStringLiteral("!") : QString()) + event.first;
            if (params)
                line += QLatin1Char(' ') + QString::fromStdString(params->dump());
            out->append(line);
        };
    }
};

// Leaves the navigator, the overlay, the toast, the lifecycle state and the
// membership flag as a new process has them.
struct RootReset {
    RootReset() { clean(); }
    ~RootReset() { clean(); }
    static void clean()
    {
        OverlayService::instance().clear();
        Navigator::instance().reset();
        pump();
        ToastUtils::instance().dismiss();
        CommonDialog::setMembershipPageActive(false);
        AppLifecycle::instance().setState(AppLifecycleState::resumed);
        pump();
    }
};

// The open overlay entries of `kind`, newest last.
inline std::vector<OverlayEntry *> openOf(OverlayEntry::Kind kind)
{
    std::vector<OverlayEntry *> found;
    for (OverlayEntry *entry : OverlayService::instance().openEntries()) {
        if (entry->kind() == kind)
            found.push_back(entry);
    }
    return found;
}

template<typename Controller>
Controller *controllerOf(OverlayEntry *entry)
{
    return entry == nullptr ? nullptr : entry->properties().value(QStringLiteral("controller")).value<Controller *>();
}

// The newest agreement-style dialog's card, or null.
inline DialogBaseController *systemCard()
{
    const auto open = openOf(OverlayEntry::System);
    return open.empty() ? nullptr : controllerOf<DialogBaseController>(open.back());
}

// The newest awaited card, or null.
inline DialogSyncBaseController *syncCard()
{
    const auto open = openOf(OverlayEntry::Dialog);
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        if (auto *card = controllerOf<DialogSyncBaseController>(*it))
            return card;
    }
    return nullptr;
}

// Keeps the result of a task that runs on after the call.
template<typename T>
struct Pending {
    std::shared_ptr<std::optional<T>> value = std::make_shared<std::optional<T>>();
    std::shared_ptr<std::exception_ptr> error = std::make_shared<std::exception_ptr>();

    static QCoro::Task<> keep(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> value,
                              std::shared_ptr<std::exception_ptr> error)
    {
        try {
            value->emplace(co_await task);
        } catch (...) {
            *error = std::current_exception();
        }
    }

    explicit Pending(QCoro::Task<T> task) { keep(std::move(task), value, error); }
    bool done() const { return value->has_value() || *error != nullptr; }
};

struct PendingVoid {
    std::shared_ptr<bool> finished = std::make_shared<bool>(false);
    std::shared_ptr<std::exception_ptr> error = std::make_shared<std::exception_ptr>();

    static QCoro::Task<> keep(QCoro::Task<> task, std::shared_ptr<bool> finished,
                              std::shared_ptr<std::exception_ptr> error)
    {
        try {
            co_await task;
            *finished = true;
        } catch (...) {
            *error = std::current_exception();
        }
    }

    explicit PendingVoid(QCoro::Task<> task) { keep(std::move(task), finished, error); }
    bool done() const { return *finished || *error != nullptr; }
};
