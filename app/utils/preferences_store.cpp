/*
 * Implements PreferencesStore on LMDB. open runs on a one-thread worker pool, opens the
 * preferences environment and the separate records environment, and reads both into maps that
 * become the in-memory mirror. Value writes update the mirror at once and queue a Put, Delete or
 * Drop transaction on that same worker; commit awaits the result and logs failures. Record writes
 * instead commit synchronously on the caller's thread into the no-sync records environment, then
 * queue at most one background mdb_env_sync. Every queued job holds the Environment through a
 * shared pointer, so the environment stays alive until that job has run.
 */
#include "utils/preferences_store.h"

#include "utils/log.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <lmdb.h>

#include <atomic>

namespace {

constexpr const char *kDatabaseName = "preferences";
constexpr const char *kRecordsFolder = "records";
constexpr const char *kRecordsDatabaseName = "records";
// 64 MiB map size for each of the two environments; LMDB refuses a write that would grow the data
// past it with MDB_MAP_FULL.
constexpr size_t kMapSize = size_t(64) << 20;

// A store's worker. One thread: commits happen in the order the writes were
// made.
std::unique_ptr<QThreadPool> makeWorker()
{
    auto worker = std::make_unique<QThreadPool>();
    worker->setMaxThreadCount(1);
    // A negative expiry timeout keeps the single thread alive instead of letting it exit when
    // idle.
    worker->setExpiryTimeout(-1);
    return worker;
}

QString lmdbError(const char *step, int rc)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(step), QString::fromLocal8Bit(mdb_strerror(rc)));
}

// One tag byte, then the payload: true is "b1", 42 is "i42", and the text "hi" is "shi" in UTF-8.
QByteArray encode(const PrefValue &value)
{
    if (const bool *b = std::get_if<bool>(&value))
        return *b ? QByteArrayLiteral("b1") : QByteArrayLiteral("b0");
    if (const qint64 *i = std::get_if<qint64>(&value))
        return 'i' + QByteArray::number(*i);
    return 's' + std::get<QString>(value).toUtf8();
}

// Empty bytes, an unknown tag or an integer payload that does not parse give nullopt. Any boolean
// payload other than "1" reads as false.
std::optional<PrefValue> decode(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    QByteArray payload = bytes.mid(1);
    switch (bytes.at(0)) {
    case 'b':
        return PrefValue(payload == "1");
    case 'i': {
        bool ok = false;
        qint64 v = payload.toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        return PrefValue(v);
    }
    case 's':
        return PrefValue(QString::fromUtf8(payload));
    default:
        return std::nullopt;
    }
}

MDB_val asVal(const QByteArray &bytes)
{
    // The MDB_val points into the QByteArray without copying, so the array must outlive the LMDB
    // call that uses it.
    return MDB_val{static_cast<size_t>(bytes.size()), const_cast<char *>(bytes.constData())};
}

QByteArray bytesOf(const MDB_val &val)
{
    return QByteArray(static_cast<const char *>(val.mv_data), static_cast<qsizetype>(val.mv_size));
}

// A record's key: the list name, a zero byte, and the record's sequence number
// (8 bytes, big-endian, so that the keys of a list sort in their order).
QByteArray recordPrefix(const QString &list)
{
    // The zero byte ends the name, and isListName refuses names that contain one, so no list's
    // prefix is the start of another list's keys.
    return list.toUtf8() + '\0';
}

QByteArray recordKey(const QString &list, quint64 sequence)
{
    QByteArray key = recordPrefix(list);
    // Sequence 258 gives the bytes 00 00 00 00 00 00 01 02 after the prefix.
    for (int shift = 56; shift >= 0; shift -= 8)
        key.append(static_cast<char>((sequence >> shift) & 0xff));
    return key;
}

bool isListName(const QString &list)
{
    return !list.isEmpty() && !list.contains(QChar(0));
}

// What the worker hands back from opening. A null environment means failure, and error says why.
struct OpenResult {
    std::shared_ptr<PreferencesStore::Environment> environment;
    std::map<QString, PrefValue> values;
    std::map<QString, PreferencesStore::RecordList> records;
    QString error;
};

struct WriteResult {
    bool ok = false;
    QString error;
};

} // namespace

// Shared by the store and by every job queued on the worker. The destructor closes both
// environments once the last owner lets go.
struct PreferencesStore::Environment {
    MDB_env *env = nullptr;
    MDB_dbi dbi = 0;
    // The record lists: commits without a disk flush, flushed in the background.
    MDB_env *records = nullptr;
    MDB_dbi recordsDbi = 0;
    // True from the moment a record flush is queued until that flush starts running.
    std::atomic<bool> recordSyncQueued{false};

