#pragma once

// EventStorageManager: the tracker's two queues in an LMDB environment of its
// own folder, one record per event, each queue a database of its own:
//  - "pending": stored and not yet sent, oldest first, at most
//    maxStoredEvents (the oldest are dropped beyond it);
//  - "failed": events of batches that failed, in the order they failed.
// A record's key is its place in its queue (a 64-bit number, big-endian, so
// that keys sort in queue order); its value is the event's JSON text, which
// carries the event's id. Storing an event is one small put whatever the
// queues hold; a batch is read from the front of the queues; an event leaves
// by the deletion of its record. Events the cap drops leave the pending queue at once,
// and their records are deleted in groups (up to 63 of them may wait at the
// front of its database, never read and never counted).
//
// Every change is one write transaction committed before the call returns, on
// the calling (main) thread: changes never interleave, an event is in the
// store once saveEvent() has returned, and a change that spans both queues
// (a batch moved to the failed queue, a sent batch removed) is atomic. Commits
// skip the disk flush, which survives a killed process; one background flush,
// at most a second after a change, covers every change before it, and the
// last manager of a folder flushes what is left when it closes.
//
// Stores of earlier layouts are moved once, in one transaction, when opened:
// each queue one JSON array text under "pendingEvents" and "failedEvents" in
// the main database goes into records; records keyed by their place and their
// event's id are keyed by their place alone.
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
    // The queues' databases.
    static constexpr const char *kPendingDatabase = "pending";
    static constexpr const char *kFailedDatabase = "failed";
    // The queues' keys in the earlier layout.
    static constexpr const char *kPendingKey = "pendingEvents";
    static constexpr const char *kFailedKey = "failedEvents";

    EventStorageManager(QString folder, int maxStoredEvents);
    ~EventStorageManager();
    EventStorageManager(const EventStorageManager &) = delete;
    EventStorageManager &operator=(const EventStorageManager &) = delete;

    // Opens the store, creates both queues when absent and moves a queue of
    // the earlier layout into them. Throws EventStoreError when the store
    // cannot be opened.
    QCoro::Task<> init();
    bool isOpen() const { return _environment != nullptr; }

    // Each gives false (after an error line) when its change could not be
    // committed; the queues are then unchanged.
    bool saveEvent(const BaseEvent &event);
    bool saveFailedEvents(const std::vector<BaseEvent> &batch);
    bool removeSentEvents(const QSet<QString> &ids);

    // The pending events in order followed by the failed ones; the first
    // `limit` of them. A record that no longer reads as an event is dropped
    // (after an error line).
    std::vector<BaseEvent> getPendingEvents(int limit);
    // Pending plus failed.
    int getStoredEventsCount() const;

    int pendingCount() const;
    int failedCount() const;

    struct Environment;

private:
    // Runs `change(txn, changed)` in one write transaction, committed when it
    // succeeds and has set `changed`.
    template<typename Change>
    bool _change(const QString &what, Change change);
    size_t _cap() const;

    QString _folder;
    int _maxStoredEvents;
    std::shared_ptr<Environment> _environment;
};
