/*
 * Records tracking events to local storage and sends them in batches through a NetworkManager.
 * trackEvent saves each event first; a detached task then decides whether to send now. Every send
 * goes through _singleFlight, so overlapping triggers from trackEvent, flushEvents and the timers
 * share one run. openStore prepares the storage. init creates the network manager and starts both
 * a flush timer and a delayed first send. A sent batch is removed by its ids; a failed one is
 * passed back to storage for a later retry.
 */
#include "my_event_tracker/event_tracker_impl.h"

#include "my_event_tracker/tracker_log.h"

#include <vrel_async/clock.h>
#include <vrel_async/errors.h>
#include <vrel_async/shared_task.h>

#include <QSet>

#include <stdexcept>

using vrel::async::Clock;
using vrel::async::describeError;

namespace {

const QString kTag = QStringLiteral("[EventTrackerImpl]");

// Returned by the single-flight operation when the tracker is already gone, so the run still has a
// task to await.
QCoro::Task<> nothing()
{
    co_return;
}

// Runs a trigger nobody awaits; its failures are already logged inside.
void detached(QCoro::Task<> task)
{
    // Nothing awaits this task, so any exception that escapes it is logged with the tag instead of
    // propagating.
    vrel::async::startDetached(std::move(task), [](std::exception_ptr error) {
        toLogError(kTag, QStringLiteral("事件上报异常：") + describeError(error));
    });
}

} // namespace

// The session id is generated once per tracker and stamped on every event that trackEvent creates.
EventTrackerImpl::EventTrackerImpl(TrackerConfig config)
    : _config(std::move(config)), _storage(_config.storageFolder, _config.maxStoredEvents),
      _sessionId(BaseEvent::newId())
{
}

// The timer callbacks hold only a weak pointer to the tracker.
EventTrackerImpl::~EventTrackerImpl()
{
    if (_timer)
        _timer->cancel();
    if (_firstSend)
        _firstSend->cancel();
}

QCoro::Task<> EventTrackerImpl::openStore()
{
    co_await _storage.init();
}

QCoro::Task<> EventTrackerImpl::init(std::shared_ptr<MyDeviceInfoProvider> provider)
{
    // A second call throws std::logic_error, because the network manager also marks a finished
    // init.
    if (_networkManager)
        throw std::logic_error("the tracker is already initialised");
    _networkManager = std::make_shared<NetworkManager>(_config, std::move(provider));
    // Before this flag is set, events are only stored: processing, flushing and user-info calls do
    // nothing.
    _initialized = true;
    _startAutoFlushTimer();
    // This picks up events left in storage from earlier runs after kFirstSendDelay.
    _trySendStoredEvents();
    co_return;
}

void EventTrackerImpl::trackEvent(const QString &eventName, std::optional<QString> eventDesc,
                                  std::optional<bool> isImmediateReport, std::optional<Json> params)
{
    BaseEvent event = BaseEvent::create(eventName, std::move(eventDesc), _sessionId, std::move(params));
    // The event is persisted before any send. If saving fails, EventStoreError is thrown and
    // nothing is sent.
    if (!_storage.saveEvent(event))
        throw EventStoreError("the event could not be stored: " + eventName.toStdString());
    // isImmediateReport defaults to false. Processing runs detached, so trackEvent never waits for
    // the network.
    detached(_processEvent(isImmediateReport.value_or(false)));
}

QCoro::Task<> EventTrackerImpl::_processEvent(bool immediate)
{
    // shared_from_this requires the tracker to be owned by a shared_ptr. It keeps the tracker
    // alive across the await.
    auto self = shared_from_this();
    if (!_initialized)
        co_return;
    // With batchSize 20, the event that brings the stored count to 20 triggers a send; earlier
    // ones wait.
    if (immediate || _storage.getStoredEventsCount() >= _config.batchSize)
        co_await _sendEventsFromStorage();
}

QCoro::Task<> EventTrackerImpl::_sendEventsFromStorage()
{
    std::weak_ptr<EventTrackerImpl> weak = weak_from_this();
    // Capturing only a weak pointer means a queued run never keeps a destroyed tracker alive.
    std::function<QCoro::Task<>()> operation = [weak]() -> QCoro::Task<> {
        if (auto self = weak.lock())
            return self->_sendEventsFromStorageInternal();
        return nothing();
    };
    co_await _singleFlight.run(operation);
}

QCoro::Task<> EventTrackerImpl::_sendEventsFromStorageInternal()
{
    auto self = shared_from_this();
    if (!_initialized || !_networkManager)
        co_return;
    std::exception_ptr error;
    try {
        // A local copy keeps the manager alive across the await below.
        auto network = _networkManager;
        // No user yet (a first start before the service has answered): the
        // events are not sent and did not fail; they go out with the user.
        if (!network->userInfo())
            co_return;
        // At most batchSize events go out per run; the rest wait for the next trigger.
        std::vector<BaseEvent> batch = _storage.getPendingEvents(_config.batchSize);
        if (batch.empty())
            co_return;
        const bool sent = co_await network->sendEvents(batch);
        if (sent) {
            // Only the ids of this batch are removed, so events stored during the send survive.
            QSet<QString> ids;
            for (const BaseEvent &event : batch)
                ids.insert(event.eventId);
            _storage.removeSentEvents(ids);
        } else {
            _storage.saveFailedEvents(batch);
            toLogError(kTag, QStringLiteral("事件上报失败：eventsLen=") + QString::number(batch.size()) +
                                 QStringLiteral(", 已保存本地等待下次重试"));
        }
    } catch (...) {
        // Failures are captured and only logged, so nothing is thrown to the single-flight
        // waiters.
        error = std::current_exception();
    }
    if (error)
        toLogError(kTag, QStringLiteral("事件上报异常：") + describeError(error));
}

QCoro::Task<> EventTrackerImpl::flushEvents()
{
    auto self = shared_from_this();
    // Called before init, this returns without sending anything.
    if (!_initialized)
        co_return;
    co_await _sendEventsFromStorage();
}

void EventTrackerImpl::setUserInfo(Json userInfo)
{
    // Before init, user info is dropped rather than kept for later.
    if (_initialized && _networkManager)
        _networkManager->setUserInfo(std::move(userInfo));
}

void EventTrackerImpl::clearUserInfo()
{
    if (_initialized && _networkManager)
        _networkManager->clearUserInfo();
}

void EventTrackerImpl::_startAutoFlushTimer()
{
    if (_timer)
        _timer->cancel();
    std::weak_ptr<EventTrackerImpl> weak = weak_from_this();
    _timer = Clock::instance().schedule(
        _config.flushInterval,
        [weak] {
            // A fire after the tracker is destroyed finds the weak pointer expired and does
            // nothing.
            if (auto self = weak.lock())
                detached(self->_sendEventsFromStorage());
        },
        nullptr, true);
}

void EventTrackerImpl::_trySendStoredEvents()
{
    std::weak_ptr<EventTrackerImpl> weak = weak_from_this();
    _firstSend = Clock::instance().schedule(kFirstSendDelay, [weak] {
        if (auto self = weak.lock())
            detached(self->_sendEventsFromStorage());
    });
}