    ~Environment()
    {
        if (env != nullptr)
            mdb_env_close(env);
        if (records != nullptr)
            mdb_env_close(records);
    }
};

namespace {

// Opens the record lists' environment and reads every list; false (with the
// error in `result`) when it cannot be used.
bool openRecords(PreferencesStore::Environment &environment, const QString &folder, OpenResult &result)
{
    if (!QDir().mkpath(folder)) {
        result.error = QStringLiteral("cannot create %1").arg(folder);
        return false;
    }
    // Owner-only access on the folder, matching the 0600 mode given to the files.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    int rc = mdb_env_create(&environment.records);
    if (rc != MDB_SUCCESS) {
        // Reset so that ~Environment never passes a handle that was not created to mdb_env_close.
        environment.records = nullptr;
        result.error = lmdbError("mdb_env_create", rc);
        return false;
    }
    mdb_env_set_maxdbs(environment.records, 1);
    mdb_env_set_mapsize(environment.records, kMapSize);
    // With MDB_NOSYNC, commits reach the operating system but are not flushed to disk, which keeps
    // appendRecord's commit on the calling thread short. MDB_NOTLS ties reader slots to
    // transactions rather than threads.
    rc = mdb_env_open(environment.records, QFile::encodeName(folder).constData(), MDB_NOSYNC | MDB_NOTLS, 0600);
    if (rc != MDB_SUCCESS) {
        result.error = lmdbError("mdb_env_open", rc);
        return false;
    }
    // Readers left behind by a killed process.
    int dead = 0;
    mdb_reader_check(environment.records, &dead);

    MDB_txn *txn = nullptr;
    // A write transaction, because mdb_dbi_open with MDB_CREATE may have to create the database.
    rc = mdb_txn_begin(environment.records, nullptr, 0, &txn);
    if (rc != MDB_SUCCESS) {
        result.error = lmdbError("mdb_txn_begin", rc);
        return false;
    }
    rc = mdb_dbi_open(txn, kRecordsDatabaseName, MDB_CREATE, &environment.recordsDbi);
    if (rc != MDB_SUCCESS) {
        mdb_txn_abort(txn);
        result.error = lmdbError("mdb_dbi_open", rc);
        return false;
    }
    MDB_cursor *cursor = nullptr;
    rc = mdb_cursor_open(txn, environment.recordsDbi, &cursor);
    if (rc == MDB_SUCCESS) {
        MDB_val key;
        MDB_val data;
        for (rc = mdb_cursor_get(cursor, &key, &data, MDB_FIRST); rc == MDB_SUCCESS;
             rc = mdb_cursor_get(cursor, &key, &data, MDB_NEXT)) {
            const QByteArray name = bytesOf(key);
            const qsizetype cut = name.indexOf('\0');
            // Keys with no zero byte, or without exactly eight bytes after it, are not records and
            // are skipped.
            if (cut < 0 || name.size() - cut - 1 != 8)
                continue;
            quint64 sequence = 0;
            for (qsizetype i = cut + 1; i < name.size(); ++i)
                sequence = (sequence << 8) | static_cast<quint8>(name.at(i));
            PreferencesStore::RecordList &list = result.records[QString::fromUtf8(name.left(cut))];
            list.records.append(bytesOf(data));
            // LMDB returns keys in byte order, and big-endian sequences keep each list in append
            // order. The last key of a list therefore sets nextSequence one past it.
            list.nextSequence = sequence + 1;
        }
        mdb_cursor_close(cursor);
    }
    // Committing rather than aborting keeps the database handle opened here valid for later
    // transactions.
    rc = mdb_txn_commit(txn);
    if (rc != MDB_SUCCESS) {
        result.error = lmdbError("mdb_txn_commit", rc);
        return false;
    }
    return true;
}

OpenResult openBlocking(const QString &folder)
{
    OpenResult result;
    // An empty folder is refused before anything is created.
    if (folder.isEmpty()) {
        result.error = QStringLiteral("no data folder");
        return result;
    }
    if (!QDir().mkpath(folder)) {
        result.error = QStringLiteral("cannot create %1").arg(folder);
        return result;
    }
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    auto environment = std::make_shared<PreferencesStore::Environment>();
    int rc = mdb_env_create(&environment->env);
    if (rc != MDB_SUCCESS) {
        environment->env = nullptr;
        result.error = lmdbError("mdb_env_create", rc);
        return result;
    }
    // Room for up to eight named databases in this environment, beyond "preferences" itself.
    mdb_env_set_maxdbs(environment->env, 8);
    mdb_env_set_mapsize(environment->env, kMapSize);
    // Without MDB_NOSYNC, each value commit is flushed to disk before it reports success.
    rc = mdb_env_open(environment->env, QFile::encodeName(folder).constData(), MDB_NOTLS, 0600);
    if (rc != MDB_SUCCESS) {
        result.error = lmdbError("mdb_env_open", rc);
        return result;
    }

    MDB_txn *txn = nullptr;
    rc = mdb_txn_begin(environment->env, nullptr, 0, &txn);
    if (rc != MDB_SUCCESS) {
        result.error = lmdbError("mdb_txn_begin", rc);
        return result;
    }
    rc = mdb_dbi_open(txn, kDatabaseName, MDB_CREATE, &environment->dbi);
    if (rc != MDB_SUCCESS) {
        mdb_txn_abort(txn);
        result.error = lmdbError("mdb_dbi_open", rc);
        return result;
    }
    MDB_cursor *cursor = nullptr;
    rc = mdb_cursor_open(txn, environment->dbi, &cursor);
    if (rc == MDB_SUCCESS) {
        MDB_val key;
        MDB_val data;
        for (rc = mdb_cursor_get(cursor, &key, &data, MDB_FIRST); rc == MDB_SUCCESS;
             rc = mdb_cursor_get(cursor, &key, &data, MDB_NEXT)) {
            QByteArray value(static_cast<const char *>(data.mv_data), static_cast<qsizetype>(data.mv_size));
            // Entries that do not decode are left out of the mirror rather than failing the open.
            if (auto decoded = decode(value)) {
                QString name =
                    QString::fromUtf8(static_cast<const char *>(key.mv_data), static_cast<qsizetype>(key.mv_size));
                result.values.emplace(name, *decoded);
            }
        }
        mdb_cursor_close(cursor);
    }
    rc = mdb_txn_commit(txn);
    if (rc != MDB_SUCCESS) {
        result.error = lmdbError("mdb_txn_commit", rc);
        return result;
    }
    // The records environment lives in a subfolder. A failure there fails the whole open, and the
    // local environment is closed when it goes out of scope.
    if (!openRecords(*environment, QDir(folder).filePath(QLatin1String(kRecordsFolder)), result))
        return result;
    result.environment = std::move(environment);
    return result;
}

enum class WriteKind { Put, Delete, Drop };

WriteResult writeBlocking(const std::shared_ptr<PreferencesStore::Environment> &environment, WriteKind kind,
                          const QByteArray &key, const QByteArray &value)
{
    MDB_txn *txn = nullptr;
    int rc = mdb_txn_begin(environment->env, nullptr, 0, &txn);
    if (rc != MDB_SUCCESS)
        return {false, lmdbError("mdb_txn_begin", rc)};
    MDB_val k = asVal(key);
    MDB_val v = asVal(value);
    switch (kind) {
    case WriteKind::Put:
        rc = mdb_put(txn, environment->dbi, &k, &v, 0);
        break;
    case WriteKind::Delete:
        rc = mdb_del(txn, environment->dbi, &k, nullptr);
        // Removing a key that was never stored counts as success.
        if (rc == MDB_NOTFOUND)
            rc = MDB_SUCCESS;
        break;
    case WriteKind::Drop:
        // Flag 0 empties the database but keeps its handle open; 1 would delete the database
        // itself.
        rc = mdb_drop(txn, environment->dbi, 0);
        break;
    }
    if (rc != MDB_SUCCESS) {
        mdb_txn_abort(txn);
        return {false, lmdbError("write", rc)};
    }
    rc = mdb_txn_commit(txn);
    // A failed commit needs no abort, because LMDB frees the transaction either way.
    if (rc != MDB_SUCCESS)
        return {false, lmdbError("mdb_txn_commit", rc)};
    return {true, {}};
}

// The job is created outside any coroutine: the closure then owns plain copies.
QFuture<WriteResult> startWrite(QThreadPool *worker, std::shared_ptr<PreferencesStore::Environment> environment,
                                WriteKind kind, QByteArray key, QByteArray value)
{
    // The closure holds its own shared pointer, so the environment stays alive until the job has
    // run.
    return QtConcurrent::run(worker,
                             [environment = std::move(environment), kind, key = std::move(key),
                              value = std::move(value)] { return writeBlocking(environment, kind, key, value); });
}

QCoro::Task<bool> commit(QFuture<WriteResult> job)
{
    // Suspends the awaiting coroutine until the worker finishes, without blocking the thread.
    WriteResult result = co_await job;
    if (!result.ok)
        Log::e(QStringLiteral("[SPUtils] 写入失败: ") + result.error);
    co_return result.ok;
}

QFuture<OpenResult> startOpen(QThreadPool *worker, const QString &folder)
{
    return QtConcurrent::run(worker, [folder] { return openBlocking(folder); });
}

} // namespace

