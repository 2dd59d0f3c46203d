#pragma once

// EventTrackerImpl: the tracker's core. It stores every tracked event, and
// once initialised uploads one batch per trigger: every flush interval, once
// 5 s after initialisation, after storing an event marked immediate, after
// storing any event while a batch's worth or more is stored, and on a flush.
// One upload runs at a time; a trigger that comes while one runs joins it.
// A batch that reached the service is removed from the store; one that failed
// moves to the failed queue and goes out again with a later batch. Until a
// user is set nothing is sent: the events wait where they are, without a
// failure, for the first trigger after the user is known.

#include "my_event_tracker/event_storage_manager.h"
#include "my_event_tracker/my_device_info_provider.h"
#include "my_event_tracker/network_manager.h"
#include "my_event_tracker/tracker_config.h"

#include <vrel_async/clock.h>
#include <vrel_async/shared_task.h>

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class EventTrackerImpl : public std::enable_shared_from_this<EventTrackerImpl> {
public:
    using Json = nlohmann::ordered_json;

    static constexpr std::chrono::milliseconds kFirstSendDelay{5000};

    explicit EventTrackerImpl(TrackerConfig config);
    ~EventTrackerImpl();
    EventTrackerImpl(const EventTrackerImpl &) = delete;
    EventTrackerImpl &operator=(const EventTrackerImpl &) = delete;

    // Opens the store (EventStorageManager::init).
    QCoro::Task<> openStore();

    // Starts uploading. Fails when called a second time.
    QCoro::Task<> init(std::shared_ptr<MyDeviceInfoProvider> provider);

    // Stores the event before returning; throws EventStoreError when it could
    // not be stored (the caller keeps it). The upload trigger runs afterwards.
    void trackEvent(const QString &eventName, std::optional<QString> eventDesc = std::nullopt,
                    std::optional<bool> isImmediateReport = std::nullopt, std::optional<Json> params = std::nullopt);

    QCoro::Task<> flushEvents();
    void setUserInfo(Json userInfo);
    void clearUserInfo();

    bool isInitialized() const { return _initialized; }
    // True while an upload runs.
    bool isUploading() const { return _singleFlight.isRunning(); }
    const QString &sessionId() const { return _sessionId; }
    const TrackerConfig &config() const { return _config; }
    EventStorageManager &storage() { return _storage; }
    std::shared_ptr<NetworkManager> networkManager() const { return _networkManager; }

    QCoro::Task<> _processEvent(bool immediate);
    QCoro::Task<> _sendEventsFromStorage();
    QCoro::Task<> _sendEventsFromStorageInternal();
    void _startAutoFlushTimer();
    void _trySendStoredEvents();

private:
    TrackerConfig _config;
    EventStorageManager _storage;
    std::shared_ptr<NetworkManager> _networkManager;
    QString _sessionId;
    bool _initialized = false;
    std::shared_ptr<vrel::async::TimerHandle> _timer;
    std::shared_ptr<vrel::async::TimerHandle> _firstSend;
    vrel::async::SharedRun<void> _singleFlight;
};
