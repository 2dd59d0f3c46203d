// The tracker's store: the two LMDB queues, their cap, batches, moves to the
// failed queue, removal of sent events, and what survives a reopen.

#include "event_support.h"
#include "my_event_tracker/event_storage_manager.h"

#include <lmdb.h>

#include <gtest/gtest.h>

namespace {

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

std::vector<QString> numbered(const QString &prefix, int from, int to)
{
    std::vector<QString> out;
    for (int i = from; i < to; ++i)
        out.push_back(prefix + QString::number(i));
    return out;
}

// The raw text under `key` in the store's folder (read with LMDB directly).
std::string rawValue(const QString &folder, const char *key)
{
    MDB_env *env = nullptr;
    mdb_env_create(&env);
    std::string value;
    if (mdb_env_open(env, QFile::encodeName(folder).constData(), MDB_RDONLY | MDB_NOTLS, 0600) == MDB_SUCCESS) {
        MDB_txn *txn = nullptr;
        MDB_dbi dbi = 0;
        mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn);
        mdb_dbi_open(txn, nullptr, 0, &dbi);
        MDB_val k{std::strlen(key), const_cast<char *>(key)};
        MDB_val v;
        if (mdb_get(txn, dbi, &k, &v) == MDB_SUCCESS)
            value.assign(static_cast<const char *>(v.mv_data), v.mv_size);
        mdb_txn_abort(txn);
    }
    mdb_env_close(env);
    return value;
}

void putRaw(const QString &folder, const char *key, const std::string &value)
{
    QDir().mkpath(folder);
    MDB_env *env = nullptr;
    mdb_env_create(&env);
    ASSERT_EQ(mdb_env_open(env, QFile::encodeName(folder).constData(), MDB_NOTLS, 0600), MDB_SUCCESS);
    MDB_txn *txn = nullptr;
    MDB_dbi dbi = 0;
    mdb_txn_begin(env, nullptr, 0, &txn);
    mdb_dbi_open(txn, nullptr, 0, &dbi);
    MDB_val k{std::strlen(key), const_cast<char *>(key)};
    MDB_val v{value.size(), const_cast<char *>(value.data())};
    mdb_put(txn, dbi, &k, &v, 0);
    mdb_txn_commit(txn);
    mdb_env_close(env);
}

class EventStorageTest : public ::testing::Test {
protected:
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

TEST_F(EventStorageTest, OpeningCreatesBothQueuesEmpty)
{
    auto storage = open();
    EXPECT_EQ(storage->getStoredEventsCount(), 0);
    storage.reset();
    EXPECT_EQ(rawValue(dir.path(), "pendingEvents"), "[]");
    EXPECT_EQ(rawValue(dir.path(), "failedEvents"), "[]");
}

TEST_F(EventStorageTest, TheCapKeepsTheNewestEvents)
{
    auto storage = open();
    for (int i = 0; i < 1001; ++i)
        ASSERT_TRUE(storage->saveEvent(event(QStringLiteral("e%1").arg(i))));
    EXPECT_EQ(storage->pendingCount(), 1000);
    EXPECT_EQ(storage->getPendingEvents(1).front().eventName, QStringLiteral("e1"));
    EXPECT_EQ(log.count(QStringLiteral("[EventStorageManager]: saveEvent，超出最大存储数量，删除最旧的事件")), 1);
}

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
    EXPECT_EQ(names(storage->getPendingEvents(20)),
              (std::vector<QString>{QStringLiteral("a0"), QStringLiteral("a1"), QStringLiteral("a2"),
                                    QStringLiteral("b")}));
}

TEST_F(EventStorageTest, QueuesSurviveAReopenInOrderAndInTheirJsonForm)
{
    {
        auto storage = open();
        storage->saveEvent(event(QStringLiteral("x")));
        storage->saveEvent(event(QStringLiteral("y")));
        storage->saveFailedEvents(storage->getPendingEvents(1));
    }
    const Json pending = Json::parse(rawValue(dir.path(), "pendingEvents"));
    ASSERT_EQ(pending.size(), 1u);
    std::vector<std::string> keys;
    for (const auto &[key, value] : pending[0].items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"eventId", "eventType", "eventName", "eventDesc", "timestamp",
                                              "sessionId", "params"}));
    EXPECT_EQ(pending[0]["eventType"], "business");

    auto reopened = open();
    EXPECT_EQ(names(reopened->getPendingEvents(20)), (std::vector<QString>{QStringLiteral("y"), QStringLiteral("x")}));
    EXPECT_EQ(reopened->getPendingEvents(20)[0].params, (Json{{"n", 1}}));
}

TEST_F(EventStorageTest, UnreadableQueuesReadAsEmptyAndAreReplacedByTheNextChange)
{
    putRaw(dir.path(), "pendingEvents", "not json");
    putRaw(dir.path(), "failedEvents", R"([{"eventType":"nonsense"}])");
    auto storage = open();
    EXPECT_EQ(storage->getStoredEventsCount(), 0);
    EXPECT_EQ(log.count(QStringLiteral("读取待发送事件列表失败：")), 1);
    ASSERT_TRUE(storage->saveEvent(event(QStringLiteral("fresh"))));
    storage.reset();
    EXPECT_EQ(Json::parse(rawValue(dir.path(), "pendingEvents")).size(), 1u);
}

TEST(BaseEventTest, ReadingBackTable)
{
    struct Case {
        const char *name;
        Json json;
        bool readable;
    };
    const Json good = {{"eventId", "id"}, {"eventType", "click"}, {"eventName", "n"}, {"eventDesc", nullptr},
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
    EXPECT_EQ(regenerated->eventId.size(), 36);
    EXPECT_EQ(BaseEvent::fromJson(without("params"))->params, Json::object());
    EXPECT_EQ(BaseEvent::fromJson(good)->eventType, EventType::click);
}