QCoro::Task<std::shared_ptr<PreferencesStore>> PreferencesStore::open(QString folder)
{
    std::unique_ptr<QThreadPool> worker = makeWorker();
    // The worker is made before opening, so the same single thread later runs every commit.
    OpenResult result = co_await startOpen(worker.get(), folder);
    // On failure the worker is destroyed here, and open throws with the text from
    // OpenResult.error.
    if (!result.environment)
        throw StoreError(result.error.toStdString());
    // Plain new instead of make_shared, because the constructor is private.
    co_return std::shared_ptr<PreferencesStore>(new PreferencesStore(
        std::move(worker), std::move(result.environment), std::move(result.values), std::move(result.records)));
}

PreferencesStore::PreferencesStore(std::unique_ptr<QThreadPool> worker, std::shared_ptr<Environment> environment,
                                   std::map<QString, PrefValue> values, std::map<QString, RecordList> records)
    : _worker(std::move(worker)), _environment(std::move(environment)), _values(std::move(values)),
      _records(std::move(records))
{
}

PreferencesStore::~PreferencesStore()
{
    // The commits still under way reach the disk first.
    _worker->waitForDone();
}

std::optional<PrefValue> PreferencesStore::value(const QString &key) const
{
    auto it = _values.find(key);
    if (it == _values.end())
        return std::nullopt;
    return it->second;
}

