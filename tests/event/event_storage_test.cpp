// The tracker's store: the two LMDB queues of records, their cap, batches,
// moves to the failed queue, removal of sent events, what survives a reopen,
// and the move of a store of the earlier layout.

#include "event_support.h"
#include "my_event_tracker/event_storage_manager.h"

#include <QDir>

#include <lmdb.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

// Each call makes a new event with its own id, which the removals by id rely on. Desc, session and
// params {"n": 1} are fixed.
BaseEvent event(const QString &name)
{
    return BaseEvent::create(name, QStringLiteral("描述"), QStringLiteral("session"), Json{{"n", 1}});
}

std::vector<QString> names(const std::vector<BaseEvent> &events)
{
    std::vector<QString> out;
    for (const auto &e : events)
        out.push_back(e.eventName);
    return out;
}

// Half-open range: numbered("e", 5, 8) gives e5, e6, e7.
std::vector<QString> numbered(const QString &prefix, int from, int to)
{
    std::vector<QString> out;
    for (int i = from; i < to; ++i)
        out.push_back(prefix + QString::number(i));
    return out;
}

// The store's environment opened with LMDB directly; `body(txn)` runs in one
// transaction, committed unless read-only.
template<typename Body>
void withStore(const QString &folder, bool readOnly, Body body)
{
    // LMDB opens an existing directory, so the folder is made first.
    QDir().mkpath(folder);
    MDB_env *env = nullptr;
    mdb_env_create(&env);
    // Room for the two named queue databases; LMDB requires this before mdb_env_open.
    mdb_env_set_maxdbs(env, 2);
    if (mdb_env_open(env, QFile::encodeName(folder).constData(), (readOnly ? MDB_RDONLY : 0) | MDB_NOTLS, 0600) ==
        MDB_SUCCESS) {
        MDB_txn *txn = nullptr;
        if (mdb_txn_begin(env, nullptr, readOnly ? MDB_RDONLY : 0, &txn) == MDB_SUCCESS) {
            body(txn);
            // A read-only transaction has nothing to commit, so it is aborted; a write is
            // committed and must succeed.
            if (readOnly)
                mdb_txn_abort(txn);
            else
                EXPECT_EQ(mdb_txn_commit(txn), MDB_SUCCESS);
        }
    } else {
        ADD_FAILURE() << "cannot open the store in " << folder.toStdString();
    }
    // Runs even when opening failed, since mdb_env_create's handle must be closed either way.
    mdb_env_close(env);
}

// The raw text under `key` in the main database; "<missing>" when absent.
std::string rawValue(const QString &folder, const char *key)
{
    std::string value = "<missing>";
    withStore(folder, true, [&](MDB_txn *txn) {
        MDB_dbi dbi = 0;
        // A null name opens LMDB's main, unnamed database, where the earlier layout kept its
        // queues.
        mdb_dbi_open(txn, nullptr, 0, &dbi);
        // The key is the bare bytes of the C string, without its terminator.
        MDB_val k{std::strlen(key), const_cast<char *>(key)};
        MDB_val v;
        if (mdb_get(txn, dbi, &k, &v) == MDB_SUCCESS)
            value.assign(static_cast<const char *>(v.mv_data), v.mv_size);
    });
    return value;
}

// A value in the main database, as the earlier layout kept the queues.
void putRaw(const QString &folder, const char *key, const std::string &value)
{
    withStore(folder, false, [&](MDB_txn *txn) {
        MDB_dbi dbi = 0;
        mdb_dbi_open(txn, nullptr, 0, &dbi);
        MDB_val k{std::strlen(key), const_cast<char *>(key)};
        MDB_val v{value.size(), const_cast<char *>(value.data())};
        EXPECT_EQ(mdb_put(txn, dbi, &k, &v, 0), MDB_SUCCESS);
    });
}

// The defaulted comparison lets whole record lists be compared in one expectation.
struct Record {
    std::string key;
    std::string value;
    bool operator==(const Record &) const = default;
};

