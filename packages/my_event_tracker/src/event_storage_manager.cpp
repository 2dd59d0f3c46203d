#include "my_event_tracker/event_storage_manager.h"

#include "my_event_tracker/tracker_log.h"
#include "my_http_client/my_http_response.h"

#include <QDir>
#include <QFile>
#include <QThreadPool>
#include <QTimer>

#include <lmdb.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

const QString kTag = QStringLiteral("[EventStorageManager]");
constexpr size_t kMapSize = size_t(512) << 20;

QString lmdbError(const char *step, int rc)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(step), QString::fromLocal8Bit(mdb_strerror(rc)));
}

MDB_val asVal(const std::string &bytes)
{
    return MDB_val{bytes.size(), const_cast<char *>(bytes.data())};
}

MDB_val asVal(const char *key)
{
    return MDB_val{std::strlen(key), const_cast<char *>(key)};
}

// Committed changes reach the disk in the background, at most once a
// second: a burst of events costs one flush. A process killed outright loses
// none of them either way, as its commits are in the system's cache.
constexpr std::chrono::milliseconds kFlushDelay{1000};

// Lets the background flush and the closing of the environment exclude each
// other: a flush never runs on a closed environment, and the close flushes
// what no flush has taken yet.
struct FlushControl {
    std::mutex mutex;
    bool alive = true;
    std::atomic<bool> scheduled{false};
};

} // namespace

struct EventStorageManager::Environment {
    MDB_env *env = nullptr;
    MDB_dbi main = 0;
    MDB_dbi pending = 0;
    MDB_dbi failed = 0;
    std::shared_ptr<FlushControl> flush = std::make_shared<FlushControl>();

    ~Environment()
    {
        std::lock_guard<std::mutex> lock(flush->mutex);
        flush->alive = false;
        if (env == nullptr)
            return;
        if (flush->scheduled)
            mdb_env_sync(env, 1);
        mdb_env_close(env);
    }

    // Asks for a flush of everything committed so far; one request at a time
    // is enough, as each flush covers everything committed before it. The
    // flush runs on a worker thread once the delay has passed on this
    // thread's event loop, or when the environment closes.
    void requestFlush()
    {
        auto control = flush;
        if (control->scheduled.exchange(true))
            return;
        MDB_env *handle = env;
        QTimer::singleShot(kFlushDelay, Qt::CoarseTimer, [control, handle] {
            QThreadPool::globalInstance()->start([control, handle] {
                std::lock_guard<std::mutex> lock(control->mutex);
                if (!control->alive)
                    return;
                control->scheduled = false;
                mdb_env_sync(handle, 1);
            });
        });
    }
};

