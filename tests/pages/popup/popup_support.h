#pragma once

// Helpers of the server popups' tests: popups made in one line, the click
// targets a popup follows, and a scheduler on its own queue store, the real
// dialog catalogue and the popup bodies, with the current route set by the
// test.

#include "core/seams/support_pages.h"
#include "features_shared/popup/app_pop_service.h"
#include "features_shared/popup/pop_handler_mixin.h"
#include "pages/popup/pop_dialog_controller.h"
#include "pages/popup/popup_dialog_bodies.h"
#include "pages_support.h"
#include "utils/utils_support.h"
#include "vrel_async/shared_task.h"

#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// A popup with `id` and `priority` (nullopt: none), changed by `edit`.
inline PopUpRef popupOf(std::optional<qint64> id, std::optional<qint64> priority,
                        const std::function<void(PopUpModel &)> &edit = {})
{
    PopUpModel popup;
    popup.id = id;
    popup.name = id ? QStringLiteral("pop%1").arg(*id) : QStringLiteral("pop");
    popup.priority = priority;
    if (edit)
        edit(popup);
    return std::make_shared<const PopUpModel>(std::move(popup));
}

// The ids of a queue, in order ("-" for a popup without one).
inline QStringList idsOf(const PopQueue &queue)
{
    QStringList ids;
    for (const PopUpRef &popup : queue)
        ids << (popup->id ? QString::number(*popup->id) : QStringLiteral("-"));
    return ids;
}

struct RecordingTargets final : ClickTargets {
    std::vector<JumpModel> followed;
    void followClickTarget(int clickType, std::optional<QString> clickUrl, int clickPage) override
    {
        followed.push_back(JumpModel{clickType, std::move(clickUrl), clickPage});
    }
};

// A store of its own for the scope, with the log switch on.
struct LoggingStore {
    LoggingStore() { runSync(SPUtils::setBool(QStringLiteral("record_log"), true)); }
    ScopedStore store{memoryStore()};
};

class PopupSchedulerFixture {
public:
    PopupSchedulerFixture() { events.attach(*hooks); }

    // The controller of the popup on screen (null when none is open).
    PopDialogController *shown() const
    {
        const auto open = openOf(OverlayEntry::Dialog);
        return open.empty() ? nullptr : controllerOf<PopDialogController>(open.back());
    }
    int openDialogs() const { return static_cast<int>(openOf(OverlayEntry::Dialog).size()); }
    // The popup ids of the popup_view events so far.
    QStringList viewed() const { return popupIds(QStringLiteral("popup_view")); }
    // The popup_click events so far, "id:action".
    QStringList clicked() const
    {
        QStringList out;
        for (const QString &line : *events.lines) {
            if (!line.startsWith(QStringLiteral("popup_click ")))
                continue;
            const auto params = nlohmann::ordered_json::parse(line.mid(12).toStdString());
            out << QString::fromStdString(params["popup_id"].get<std::string>() + ":" +
                                          params["action"].get<std::string>());
        }
        return out;
    }
    // Closes the popup on screen with its right button, then lets queued work run.
    void tapRight()
    {
        if (PopDialogController *popup = shown())
            popup->tapRight();
        pump();
    }

    LoggingStore store;
    RootReset reset;
    ShellParts hooks;
    EventRecorder events;
    RecordingTargets targets;
    ScopedRegistration<ClickTargets> targetsScope{&targets};
    PopupDialogBodies bodies;
    ScopedRegistration<DialogBodies> bodiesScope{&bodies};
    AppPopService queues;
    QString route = QStringLiteral("/main");
    PopHandlerMixin scheduler{PopHandlerMixin::Parts{&queues,
                                                     [this] { return route; },
                                                     {},
                                                     {},
                                                     PopHandlerMixin::kDefaultMaxPerAnswer,
                                                     Lookup<ClickTargets>::in(DependencyRegistry::instance())}};

private:
    QStringList popupIds(const QString &event) const
    {
        QStringList out;
        for (const QString &line : *events.lines) {
            if (!line.startsWith(event + QLatin1Char(' ')))
                continue;
            const auto params = nlohmann::ordered_json::parse(line.mid(event.size() + 1).toStdString());
            out << QString::fromStdString(params["popup_id"].get<std::string>());
        }
        return out;
    }
};