// The records of one queue's database in key order; nullopt when it does not exist.
std::optional<std::vector<Record>> records(const QString &folder, const char *queue)
{
    // Stays nullopt only when the named database is missing. The emplace after a successful open
    // makes an existing empty queue an empty list, so the two cases differ.
    std::optional<std::vector<Record>> out;
    withStore(folder, true, [&](MDB_txn *txn) {
        MDB_dbi dbi = 0;
        if (mdb_dbi_open(txn, queue, 0, &dbi) != MDB_SUCCESS)
            return;
        out.emplace();
        MDB_cursor *cursor = nullptr;
        mdb_cursor_open(txn, dbi, &cursor);
        MDB_val k;
        MDB_val v;
        // LMDB iterates keys in byte order, so this lists a queue in the order of its places.
        for (int rc = mdb_cursor_get(cursor, &k, &v, MDB_FIRST); rc == MDB_SUCCESS;
             rc = mdb_cursor_get(cursor, &k, &v, MDB_NEXT))
            out->push_back({std::string(static_cast<const char *>(k.mv_data), k.mv_size),
                            std::string(static_cast<const char *>(v.mv_data), v.mv_size)});
        mdb_cursor_close(cursor);
    });
    return out;
}

// A record's key: its place, eight bytes big-endian (an earlier version
// followed it with the event's id).
std::string recordKey(quint64 place, const std::string &id = {})
{
    // Big-endian bytes make byte order match numeric order. Place 3 is seven zero bytes then 0x03
    // and sorts after place 2; place 258 ends in 0x01 0x02.
    std::string key;
    for (int shift = 56; shift >= 0; shift -= 8)
        key += static_cast<char>((place >> shift) & 0xff);
    return key + id;
}

class EventStorageTest : public ::testing::Test {
protected:
    // The default cap is 1000, and init runs to completion before the manager is handed out.
    std::unique_ptr<EventStorageManager> open(int cap = 1000)
    {
        auto storage = std::make_unique<EventStorageManager>(dir.path(), cap);
        runSync(storage->init());
        return storage;
    }

    QTemporaryDir dir;
    MyLogCapture log;
};

} // namespace

// A first open creates both named databases, and both exist and are empty after the manager is
// closed.
TEST_F(EventStorageTest, OpeningCreatesBothQueuesEmpty)
{
    auto storage = open();
    EXPECT_EQ(storage->getStoredEventsCount(), 0);
    storage.reset();
    EXPECT_EQ(records(dir.path(), EventStorageManager::kPendingDatabase), std::vector<Record>{});
    EXPECT_EQ(records(dir.path(), EventStorageManager::kFailedDatabase), std::vector<Record>{});
}

// One save past the cap of 1000 drops the oldest event (e0), so e1 is first, and the drop is
// logged once.
TEST_F(EventStorageTest, TheCapKeepsTheNewestEvents)
{
    auto storage = open();
    for (int i = 0; i < 1001; ++i)
        ASSERT_TRUE(storage->saveEvent(event(QStringLiteral("e%1").arg(i))));
    EXPECT_EQ(storage->pendingCount(), 1000);
    EXPECT_EQ(storage->getPendingEvents(1).front().eventName, QStringLiteral("e1"));
    EXPECT_EQ(log.count(QStringLiteral("[EventStorageManager]: saveEvent，超出最大存储数量，删除最旧的事件")), 1);
}