namespace {

std::map<QString, std::weak_ptr<EventStorageManager::Environment>> &openEnvironments()
{
    static std::map<QString, std::weak_ptr<EventStorageManager::Environment>> environments;
    return environments;
}

std::shared_ptr<EventStorageManager::Environment> openEnvironment(const QString &folder)
{
    const QString key = QDir(folder).absolutePath();
    auto &environments = openEnvironments();
    if (auto it = environments.find(key); it != environments.end()) {
        if (auto shared = it->second.lock())
            return shared;
    }
    if (folder.isEmpty() || !QDir().mkpath(key))
        throw EventStoreError("cannot create the store folder " + key.toStdString());
    QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    auto environment = std::make_shared<EventStorageManager::Environment>();
    int rc = mdb_env_create(&environment->env);
    if (rc != MDB_SUCCESS) {
        environment->env = nullptr;
        throw EventStoreError(lmdbError("mdb_env_create", rc).toStdString());
    }
    mdb_env_set_mapsize(environment->env, kMapSize);
    mdb_env_set_maxdbs(environment->env, 2);
    rc = mdb_env_open(environment->env, QFile::encodeName(key).constData(), MDB_NOSYNC | MDB_NOTLS, 0600);
    if (rc != MDB_SUCCESS)
        throw EventStoreError(lmdbError("mdb_env_open", rc).toStdString());
    // Readers left behind by a killed process.
    int dead = 0;
    mdb_reader_check(environment->env, &dead);
    environments[key] = environment;
    return environment;
}

// A record's key: its place in the queue, big-endian so that keys sort in
// queue order. Keys stay short: with the event's id in them as well, a queue
// at its cap needed a third level of pages, one more page written per event.
constexpr size_t kSequenceSize = 8;

std::string keyOf(quint64 sequence)
{
    std::string key(kSequenceSize, '\0');
    for (size_t i = 0; i < kSequenceSize; ++i)
        key[i] = static_cast<char>((sequence >> (8 * (kSequenceSize - 1 - i))) & 0xff);
    return key;
}

quint64 sequenceOf(const MDB_val &key)
{
    quint64 sequence = 0;
    const auto *bytes = static_cast<const unsigned char *>(key.mv_data);
    for (size_t i = 0; i < kSequenceSize && i < key.mv_size; ++i)
        sequence = (sequence << 8) | bytes[i];
    return sequence;
}

std::string_view textOf(const MDB_val &value)
{
    return {static_cast<const char *>(value.mv_data), value.mv_size};
}

// The event id a record's JSON text carries; empty when it has none. The
// text the store writes begins with it, which is read without parsing the
// rest; any other text is parsed whole.
std::string eventIdOf(const MDB_val &value)
{
    static constexpr std::string_view kStart = R"({"eventId":")";
    const std::string_view text = textOf(value);
    if (text.substr(0, kStart.size()) == kStart) {
        const std::string_view rest = text.substr(kStart.size());
        const size_t end = rest.find_first_of("\"\\");
        if (end != std::string_view::npos && rest[end] == '"')
            return std::string(rest.substr(0, end));
    }
    const Json parsed = Json::parse(text, nullptr, false);
    if (parsed.is_object()) {
        auto id = parsed.find("eventId");
        if (id != parsed.end() && id->is_string())
            return id->get<std::string>();
    }
    return {};
}

// A read-only transaction for the life of the object.
struct ReadTransaction {
    explicit ReadTransaction(MDB_env *env)
    {
        if (mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn) != MDB_SUCCESS)
            txn = nullptr;
    }
    ~ReadTransaction()
    {
        if (txn != nullptr)
            mdb_txn_abort(txn);
    }
    ReadTransaction(const ReadTransaction &) = delete;
    ReadTransaction &operator=(const ReadTransaction &) = delete;
    explicit operator bool() const { return txn != nullptr; }

    MDB_txn *txn = nullptr;
};

// Records at the end of one queue, and the oldest dropped from its front,
// inside a write transaction. Closed before that transaction ends.
class Appender {
public:
    Appender() = default;
    ~Appender() { close(); }
    Appender(const Appender &) = delete;
    Appender &operator=(const Appender &) = delete;

    int open(MDB_txn *txn, MDB_dbi queue)
    {
        int rc = mdb_cursor_open(txn, queue, &_cursor);
        if (rc != MDB_SUCCESS) {
            _cursor = nullptr;
            return rc;
        }
        MDB_val k;
        MDB_val v;
        rc = mdb_cursor_get(_cursor, &k, &v, MDB_LAST);
        if (rc == MDB_NOTFOUND) {
            _next = 1;
            return MDB_SUCCESS;
        }
        if (rc == MDB_SUCCESS)
            _next = sequenceOf(k) + 1;
        return rc;
    }

    int append(const BaseEvent &event)
    {
        const std::string key = keyOf(_next);
        const std::string value = event.toJson().dump(-1, ' ', false, Json::error_handler_t::replace);
        MDB_val k = asVal(key);
        MDB_val v = asVal(value);
        int rc = mdb_cursor_put(_cursor, &k, &v, MDB_APPEND);
        if (rc == MDB_SUCCESS)
            ++_next;
        return rc;
    }

    int dropOldest(size_t count)
    {
        for (size_t i = 0; i < count; ++i) {
            MDB_val k;
            MDB_val v;
            int rc = mdb_cursor_get(_cursor, &k, &v, MDB_FIRST);
            if (rc == MDB_NOTFOUND)
                return MDB_SUCCESS;
            if (rc == MDB_SUCCESS)
                rc = mdb_cursor_del(_cursor, 0);
            if (rc != MDB_SUCCESS)
                return rc;
        }
        return MDB_SUCCESS;
    }

