#pragma once

// EventStorageManager: the tracker's two queues in an LMDB environment of its
// own folder, each under one key of the environment's main database as a JSON
// array text of event objects:
//  - "pendingEvents": stored and not yet sent, oldest first, at most
//    maxStoredEvents (the oldest are dropped beyond it);
//  - "failedEvents": events of batches that failed, in the order they failed.
//
// Every change is one write transaction committed before the call returns, on
// the calling (main) thread: changes never interleave, an event is in the
// store once saveEvent() has returned, and a change that spans both queues
// (a batch moved to the failed queue, a sent batch removed) is atomic. Commits
// skip the disk flush, which survives a killed process; a background flush
// follows every change. The queues are mirrored in memory, read once when the
// store opens.
//
// One environment per folder and process: managers on the same folder share it.

#include "my_event_tracker/base_event.h"

#include <QCoroTask>
#include <QSet>
#include <QString>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class EventStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EventStorageManager {
public:
    static constexpr const char *kPendingKey = "pendingEvents";
    static constexpr const char *kFailedKey = "failedEvents";

    EventStorageManager(QString folder, int maxStoredEvents);
    ~EventStorageManager();
    EventStorageManager(const EventStorageManager &) = delete;
    EventStorageManager &operator=(const EventStorageManager &) = delete;

    // Opens the store and creates both keys holding "[]" when absent. Throws
    // EventStoreError when the store cannot be opened.
    QCoro::Task<> init();
    bool isOpen() const { return _environment != nullptr; }

    // Each gives false (after an error line) when its change could not be
    // committed; the queues are then unchanged.
    bool saveEvent(const BaseEvent &event);
    bool saveFailedEvents(const std::vector<BaseEvent> &batch);
    bool removeSentEvents(const QSet<QString> &ids);

    // The pending events in order followed by the failed ones; the first
    // `limit` of them.
    std::vector<BaseEvent> getPendingEvents(int limit) const;
    // Pending plus failed.
    int getStoredEventsCount() const;

    int pendingCount() const { return static_cast<int>(_pending.size()); }
    int failedCount() const { return static_cast<int>(_failed.size()); }

    struct Environment;

private:
    struct Entry {
        QString id;
        std::string json; // the event's JSON text as stored
        BaseEvent event;
    };
    using Queue = std::vector<Entry>;

    static Queue _parseQueue(const std::string &text, const QString &failureLine);
    // Puts the given queue texts in one commit.
    bool _write(const std::string *pendingText, const std::string *failedText, const QString &what);
    static std::string _text(const Queue &queue);
    static Entry _entryOf(const BaseEvent &event);

    QString _folder;
    int _maxStoredEvents;
    std::shared_ptr<Environment> _environment;
    Queue _pending;
    Queue _failed;
};