// With cap 3, eight saves keep e5..e7. Taking two out, by sending or by failing, must leave only
// e7, also after a reopen, so none of the dropped e0..e4 reappear.
TEST_F(EventStorageTest, EventsTheCapDroppedNeverComeBack)
{
    // The records of dropped events may wait at the front of the store; no
    // change that takes events out of the queue may bring them back.
    struct Case {
        const char *name;
        std::function<void(EventStorageManager &, const std::vector<BaseEvent> &)> takeOut;
    };
    const Case cases[] = {
        {"sent",
         [](EventStorageManager &s, const std::vector<BaseEvent> &batch) {
             ASSERT_TRUE(s.removeSentEvents({batch[0].eventId, batch[1].eventId}));
         }},
        {"failed",
         [](EventStorageManager &s, const std::vector<BaseEvent> &batch) {
             ASSERT_TRUE(s.saveFailedEvents({batch[0], batch[1]}));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        {
            EventStorageManager storage(folder.path(), 3);
            runSync(storage.init());
            for (int i = 0; i < 8; ++i)
                ASSERT_TRUE(storage.saveEvent(event(QStringLiteral("e%1").arg(i))));
            EXPECT_EQ(storage.pendingCount(), 3);
            EXPECT_EQ(names(storage.getPendingEvents(20)), numbered(QStringLiteral("e"), 5, 8));
            // The batch is e5, e6, e7; each case takes out the first two.
            c.takeOut(storage, storage.getPendingEvents(20));
            // pendingCount counts the pending queue only, so the two moved to failed do not count
            // here.
            EXPECT_EQ(storage.pendingCount(), 1);
            EXPECT_EQ(names(storage.getPendingEvents(1)), (std::vector<QString>{QStringLiteral("e7")}));
        }
        EventStorageManager reopened(folder.path(), 3);
        runSync(reopened.init());
        EXPECT_EQ(reopened.pendingCount(), 1);
        EXPECT_EQ(names(reopened.getPendingEvents(1)), (std::vector<QString>{QStringLiteral("e7")}));
    }

    // Many events over the cap: the newest remain, the store does not grow.
    auto storage = open(3);
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(storage->saveEvent(event(QStringLiteral("m%1").arg(i))));
    EXPECT_EQ(names(storage->getPendingEvents(20)), numbered(QStringLiteral("m"), 197, 200));
    EXPECT_EQ(storage->getStoredEventsCount(), 3);
    storage.reset();
    const auto stored = records(dir.path(), EventStorageManager::kPendingDatabase);
    ASSERT_TRUE(stored.has_value());
    EXPECT_LT(stored->size(), 3u + 64u);
}

// Five events move to the failed queue, then 25 go to pending. A batch of 20 is filled from
// pending first (p0..p19), and removing them by id leaves 5 in each queue. The next batch holds
// the last five pending, then the five failed.
TEST_F(EventStorageTest, BatchesTakePendingFirstAndSentEventsLeaveBothQueues)
{
    auto storage = open();
    for (int i = 0; i < 5; ++i)
        storage->saveEvent(event(QStringLiteral("f%1").arg(i)));
    ASSERT_TRUE(storage->saveFailedEvents(storage->getPendingEvents(20)));
    for (int i = 0; i < 25; ++i)
        storage->saveEvent(event(QStringLiteral("p%1").arg(i)));
    ASSERT_EQ(storage->pendingCount(), 25);
    ASSERT_EQ(storage->failedCount(), 5);

    std::vector<BaseEvent> batch = storage->getPendingEvents(20);
    EXPECT_EQ(names(batch), numbered(QStringLiteral("p"), 0, 20));
    QSet<QString> ids;
    for (const auto &e : batch)
        ids.insert(e.eventId);
    ASSERT_TRUE(storage->removeSentEvents(ids));
    EXPECT_EQ(storage->pendingCount(), 5);
    EXPECT_EQ(storage->failedCount(), 5);

    // The next batch: the rest of pending, then the failed ones.
    std::vector<QString> expected = numbered(QStringLiteral("p"), 20, 25);
    for (const QString &name : numbered(QStringLiteral("f"), 0, 5))
        expected.push_back(name);
    EXPECT_EQ(names(storage->getPendingEvents(20)), expected);
}

TEST_F(EventStorageTest, AFailedBatchMovesOnceWithoutDuplicates)
{
    auto storage = open();
    for (int i = 0; i < 3; ++i)
        storage->saveEvent(event(QStringLiteral("a%1").arg(i)));
    std::vector<BaseEvent> batch = storage->getPendingEvents(20);
    ASSERT_TRUE(storage->saveFailedEvents(batch));
    EXPECT_EQ(storage->pendingCount(), 0);
    EXPECT_EQ(storage->failedCount(), 3);

    // The same batch failing again (it now comes from the failed queue).
    storage->saveEvent(event(QStringLiteral("b")));
    std::vector<BaseEvent> again = storage->getPendingEvents(20);
    ASSERT_EQ(again.size(), 4u);
    ASSERT_TRUE(storage->saveFailedEvents(again));
    EXPECT_EQ(storage->pendingCount(), 0);
    EXPECT_EQ(storage->failedCount(), 4);
    EXPECT_EQ(names(storage->getPendingEvents(20)), (std::vector<QString>{QStringLiteral("a0"), QStringLiteral("a1"),
                                                                          QStringLiteral("a2"), QStringLiteral("b")}));
}

// Saves x, y, z at places 1, 2, 3, then moves the first batch (x) to the failed queue. On disk,
// pending holds places 2 and 3, and the one failed record has the key for place 1.
TEST_F(EventStorageTest, QueuesSurviveAReopenInOrderOneRecordPerEventInItsJsonForm)
{
    std::vector<QString> ids;
    {
        auto storage = open();
        for (const char *name : {"x", "y", "z"}) {
            BaseEvent e = event(QLatin1String(name));
            ids.push_back(e.eventId);
            storage->saveEvent(e);
        }
        storage->saveFailedEvents(storage->getPendingEvents(1));
    }
    // One record per event, keyed by its place in its queue.
    const auto pending = records(dir.path(), EventStorageManager::kPendingDatabase);
    ASSERT_TRUE(pending.has_value());
    ASSERT_EQ(pending->size(), 2u);
    EXPECT_EQ((*pending)[0].key, recordKey(2));
    EXPECT_EQ((*pending)[1].key, recordKey(3));
    const auto failed = records(dir.path(), EventStorageManager::kFailedDatabase);
    ASSERT_TRUE(failed.has_value());
    ASSERT_EQ(failed->size(), 1u);
    EXPECT_EQ((*failed)[0].key, recordKey(1));

    const Json stored = Json::parse((*pending)[0].value);
    std::vector<std::string> keys;
    // The expected list is not alphabetical, so this checks that the fields keep their written
    // order.
    for (const auto &[key, value] : stored.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"eventId", "eventType", "eventName", "eventDesc", "timestamp",
                                              "sessionId", "params"}));
    EXPECT_EQ(stored["eventType"], "business");
    EXPECT_EQ(stored["eventId"], ids[1].toStdString());

    // After a reopen the order is pending (y, z) then failed (x), and params come back as saved.
    auto reopened = open();
    EXPECT_EQ(names(reopened->getPendingEvents(20)),
              (std::vector<QString>{QStringLiteral("y"), QStringLiteral("z"), QStringLiteral("x")}));
    EXPECT_EQ(reopened->getPendingEvents(20)[0].params, (Json{{"n", 1}}));
    // New records go behind the ones already there.
    reopened->saveEvent(event(QStringLiteral("w")));
    // w joins pending behind y and z, ahead of the failed x, which the limit of 3 then cuts off.
    EXPECT_EQ(names(reopened->getPendingEvents(3)),
              (std::vector<QString>{QStringLiteral("y"), QStringLiteral("z"), QStringLiteral("w")}));
}