    void close()
    {
        if (_cursor != nullptr)
            mdb_cursor_close(_cursor);
        _cursor = nullptr;
    }

private:
    MDB_cursor *_cursor = nullptr;
    quint64 _next = 1;
};

// Calls `visit(cursor, key, value)` for every record of `queue` in order;
// `visit` may delete the record under the cursor. Stops at the first failure.
template<typename Visit>
int forEachRecord(MDB_txn *txn, MDB_dbi queue, Visit visit)
{
    MDB_cursor *cursor = nullptr;
    int rc = mdb_cursor_open(txn, queue, &cursor);
    if (rc != MDB_SUCCESS)
        return rc;
    MDB_val k;
    MDB_val v;
    for (rc = mdb_cursor_get(cursor, &k, &v, MDB_FIRST); rc == MDB_SUCCESS;
         rc = mdb_cursor_get(cursor, &k, &v, MDB_NEXT)) {
        rc = visit(cursor, k, v);
        if (rc != MDB_SUCCESS)
            break;
    }
    mdb_cursor_close(cursor);
    return rc == MDB_NOTFOUND ? MDB_SUCCESS : rc;
}

// Records an earlier version keyed by their place and their event's id are
// keyed by their place alone, in the same order. The id in such a key named
// the event: a text that carries another id takes the key's.
int shortenKeys(MDB_txn *txn, MDB_dbi queue)
{
    bool keyed = false;
    int rc = forEachRecord(txn, queue, [&](MDB_cursor *, const MDB_val &key, const MDB_val &) {
        keyed = key.mv_size > kSequenceSize;
        return keyed ? MDB_NOTFOUND : MDB_SUCCESS;
    });
    if (rc != MDB_SUCCESS || !keyed)
        return rc;
    std::vector<std::string> values;
    rc = forEachRecord(txn, queue, [&](MDB_cursor *, const MDB_val &key, const MDB_val &value) {
        std::string text(textOf(value));
        if (key.mv_size > kSequenceSize) {
            const std::string id(static_cast<const char *>(key.mv_data) + kSequenceSize, key.mv_size - kSequenceSize);
            if (eventIdOf(value) != id) {
                Json parsed = Json::parse(text, nullptr, false);
                if (parsed.is_object()) {
                    parsed["eventId"] = id;
                    text = parsed.dump(-1, ' ', false, Json::error_handler_t::replace);
                }
            }
        }
        values.push_back(std::move(text));
        return MDB_SUCCESS;
    });
    if (rc == MDB_SUCCESS)
        rc = mdb_drop(txn, queue, 0);
    quint64 next = 1;
    for (const std::string &value : values) {
        if (rc != MDB_SUCCESS)
            break;
        const std::string key = keyOf(next++);
        MDB_val k = asVal(key);
        MDB_val v = asVal(value);
        rc = mdb_put(txn, queue, &k, &v, MDB_APPEND);
    }
    return rc;
}

using IdSet = std::set<std::string, std::less<>>;

// Deletes the records of `queue` whose event id is among `ids`.
int deleteIds(MDB_txn *txn, MDB_dbi queue, const IdSet &ids, int *removed = nullptr)
{
    return forEachRecord(txn, queue, [&](MDB_cursor *cursor, const MDB_val &, const MDB_val &value) {
        if (ids.find(eventIdOf(value)) == ids.end())
            return MDB_SUCCESS;
        if (removed != nullptr)
            ++*removed;
        return mdb_cursor_del(cursor, 0);
    });
}

// Records the cap has put out of the queue stay at its front until this many
// have gathered, and then go in one change: storing an event at the cap
// touches the end of the queue only, like any other.
constexpr size_t kTrimBatch = 64;

// Records at the front of the pending queue that the cap has put out of it.
size_t surplus(size_t records, size_t cap)
{
    return records > cap ? records - cap : 0;
}

