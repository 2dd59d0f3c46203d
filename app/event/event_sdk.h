#pragma once

// EventSdk: the one gate through which the library reports usage events.
//
// Before the user's consent the tracker does not run: every event waits in a
// pending queue that is kept in the key-value store and survives restarts: the
// record list `event_sdk_pending_events`, one record per event (its plain JSON
// object, in queue order). report() appends the event's record before it
// returns, so a process killed right after it keeps the event; a change of the
// whole queue (the replay, an event put back) replaces the list in one commit.
// After consent init() starts the tracker, hands it the cached user and
// replays the queue; from then on report() hands each event to the tracker,
// which has stored it when report() returns. An event the tracker could not
// store goes back to the pending queue.
//
// EventSdk also builds the tracker's configuration, keeps the current user for
// it, names the upload address and lets the tracker ask the service-domain
// failover (ServiceDomains) to switch when an upload fails. User changes
// (setUserInfo, clearUserInfo) take effect one at a time in the order they
// were made; the upload each may wait for, so that stored events go out with
// the user they were reported under, is awaited at most kUserChangeFlushLimit.
//
// A static facade over one replaceable state (use()), so that tests can start
// from a fresh one. Main thread only; nothing here throws to its caller.

#include "core/event_const.h"
#include "core/seams/usage_events.h"
#include "models/user_info.h"
#include "vrel_async/async_lock.h"
#include "vrel_async/shared_task.h"

#include <QCoroTask>
#include <QString>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class MyDeviceInfoProvider;

namespace ketra_owner {
class SharedPreferencesManager;
} // namespace ketra_owner

class EventSdk {
public:
    using Json = nlohmann::ordered_json;

    static constexpr const char *kPendingEventsKey = "event_sdk_pending_events";
    static constexpr std::chrono::milliseconds kUserChangeFlushLimit{10000};

    // An event held back before the tracker runs.
    struct PendingEvent {
        QString key;
        std::optional<QString> desc;
        std::optional<Json> params;
        std::optional<bool> isImmediateReport;

        // {"name", "desc", "params", "isImmediateReport"} (null when absent).
        Json toJson() const;
        // Nullopt unless "name" is a text, "desc" a text or null, "params" an
        // object or null, "isImmediateReport" a boolean or null.
        static std::optional<PendingEvent> fromJson(const Json &json);
    };

    struct State {
        std::vector<PendingEvent> pendingEvents;
        bool preInitialized = false;
        bool initialized = false;
        bool initRequested = false;
        std::optional<UserInfo> cachedUser;
        std::optional<vrel::async::SharedFuture<void>> preInitTask;
        std::optional<vrel::async::SharedFuture<void>> initTask;
        std::optional<vrel::async::SharedFuture<void>> restoreTask;
        // Set once the stored queue was read back. Until then the queue is not
        // written, so that an early event cannot overwrite the stored ones.
        bool restored = false;
        bool persistAfterRestore = false;
        // A write of the stored list failed: the next change writes the whole
        // queue instead of appending to it.
        bool rewriteStored = false;
        // Where the tracker keeps its queues; empty: "event_tracker" in the
        // per-user data folder.
        QString storageFolder;
        // The device information of the uploads; null: VrelDeviceInfoProvider.
        std::shared_ptr<MyDeviceInfoProvider> deviceInfoProvider;
        // The in-house HTTP package's copy of the request inspector's storage,
        // which the recorder of every upload client stores into; null: the
        // uploads record nothing. The start-up turns its showOnRelease off.
        std::shared_ptr<ketra_owner::SharedPreferencesManager> packageInspector;
        // Held by the user change under way: they take effect one at a time.
        vrel::async::AsyncLock userChanges;
    };

    // A null description (QString()) counts as none.
    static void report(const EventPair &event, std::optional<Json> params = std::nullopt,
                       std::optional<bool> isImmediateReport = std::nullopt);

    static QCoro::Task<> restorePendingEvents();
    static QCoro::Task<> preInit();
    static QCoro::Task<> init();
    static QCoro::Task<> flushEvents();
    static QCoro::Task<> setUserInfo(UserInfo info);
    static QCoro::Task<> clearUserInfo();

    static bool isInitialized() { return state()->initialized; }
    static const std::vector<PendingEvent> &pendingEvents() { return state()->pendingEvents; }

    static std::shared_ptr<State> state();
    // Installs `state` (null: a fresh one); gives the previous one.
    static std::shared_ptr<State> use(std::shared_ptr<State> state);

private:
    friend class EventSdkTestAccess;

    // The tracker's hooks.
    static QString _eventReportUrl();
    static bool _isRetryableDomainFailure(qint64 code);
    static QCoro::Task<bool> _handleRetryableFailure(QString url, qint64 code);

    // Replays the pending queue into the tracker.
    static void _flushPendingEvents(bool delayImmediateReport = false);

    static bool _trackEvent(const PendingEvent &event, std::optional<bool> isImmediateReport);
    static QCoro::Task<> _doPreInit(std::shared_ptr<State> state);
    static QCoro::Task<> _doInit(std::shared_ptr<State> state);
    static QCoro::Task<> _doRestore(std::shared_ptr<State> state);
    static QCoro::Task<> _doSetUserInfo(std::shared_ptr<State> state, UserInfo info);
    static QCoro::Task<> _doClearUserInfo(std::shared_ptr<State> state);
    // flushEvents(), awaited at most kUserChangeFlushLimit.
    static QCoro::Task<> _flushForUserChange();
};

// EventSdk as the library's EventReporter and EventQueue (`immediate`: the
// event is reported with isImmediateReport true, else without it). It hands
// EventSdk the package's copy of the request inspector's storage for as long
// as it lives.
class EventSdkService final : public EventReporter, public EventQueue {
public:
    explicit EventSdkService(std::shared_ptr<ketra_owner::SharedPreferencesManager> packageInspector = {});
    ~EventSdkService() override;
    EventSdkService(const EventSdkService &) = delete;
    EventSdkService &operator=(const EventSdkService &) = delete;

    void report(const EventPair &event, std::optional<nlohmann::ordered_json> params, bool immediate) override;
    QCoro::Task<> restorePendingEvents() override;
    QCoro::Task<> initEventSdk() override;
    QCoro::Task<> flushEvents() override;

private:
    std::shared_ptr<ketra_owner::SharedPreferencesManager> _packageInspector;
};