QStringList PreferencesStore::keys() const
{
    QStringList names;
    for (const auto &[name, value] : _values)
        names.append(name);
    return names;
}

QCoro::Task<bool> PreferencesStore::setValue(QString key, PrefValue value)
{
    QByteArray encoded = encode(value);
    // The mirror changes before the write is queued, so value() sees the new value at once, even
    // if the commit later fails.
    _values.insert_or_assign(key, std::move(value));
    // setValue is not a coroutine, so startWrite queues the job during the call itself, before
    // anyone awaits the task. Writes therefore reach the worker in the order they are called.
    return commit(startWrite(_worker.get(), _environment, WriteKind::Put, key.toUtf8(), encoded));
}

QCoro::Task<bool> PreferencesStore::remove(QString key)
{
    // Removed from the mirror at once, with the delete queued behind any earlier writes.
    _values.erase(key);
    return commit(startWrite(_worker.get(), _environment, WriteKind::Delete, key.toUtf8(), {}));
}

QCoro::Task<bool> PreferencesStore::clear()
{
    _values.clear();
    // Key and value are empty because Drop uses neither.
    return commit(startWrite(_worker.get(), _environment, WriteKind::Drop, {}, {}));
}

namespace {

QCoro::Task<> awaitJob(QFuture<void> job)
{
    co_await job;
}

} // namespace

QCoro::Task<> PreferencesStore::flush()
{
    // An empty job: the single worker reaches it only after every job queued before it.
    return awaitJob(QtConcurrent::run(_worker.get(), [] {}));
}

bool PreferencesStore::waitForCommits(std::chrono::milliseconds limit)
{
    // One thread runs the jobs in the order they were queued: once this one
    // has run, so has every job before it.
    auto done = std::make_shared<QSemaphore>(0);
    // The semaphore is shared, so a job that runs after the wait has timed out still has something
    // valid to release.
    _worker->start([done] { done->release(); });
    return done->tryAcquire(1, static_cast<int>(limit.count()));
}

QList<QByteArray> PreferencesStore::records(const QString &list) const
{
    auto it = _records.find(list);
    // An unknown list gives an empty list, not an error.
    return it == _records.end() ? QList<QByteArray>() : it->second.records;
}