// Deletes the records the cap has put out of the pending queue, so that no
// change that takes events out of it can bring them back.
int trimToCap(MDB_txn *txn, MDB_dbi pending, size_t cap, bool &changed)
{
    MDB_stat stat;
    int rc = mdb_stat(txn, pending, &stat);
    const size_t over = rc == MDB_SUCCESS ? surplus(stat.ms_entries, cap) : 0;
    if (rc != MDB_SUCCESS || over == 0)
        return rc;
    Appender front;
    rc = front.open(txn, pending);
    if (rc == MDB_SUCCESS)
        rc = front.dropOldest(over);
    changed = true;
    return rc;
}

// The records in the given queues; 0 when they cannot be read.
int entries(const EventStorageManager::Environment &environment, std::initializer_list<MDB_dbi> queues)
{
    ReadTransaction read(environment.env);
    if (!read)
        return 0;
    size_t count = 0;
    for (MDB_dbi queue : queues) {
        MDB_stat stat;
        if (mdb_stat(read.txn, queue, &stat) == MDB_SUCCESS)
            count += stat.ms_entries;
    }
    return static_cast<int>(count);
}

// A queue of the earlier layout: a JSON array text of events. An unreadable
// text gives no events (after `failureLine`), an unreadable element is left out.
std::vector<BaseEvent> parseEarlierQueue(const std::string &text, const QString &failureLine)
{
    std::vector<BaseEvent> events;
    if (text.empty())
        return events;
    Json parsed = Json::parse(text, nullptr, false);
    if (parsed.is_null())
        return events;
    if (parsed.is_discarded() || !parsed.is_array()) {
        toLogError(kTag, failureLine + QStringLiteral("not a JSON array"));
        return events;
    }
    for (const Json &element : parsed) {
        auto event = BaseEvent::fromJson(element);
        if (!event) {
            toLogError(kTag, QStringLiteral("无法读取的事件已丢弃：") + my_http_data::dump(element));
            continue;
        }
        events.push_back(std::move(*event));
    }
    return events;
}

} // namespace

EventStorageManager::EventStorageManager(QString folder, int maxStoredEvents)
    : _folder(std::move(folder)), _maxStoredEvents(maxStoredEvents)
{
}

EventStorageManager::~EventStorageManager() = default;

QCoro::Task<> EventStorageManager::init()
{
    auto environment = openEnvironment(_folder);

    MDB_txn *txn = nullptr;
    int rc = mdb_txn_begin(environment->env, nullptr, 0, &txn);
    if (rc != MDB_SUCCESS)
        throw EventStoreError(lmdbError("mdb_txn_begin", rc).toStdString());
    rc = mdb_dbi_open(txn, nullptr, 0, &environment->main);
    if (rc == MDB_SUCCESS)
        rc = mdb_dbi_open(txn, kPendingDatabase, MDB_CREATE, &environment->pending);
    if (rc == MDB_SUCCESS)
        rc = mdb_dbi_open(txn, kFailedDatabase, MDB_CREATE, &environment->failed);
    for (MDB_dbi queue : {environment->pending, environment->failed}) {
        if (rc == MDB_SUCCESS)
            rc = shortenKeys(txn, queue);
    }
    // A queue of the earlier layout moves into records, behind any already there.
    const struct {
        const char *key;
        MDB_dbi queue;
        QString failureLine;
    } earlier[] = {{kPendingKey, environment->pending, QStringLiteral("读取待发送事件列表失败：")},
                   {kFailedKey, environment->failed, QStringLiteral("读取失败事件列表失败：")}};
    for (const auto &[key, queue, failureLine] : earlier) {
        if (rc != MDB_SUCCESS)
            break;
        MDB_val k = asVal(key);
        MDB_val v;
        rc = mdb_get(txn, environment->main, &k, &v);
        if (rc == MDB_NOTFOUND) {
            rc = MDB_SUCCESS;
            continue;
        }
        if (rc != MDB_SUCCESS)
            break;
        const std::vector<BaseEvent> events =
            parseEarlierQueue(std::string(static_cast<const char *>(v.mv_data), v.mv_size), failureLine);
        Appender appender;
        rc = appender.open(txn, queue);
        for (const BaseEvent &event : events) {
            if (rc != MDB_SUCCESS)
                break;
            rc = appender.append(event);
        }
        appender.close();
        if (rc == MDB_SUCCESS)
            rc = mdb_del(txn, environment->main, &k, nullptr);
    }
    if (rc != MDB_SUCCESS) {
        mdb_txn_abort(txn);
        throw EventStoreError(lmdbError("open", rc).toStdString());
    }
    rc = mdb_txn_commit(txn);
    if (rc != MDB_SUCCESS)
        throw EventStoreError(lmdbError("mdb_txn_commit", rc).toStdString());
    _environment = std::move(environment);
    co_return;
}

