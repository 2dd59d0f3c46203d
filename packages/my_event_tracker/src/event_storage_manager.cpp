#include "my_event_tracker/event_storage_manager.h"

#include "my_event_tracker/tracker_log.h"
#include "my_http_client/my_http_response.h"

#include <QDir>
#include <QFile>
#include <QThreadPool>

#include <lmdb.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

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

// Lets the background flush and the closing of the environment exclude each
// other: a flush never runs on a closed environment.
struct FlushControl {
    std::mutex mutex;
    bool alive = true;
    std::atomic<bool> scheduled{false};
};

} // namespace

struct EventStorageManager::Environment {
    MDB_env *env = nullptr;
    MDB_dbi dbi = 0;
    std::shared_ptr<FlushControl> flush = std::make_shared<FlushControl>();

    ~Environment()
    {
        {
            std::lock_guard<std::mutex> lock(flush->mutex);
            flush->alive = false;
        }
        if (env != nullptr)
            mdb_env_close(env);
    }

    // Flushes committed changes to disk on a worker thread; one request at a
    // time is enough, as each flush covers everything committed before it.
    void requestFlush()
    {
        auto control = flush;
        if (control->scheduled.exchange(true))
            return;
        MDB_env *handle = env;
        QThreadPool::globalInstance()->start([control, handle] {
            control->scheduled = false;
            std::lock_guard<std::mutex> lock(control->mutex);
            if (control->alive)
                mdb_env_sync(handle, 1);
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
    rc = mdb_env_open(environment->env, QFile::encodeName(key).constData(), MDB_NOSYNC | MDB_NOTLS, 0600);
    if (rc != MDB_SUCCESS)
        throw EventStoreError(lmdbError("mdb_env_open", rc).toStdString());
    // Readers left behind by a killed process.
    int dead = 0;
    mdb_reader_check(environment->env, &dead);
    environments[key] = environment;
    return environment;
}

} // namespace

EventStorageManager::EventStorageManager(QString folder, int maxStoredEvents)
    : _folder(std::move(folder)), _maxStoredEvents(maxStoredEvents)
{
}

EventStorageManager::~EventStorageManager() = default;

std::string EventStorageManager::_text(const Queue &queue)
{
    size_t size = 2;
    for (const Entry &entry : queue)
        size += entry.json.size() + 1;
    std::string text;
    text.reserve(size);
    text += '[';
    for (size_t i = 0; i < queue.size(); ++i) {
        if (i > 0)
            text += ',';
        text += queue[i].json;
    }
    text += ']';
    return text;
}

EventStorageManager::Entry EventStorageManager::_entryOf(const BaseEvent &event)
{
    return Entry{event.eventId, my_http_data::dump(event.toJson()).toStdString(), event};
}

QCoro::Task<> EventStorageManager::init()
{
    auto environment = openEnvironment(_folder);

    MDB_txn *txn = nullptr;
    int rc = mdb_txn_begin(environment->env, nullptr, 0, &txn);
    if (rc != MDB_SUCCESS)
        throw EventStoreError(lmdbError("mdb_txn_begin", rc).toStdString());
    rc = mdb_dbi_open(txn, nullptr, 0, &environment->dbi);
    std::map<std::string, std::string> values;
    for (const char *key : {kPendingKey, kFailedKey}) {
        if (rc != MDB_SUCCESS)
            break;
        MDB_val k = asVal(key);
        MDB_val v;
        rc = mdb_get(txn, environment->dbi, &k, &v);
        if (rc == MDB_NOTFOUND) {
            // Created holding an empty list.
            const std::string empty = "[]";
            MDB_val e = asVal(empty);
            rc = mdb_put(txn, environment->dbi, &k, &e, 0);
            values[key] = empty;
        } else if (rc == MDB_SUCCESS) {
            values[key] = std::string(static_cast<const char *>(v.mv_data), v.mv_size);
        }
    }
    if (rc != MDB_SUCCESS) {
        mdb_txn_abort(txn);
        throw EventStoreError(lmdbError("open", rc).toStdString());
    }
    rc = mdb_txn_commit(txn);
    if (rc != MDB_SUCCESS)
        throw EventStoreError(lmdbError("mdb_txn_commit", rc).toStdString());

    _environment = std::move(environment);
    _pending = _parseQueue(values[kPendingKey], QStringLiteral("读取待发送事件列表失败："));
    _failed = _parseQueue(values[kFailedKey], QStringLiteral("读取失败事件列表失败："));
    co_return;
}

EventStorageManager::Queue EventStorageManager::_parseQueue(const std::string &text, const QString &failureLine)
{
    Queue queue;
    if (text.empty())
        return queue;
    Json parsed = Json::parse(text, nullptr, false);
    if (parsed.is_null())
        return queue;
    if (parsed.is_discarded() || !parsed.is_array()) {
        toLogError(kTag, failureLine + QStringLiteral("not a JSON array"));
        return queue;
    }
    for (const Json &element : parsed) {
        auto event = BaseEvent::fromJson(element);
        if (!event) {
            toLogError(kTag, QStringLiteral("无法读取的事件已丢弃：") + my_http_data::dump(element));
            continue;
        }
        queue.push_back(_entryOf(*event));
    }
    return queue;
}

bool EventStorageManager::_write(const std::string *pendingText, const std::string *failedText,
                                 const QString &what)
{
    if (!_environment) {
        toLogError(kTag, what + QStringLiteral("，存储未打开"));
        return false;
    }
    MDB_txn *txn = nullptr;
    int rc = mdb_txn_begin(_environment->env, nullptr, 0, &txn);
    if (rc == MDB_SUCCESS) {
        for (const auto &[key, text] : {std::pair{kPendingKey, pendingText}, std::pair{kFailedKey, failedText}}) {
            if (text == nullptr || rc != MDB_SUCCESS)
                continue;
            MDB_val k = asVal(key);
            MDB_val v = asVal(*text);
            rc = mdb_put(txn, _environment->dbi, &k, &v, 0);
        }
        if (rc == MDB_SUCCESS)
            rc = mdb_txn_commit(txn);
        else
            mdb_txn_abort(txn);
    }
    if (rc != MDB_SUCCESS) {
        toLogError(kTag, what + QStringLiteral("：") + lmdbError("write", rc));
        return false;
    }
    _environment->requestFlush();
    return true;
}

bool EventStorageManager::saveEvent(const BaseEvent &event)
{
    Entry entry = _entryOf(event);
    const auto cap = static_cast<size_t>(std::max(1, _maxStoredEvents));
    const size_t drop = _pending.size() + 1 > cap ? _pending.size() + 1 - cap : 0;
    if (drop > 0)
        toLogError(kTag, QStringLiteral("saveEvent，超出最大存储数量，删除最旧的事件"));
    // The new text without copying the queue: the kept tail, then the event.
    std::string text;
    text += '[';
    for (size_t i = drop; i < _pending.size(); ++i) {
        text += _pending[i].json;
        text += ',';
    }
    text += entry.json;
    text += ']';
    if (!_write(&text, nullptr, QStringLiteral("saveEvent，保存事件失败")))
        return false;
    _pending.erase(_pending.begin(), _pending.begin() + static_cast<std::ptrdiff_t>(drop));
    _pending.push_back(std::move(entry));
    return true;
}

std::vector<BaseEvent> EventStorageManager::getPendingEvents(int limit) const
{
    std::vector<BaseEvent> batch;
    for (const Queue *queue : {&_pending, &_failed}) {
        for (const Entry &entry : *queue) {
            if (static_cast<int>(batch.size()) >= limit)
                return batch;
            batch.push_back(entry.event);
        }
    }
    return batch;
}

int EventStorageManager::getStoredEventsCount() const
{
    return static_cast<int>(_pending.size() + _failed.size());
}

bool EventStorageManager::saveFailedEvents(const std::vector<BaseEvent> &batch)
{
    Queue failed = _failed;
    QSet<QString> known;
    for (const Entry &entry : failed)
        known.insert(entry.id);
    QSet<QString> batchIds;
    bool appended = false;
    for (const BaseEvent &event : batch) {
        batchIds.insert(event.eventId);
        if (known.contains(event.eventId))
            continue;
        known.insert(event.eventId);
        failed.push_back(_entryOf(event));
        appended = true;
    }
    if (!appended)
        return true;
    Queue pending;
    for (const Entry &entry : _pending) {
        if (!batchIds.contains(entry.id))
            pending.push_back(entry);
    }
    // Both queues change in one commit: a batch is never in both, nor in neither.
    const std::string pendingText = _text(pending);
    const std::string failedText = _text(failed);
    if (!_write(&pendingText, &failedText, QStringLiteral("saveFailedEvents，保存失败事件失败")))
        return false;
    _pending = std::move(pending);
    _failed = std::move(failed);
    return true;
}

bool EventStorageManager::removeSentEvents(const QSet<QString> &ids)
{
    auto without = [&ids](const Queue &queue, bool *changed) {
        Queue kept;
        for (const Entry &entry : queue) {
            if (ids.contains(entry.id))
                *changed = true;
            else
                kept.push_back(entry);
        }
        return kept;
    };
    bool pendingChanged = false;
    bool failedChanged = false;
    Queue pending = without(_pending, &pendingChanged);
    Queue failed = without(_failed, &failedChanged);
    if (!pendingChanged && !failedChanged)
        return true;
    const std::string pendingText = pendingChanged ? _text(pending) : std::string();
    const std::string failedText = failedChanged ? _text(failed) : std::string();
    if (!_write(pendingChanged ? &pendingText : nullptr, failedChanged ? &failedText : nullptr,
                QStringLiteral("removeSentEvents，删除已发送事件失败")))
        return false;
    _pending = std::move(pending);
    _failed = std::move(failed);
    return true;
}