namespace {

// Runs `change` in one write transaction of the record lists and commits it.
template<typename Change>
bool commitRecords(PreferencesStore::Environment &environment, const QString &list, Change change)
{
    QString error;
    MDB_txn *txn = nullptr;
    int rc = mdb_txn_begin(environment.records, nullptr, 0, &txn);
    if (rc != MDB_SUCCESS) {
        error = lmdbError("mdb_txn_begin", rc);
    } else {
        rc = change(txn);
        if (rc != MDB_SUCCESS) {
            mdb_txn_abort(txn);
            error = lmdbError("write", rc);
        } else if ((rc = mdb_txn_commit(txn)) != MDB_SUCCESS) {
            error = lmdbError("mdb_txn_commit", rc);
        }
    }
    if (error.isEmpty())
        return true;
    // The log names the list as well as the failing LMDB step.
    Log::e(QStringLiteral("[SPUtils] 写入失败: ") + list + QStringLiteral(": ") + error);
    return false;
}

} // namespace

bool PreferencesStore::appendRecord(const QString &list, const QByteArray &record)
{
    // Empty names and names containing a zero byte are refused without logging.
    if (!isListName(list))
        return false;
    // operator[] gives a new list an empty entry with nextSequence 0, so its first record gets
    // sequence 0.
    RecordList &stored = _records[list];
    const QByteArray key = recordKey(list, stored.nextSequence);
    Environment &environment = *_environment;
    const bool committed = commitRecords(environment, list, [&](MDB_txn *txn) {
        MDB_val k = asVal(key);
        MDB_val v = asVal(record);
        return mdb_put(txn, environment.recordsDbi, &k, &v, 0);
    });
    if (!committed)
        return false;
    // Memory changes only after the commit, so a failed append leaves the list as it was.
    stored.records.append(record);
    ++stored.nextSequence;
    _requestRecordSync();
    return true;
}

bool PreferencesStore::replaceRecords(const QString &list, const QList<QByteArray> &records)
{
    if (!isListName(list))
        return false;
    const QByteArray prefix = recordPrefix(list);
    Environment &environment = *_environment;
    const bool committed = commitRecords(environment, list, [&](MDB_txn *txn) {
        // The list's keys first, then their removal: a cursor is not moved
        // over keys it deletes.
        QList<QByteArray> old;
        MDB_cursor *cursor = nullptr;
        int rc = mdb_cursor_open(txn, environment.recordsDbi, &cursor);
        if (rc != MDB_SUCCESS)
            return rc;
        MDB_val key = asVal(prefix);
        MDB_val data;
        // MDB_SET_RANGE starts at the first key not below the prefix. The loop stops at the first
        // key outside the list.
        for (rc = mdb_cursor_get(cursor, &key, &data, MDB_SET_RANGE); rc == MDB_SUCCESS;
             rc = mdb_cursor_get(cursor, &key, &data, MDB_NEXT)) {
            QByteArray name = bytesOf(key);
            if (!name.startsWith(prefix))
                break;
            old.append(std::move(name));
        }
        mdb_cursor_close(cursor);
        // MDB_NOTFOUND only means the end of the database was reached.
        if (rc != MDB_SUCCESS && rc != MDB_NOTFOUND)
            return rc;
        for (const QByteArray &name : old) {
            MDB_val k = asVal(name);
            if ((rc = mdb_del(txn, environment.recordsDbi, &k, nullptr)) != MDB_SUCCESS)
                return rc;
        }
        for (qsizetype i = 0; i < records.size(); ++i) {
            // The new records are numbered again from 0, so nextSequence becomes their count.
            const QByteArray name = recordKey(list, static_cast<quint64>(i));
            MDB_val k = asVal(name);
            MDB_val v = asVal(records[i]);
            if ((rc = mdb_put(txn, environment.recordsDbi, &k, &v, 0)) != MDB_SUCCESS)
                return rc;
        }
        return MDB_SUCCESS;
    });
    if (!committed)
        return false;
    RecordList &stored = _records[list];
    stored.records = records;
    stored.nextSequence = static_cast<quint64>(records.size());
    _requestRecordSync();
    return true;
}

void PreferencesStore::_requestRecordSync()
{
    // One queued flush is enough: it covers every commit made before it runs.
    if (_environment->recordSyncQueued.exchange(true))
        return;
    std::shared_ptr<Environment> environment = _environment;
    _worker->start([environment] {
        // Cleared before syncing, so a commit made during the sync queues another flush that
        // covers it.
        environment->recordSyncQueued = false;
        // Force 1 flushes to disk even though the environment was opened with MDB_NOSYNC.
        mdb_env_sync(environment->records, 1);
    });
}