template<typename Change>
bool EventStorageManager::_change(const QString &what, Change change)
{
    if (!_environment) {
        toLogError(kTag, what + QStringLiteral("，存储未打开"));
        return false;
    }
    MDB_txn *txn = nullptr;
    int rc = mdb_txn_begin(_environment->env, nullptr, 0, &txn);
    bool changed = false;
    if (rc == MDB_SUCCESS) {
        rc = change(txn, changed);
        if (rc == MDB_SUCCESS && changed)
            rc = mdb_txn_commit(txn);
        else
            mdb_txn_abort(txn);
    }
    if (rc != MDB_SUCCESS) {
        toLogError(kTag, what + QStringLiteral("：") + lmdbError("write", rc));
        return false;
    }
    if (changed)
        _environment->requestFlush();
    return true;
}

bool EventStorageManager::saveEvent(const BaseEvent &event)
{
    const size_t cap = _cap();
    const MDB_dbi pending = _environment ? _environment->pending : 0;
    return _change(QStringLiteral("saveEvent，保存事件失败"), [&](MDB_txn *txn, bool &changed) {
        MDB_stat stat;
        int rc = mdb_stat(txn, pending, &stat);
        Appender appender;
        if (rc == MDB_SUCCESS)
            rc = appender.open(txn, pending);
        const size_t over = rc == MDB_SUCCESS ? surplus(stat.ms_entries + 1, cap) : 0;
        if (over > 0) {
            // The newest `cap` remain, the new one among them; the records
            // of the oldest leave once enough of them have gathered.
            toLogError(kTag, QStringLiteral("saveEvent，超出最大存储数量，删除最旧的事件"));
            if (over >= kTrimBatch)
                rc = appender.dropOldest(over);
        }
        if (rc == MDB_SUCCESS)
            rc = appender.append(event);
        appender.close();
        changed = true;
        return rc;
    });
}

std::vector<BaseEvent> EventStorageManager::getPendingEvents(int limit)
{
    std::vector<BaseEvent> batch;
    if (!_environment || limit <= 0)
        return batch;
    std::vector<std::pair<MDB_dbi, std::string>> unreadable;
    {
        ReadTransaction read(_environment->env);
        for (MDB_dbi queue : {_environment->pending, _environment->failed}) {
            MDB_cursor *cursor = nullptr;
            MDB_stat stat;
            if (!read || mdb_stat(read.txn, queue, &stat) != MDB_SUCCESS ||
                mdb_cursor_open(read.txn, queue, &cursor) != MDB_SUCCESS)
                break;
            // Records the cap has put out of the pending queue are passed over.
            size_t skip = queue == _environment->pending ? surplus(stat.ms_entries, _cap()) : 0;
            MDB_val k;
            MDB_val v;
            int rc = mdb_cursor_get(cursor, &k, &v, MDB_FIRST);
            for (; rc == MDB_SUCCESS && skip > 0; --skip)
                rc = mdb_cursor_get(cursor, &k, &v, MDB_NEXT);
            for (; rc == MDB_SUCCESS && static_cast<int>(batch.size()) < limit;
                 rc = mdb_cursor_get(cursor, &k, &v, MDB_NEXT)) {
                const std::string_view text(static_cast<const char *>(v.mv_data), v.mv_size);
                std::optional<BaseEvent> event = BaseEvent::fromJson(Json::parse(text, nullptr, false));
                if (!event) {
                    toLogError(kTag, QStringLiteral("无法读取的事件已丢弃：") + QString::fromUtf8(text));
                    unreadable.emplace_back(queue, std::string(static_cast<const char *>(k.mv_data), k.mv_size));
                    continue;
                }
                batch.push_back(std::move(*event));
            }
            mdb_cursor_close(cursor);
        }
    }
    if (!unreadable.empty()) {
        _change(QStringLiteral("删除无法读取的事件失败"), [&](MDB_txn *txn, bool &changed) {
            int trimmed = trimToCap(txn, _environment->pending, _cap(), changed);
            if (trimmed != MDB_SUCCESS)
                return trimmed;
            for (auto &[queue, key] : unreadable) {
                MDB_val k = asVal(key);
                int rc = mdb_del(txn, queue, &k, nullptr);
                if (rc != MDB_SUCCESS && rc != MDB_NOTFOUND)
                    return rc;
            }
            changed = true;
            return MDB_SUCCESS;
        });
    }
    return batch;
}