// Two managers on one folder share the queues. Interleaved saves show up in one order (a, b, c) in
// both, and a removal through one is seen by the other.
TEST_F(EventStorageTest, ManagersOnOneFolderShareTheQueues)
{
    auto first = open();
    auto second = open();
    first->saveEvent(event(QStringLiteral("a")));
    second->saveEvent(event(QStringLiteral("b")));
    first->saveEvent(event(QStringLiteral("c")));
    EXPECT_EQ(second->pendingCount(), 3);
    std::vector<BaseEvent> batch = second->getPendingEvents(20);
    EXPECT_EQ(names(batch), (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    ASSERT_TRUE(first->removeSentEvents({batch[1].eventId}));
    EXPECT_EQ(names(second->getPendingEvents(20)), (std::vector<QString>{QStringLiteral("a"), QStringLiteral("c")}));
}

// The earlier layout kept each queue as one JSON array under a main-database key. Opening moves
// them into records: pending holds three events and failed two. The element that no longer reads
// is dropped with one log line. Moved events keep their ids, so removal by id works, and both old
// keys are gone after the move.
TEST_F(EventStorageTest, AQueueOfTheEarlierLayoutMovesIntoRecordsOnce)
{
    // The earlier layout: each queue one JSON array under a key of the main
    // database; here with an element that no longer reads as an event.
    auto earlier = [](std::initializer_list<const char *> eventNames) {
        Json list = Json::array();
        for (const char *name : eventNames)
            list.push_back(event(QLatin1String(name)).toJson());
        return list;
    };
    Json pending = earlier({"p0", "p1"});
    // The unreadable element goes in second: p0, nonsense, p1, then p2 is appended.
    pending.insert(pending.begin() + 1, Json{{"eventType", "nonsense"}});
    pending.push_back(earlier({"p2"})[0]);
    const Json failed = earlier({"f0", "f1"});
    putRaw(dir.path(), EventStorageManager::kPendingKey, pending.dump());
    putRaw(dir.path(), EventStorageManager::kFailedKey, failed.dump());

    {
        auto storage = open();
        EXPECT_EQ(storage->pendingCount(), 3);
        EXPECT_EQ(storage->failedCount(), 2);
        EXPECT_EQ(log.count(QStringLiteral("无法读取的事件已丢弃：")), 1);
        std::vector<BaseEvent> batch = storage->getPendingEvents(20);
        EXPECT_EQ(names(batch), (std::vector<QString>{QStringLiteral("p0"), QStringLiteral("p1"), QStringLiteral("p2"),
                                                      QStringLiteral("f0"), QStringLiteral("f1")}));
        // The moved events keep their ids and leave by them.
        EXPECT_EQ(batch[0].eventId, QString::fromStdString(pending[0]["eventId"].get<std::string>()));
        EXPECT_EQ(batch[3].eventId, QString::fromStdString(failed[0]["eventId"].get<std::string>()));
        ASSERT_TRUE(storage->removeSentEvents({batch[0].eventId, batch[3].eventId}));
        storage->saveEvent(event(QStringLiteral("p3")));
    }
    EXPECT_EQ(rawValue(dir.path(), EventStorageManager::kPendingKey), "<missing>");
    EXPECT_EQ(rawValue(dir.path(), EventStorageManager::kFailedKey), "<missing>");

    // Moved once: a later opening finds the records only.
    auto reopened = open();
    EXPECT_EQ(
        names(reopened->getPendingEvents(20)),
        (std::vector<QString>{QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("p3"), QStringLiteral("f1")}));
}

// Old-layout queues found beside records are appended behind them. old0 follows new0 and new1 in
// pending. The empty failed array adds nothing, so newFailed stays the only failed event. Both old
// keys are removed.
TEST_F(EventStorageTest, AnEarlierLayoutQueueFoundBesideRecordsGoesBehindThem)
{
    // A client of the earlier layout ran on a store that already holds
    // records: it sees no queue under its keys and writes its own there.
    {
        auto storage = open();
        storage->saveEvent(event(QStringLiteral("new0")));
        storage->saveFailedEvents({event(QStringLiteral("newFailed"))});
        storage->saveEvent(event(QStringLiteral("new1")));
    }
    putRaw(dir.path(), EventStorageManager::kPendingKey, Json::array({event(QStringLiteral("old0")).toJson()}).dump());
    putRaw(dir.path(), EventStorageManager::kFailedKey, "[]");

    auto storage = open();
    EXPECT_EQ(names(storage->getPendingEvents(20)),
              (std::vector<QString>{QStringLiteral("new0"), QStringLiteral("new1"), QStringLiteral("old0"),
                                    QStringLiteral("newFailed")}));
    EXPECT_EQ(rawValue(dir.path(), EventStorageManager::kPendingKey), "<missing>");
    EXPECT_EQ(rawValue(dir.path(), EventStorageManager::kFailedKey), "<missing>");
}

// Records keyed by place plus id, at places 4, 5 and 9 in pending and 2 in failed, are rekeyed by
// place alone. Places become 1..3 and 1, in their old order. The id in the key wins over the one
// in the text, as b shows. c's text is indented and still reads.
TEST_F(EventStorageTest, RecordsKeyedByPlaceAndIdAreKeyedByPlaceAlone)
{
    // An earlier version's records: the key is the place and the event's id,
    // which names the event; one text carries another id, one is written
    // with spaces.
    const BaseEvent a = event(QStringLiteral("a"));
    BaseEvent b = event(QStringLiteral("b"));
    const std::string bId = b.eventId.toStdString();
    b.eventId = QStringLiteral("stale-id");
    const BaseEvent c = event(QStringLiteral("c"));
    const BaseEvent f = event(QStringLiteral("f"));
    {
        // Creates both named databases, so the open without MDB_CREATE below succeeds.
        auto storage = open(); // creates the queues
    }
    withStore(dir.path(), false, [&](MDB_txn *txn) {
        const struct {
            const char *queue;
            quint64 place;
            std::string id;
            std::string text;
        } olds[] = {
            {EventStorageManager::kPendingDatabase, 4, a.eventId.toStdString(), a.toJson().dump()},
            {EventStorageManager::kPendingDatabase, 5, bId, b.toJson().dump()},
            {EventStorageManager::kPendingDatabase, 9, c.eventId.toStdString(), c.toJson().dump(1)},
            {EventStorageManager::kFailedDatabase, 2, f.eventId.toStdString(), f.toJson().dump()},
        };
        for (const auto &old : olds) {
            MDB_dbi dbi = 0;
            ASSERT_EQ(mdb_dbi_open(txn, old.queue, 0, &dbi), MDB_SUCCESS);
            // Eight place bytes followed by the event's id, the key form being converted.
            std::string key = recordKey(old.place, old.id);
            std::string value = old.text;
            MDB_val k{key.size(), key.data()};
            MDB_val v{value.size(), value.data()};
            EXPECT_EQ(mdb_put(txn, dbi, &k, &v, 0), MDB_SUCCESS);
        }
    });

    {
        auto storage = open();
        const auto pending = records(dir.path(), EventStorageManager::kPendingDatabase);
        ASSERT_TRUE(pending.has_value());
        ASSERT_EQ(pending->size(), 3u);
        // The old places 4, 5, 9 become 1, 2, 3 in the same order.
        for (size_t i = 0; i < pending->size(); ++i)
            EXPECT_EQ((*pending)[i].key, recordKey(i + 1));
        const auto failed = records(dir.path(), EventStorageManager::kFailedDatabase);
        ASSERT_TRUE(failed.has_value());
        ASSERT_EQ(failed->size(), 1u);
        EXPECT_EQ((*failed)[0].key, recordKey(1));

        std::vector<BaseEvent> batch = storage->getPendingEvents(20);
        EXPECT_EQ(names(batch), (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                                      QStringLiteral("f")}));
        ASSERT_EQ(batch.size(), 4u);
        EXPECT_EQ(batch[1].eventId.toStdString(), bId) << "the key's id names the event";
        // Sent events leave by their ids, whichever way their text is written.
        ASSERT_TRUE(storage->removeSentEvents({batch[1].eventId, batch[2].eventId}));
        // d joins pending after a, ahead of the failed f.
        storage->saveEvent(event(QStringLiteral("d")));
        EXPECT_EQ(names(storage->getPendingEvents(20)),
                  (std::vector<QString>{QStringLiteral("a"), QStringLiteral("d"), QStringLiteral("f")}));
    }
    // Moved once: the records keep their keys on a later opening.
    const auto before = records(dir.path(), EventStorageManager::kPendingDatabase);
    auto reopened = open();
    // Reopening leaves the keys as the first rekey made them, so it happened once.
    EXPECT_EQ(records(dir.path(), EventStorageManager::kPendingDatabase), before);
}

// Unreadable old-layout values, text that is not JSON and an object that is not an array, are each
// dropped with their own log line. The store opens empty and the old keys are removed.
TEST_F(EventStorageTest, UnreadableStoredValuesAreDroppedWithTheirLine)
{
    // Queues of the earlier layout that do not read: each is dropped with its line.
    putRaw(dir.path(), EventStorageManager::kPendingKey, "not json");
    putRaw(dir.path(), EventStorageManager::kFailedKey, R"({"eventType":"nonsense"})");
    auto storage = open();
    EXPECT_EQ(storage->getStoredEventsCount(), 0);
    EXPECT_EQ(log.count(QStringLiteral("读取待发送事件列表失败：not a JSON array")), 1);
    EXPECT_EQ(log.count(QStringLiteral("读取失败事件列表失败：not a JSON array")), 1);
    EXPECT_EQ(rawValue(dir.path(), EventStorageManager::kPendingKey), "<missing>");

    // A record that no longer reads leaves the queue as a batch comes to it.
    ASSERT_TRUE(storage->saveEvent(event(QStringLiteral("before"))));
    storage.reset();
    withStore(dir.path(), false, [](MDB_txn *txn) {
        MDB_dbi dbi = 0;
        ASSERT_EQ(mdb_dbi_open(txn, EventStorageManager::kPendingDatabase, 0, &dbi), MDB_SUCCESS);
        // Place 2 follows "before", which took place 1 in the fresh queue.
        std::string key = recordKey(2);
        std::string value = R"({"eventType":"nonsense"})";
        MDB_val k{key.size(), key.data()};
        MDB_val v{value.size(), value.data()};
        EXPECT_EQ(mdb_put(txn, dbi, &k, &v, 0), MDB_SUCCESS);
    });
    storage = open();
    ASSERT_TRUE(storage->saveEvent(event(QStringLiteral("after"))));
    // The count includes the unreadable record until a batch reaches it.
    EXPECT_EQ(storage->pendingCount(), 3);
    // Reading the batch skips the record and logs its text once. It also removes it, so the count
    // then falls to 2.
    EXPECT_EQ(names(storage->getPendingEvents(20)),
              (std::vector<QString>{QStringLiteral("before"), QStringLiteral("after")}));
    EXPECT_EQ(log.count(QStringLiteral("无法读取的事件已丢弃：{\"eventType\":\"nonsense\"}")), 1);
    EXPECT_EQ(storage->pendingCount(), 2);
}

// The cases check what fromJson reads. An unknown event type, a name that is not text, a missing
// session or list params reject the event. A null id is made anew, and missing params are read as
// an empty object.
TEST(BaseEventTest, ReadingBackTable)
{
    struct Case {
        const char *name;
        Json json;
        bool readable;
    };
    const Json good = {{"eventId", "id"}, {"eventType", "click"}, {"eventName", "n"},    {"eventDesc", nullptr},
                       {"timestamp", 5},  {"sessionId", "s"},     {"params", {{"a", 1}}}};
    auto with = [&](const char *key, Json value) {
        Json j = good;
        j[key] = std::move(value);
        return j;
    };
    auto without = [&](const char *key) {
        Json j = good;
        j.erase(key);
        return j;
    };
    const std::vector<Case> cases = {
        {"complete", good, true},
        {"unknown type", with("eventType", "other"), false},
        {"name not a text", with("eventName", 1), false},
        {"no session", without("sessionId"), false},
        {"null id and time are made anew", with("eventId", nullptr), true},
        {"params missing", without("params"), true},
        {"params a list", with("params", Json::array()), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto read = BaseEvent::fromJson(c.json);
        EXPECT_EQ(read.has_value(), c.readable);
    }
    auto regenerated = BaseEvent::fromJson(with("eventId", nullptr));
    // The new id is 36 characters long.
    EXPECT_EQ(regenerated->eventId.size(), 36);
    EXPECT_EQ(BaseEvent::fromJson(without("params"))->params, Json::object());
    // "click" in the JSON reads as EventType::click.
    EXPECT_EQ(BaseEvent::fromJson(good)->eventType, EventType::click);
}