int EventStorageManager::pendingCount() const
{
    if (!_environment)
        return 0;
    const auto records = static_cast<size_t>(entries(*_environment, {_environment->pending}));
    return static_cast<int>(records - surplus(records, _cap()));
}

int EventStorageManager::failedCount() const
{
    return _environment ? entries(*_environment, {_environment->failed}) : 0;
}

int EventStorageManager::getStoredEventsCount() const
{
    return pendingCount() + failedCount();
}

size_t EventStorageManager::_cap() const
{
    return static_cast<size_t>(std::max(1, _maxStoredEvents));
}

bool EventStorageManager::saveFailedEvents(const std::vector<BaseEvent> &batch)
{
    if (batch.empty())
        return true;
    const size_t cap = _cap();
    const MDB_dbi pending = _environment ? _environment->pending : 0;
    const MDB_dbi failed = _environment ? _environment->failed : 0;
    return _change(QStringLiteral("saveFailedEvents，保存失败事件失败"), [&](MDB_txn *txn, bool &changed) {
        IdSet known;
        int rc = forEachRecord(txn, failed, [&](MDB_cursor *, const MDB_val &, const MDB_val &value) {
            known.emplace(eventIdOf(value));
            return MDB_SUCCESS;
        });
        IdSet batchIds;
        Appender appender;
        if (rc == MDB_SUCCESS)
            rc = appender.open(txn, failed);
        for (const BaseEvent &event : batch) {
            const std::string id = event.eventId.toStdString();
            batchIds.insert(id);
            if (rc != MDB_SUCCESS || !known.insert(id).second)
                continue;
            rc = appender.append(event);
            changed = true;
        }
        appender.close();
        // Nothing new failed: the queues stay as they are.
        if (rc != MDB_SUCCESS || !changed)
            return rc;
        // Both queues change in one commit: a batch is never in both, nor in neither.
        rc = trimToCap(txn, pending, cap, changed);
        return rc == MDB_SUCCESS ? deleteIds(txn, pending, batchIds) : rc;
    });
}

bool EventStorageManager::removeSentEvents(const QSet<QString> &ids)
{
    IdSet sent;
    for (const QString &id : ids)
        sent.insert(id.toStdString());
    if (sent.empty())
        return true;
    const MDB_dbi pending = _environment ? _environment->pending : 0;
    const MDB_dbi failed = _environment ? _environment->failed : 0;
    const size_t cap = _cap();
    return _change(QStringLiteral("removeSentEvents，删除已发送事件失败"), [&](MDB_txn *txn, bool &changed) {
        int removed = 0;
        bool trimmed = false;
        int rc = trimToCap(txn, pending, cap, trimmed);
        if (rc == MDB_SUCCESS)
            rc = deleteIds(txn, pending, sent, &removed);
        if (rc == MDB_SUCCESS)
            rc = deleteIds(txn, failed, sent, &removed);
        changed = removed > 0;
        return rc;
    });
}
