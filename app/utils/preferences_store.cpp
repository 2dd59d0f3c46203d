#include "utils/preferences_store.h"

#include "utils/log.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <lmdb.h>

namespace {

constexpr const char *kDatabaseName = "preferences";
constexpr size_t kMapSize = size_t(64) << 20;

QThreadPool *storeThread()
{
    // One thread: commits happen in the order the writes were made.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool();
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return pool;
}

QString lmdbError(const char *step, int rc)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(step), QString::fromLocal8Bit(mdb_strerror(rc)));
}

QByteArray encode(const PrefValue &value)
{
    if (const bool *b = std::get_if<bool>(&value))
        return *b ? QByteArrayLiteral("b1") : QByteArrayLiteral("b0");
    if (const qint64 *i = std::get_if<qint64>(&value))
        return 'i' + QByteArray::number(*i);
    return 's' + std::get<QString>(value).toUtf8();
}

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
    return MDB_val{static_cast<size_t>(bytes.size()), const_cast<char *>(bytes.constData())};
}

struct OpenResult {
    std::shared_ptr<PreferencesStore::Environment> environment;
    std::map<QString, PrefValue> values;
    QString error;
};

struct WriteResult {
    bool ok = false;
    QString error;
};

} // namespace

struct PreferencesStore::Environment {
    MDB_env *env = nullptr;
    MDB_dbi dbi = 0;
    ~Environment()
    {
        if (env != nullptr)
            mdb_env_close(env);
    }
};

namespace {

OpenResult openBlocking(const QString &folder)
{
    OpenResult result;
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
    mdb_env_set_maxdbs(environment->env, 8);
    mdb_env_set_mapsize(environment->env, kMapSize);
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
            if (auto decoded = decode(value)) {
                QString name = QString::fromUtf8(static_cast<const char *>(key.mv_data),
                                                 static_cast<qsizetype>(key.mv_size));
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
        if (rc == MDB_NOTFOUND)
            rc = MDB_SUCCESS;
        break;
    case WriteKind::Drop:
        rc = mdb_drop(txn, environment->dbi, 0);
        break;
    }
    if (rc != MDB_SUCCESS) {
        mdb_txn_abort(txn);
        return {false, lmdbError("write", rc)};
    }
    rc = mdb_txn_commit(txn);
    if (rc != MDB_SUCCESS)
        return {false, lmdbError("mdb_txn_commit", rc)};
    return {true, {}};
}

// The job is created outside any coroutine: the closure then owns plain copies.
QFuture<WriteResult> startWrite(std::shared_ptr<PreferencesStore::Environment> environment, WriteKind kind,
                                QByteArray key, QByteArray value)
{
    return QtConcurrent::run(storeThread(), [environment = std::move(environment), kind, key = std::move(key),
                                             value = std::move(value)] {
        return writeBlocking(environment, kind, key, value);
    });
}

QCoro::Task<bool> commit(QFuture<WriteResult> job)
{
    WriteResult result = co_await job;
    if (!result.ok)
        Log::e(QStringLiteral("[SPUtils] 写入失败: ") + result.error);
    co_return result.ok;
}

QFuture<OpenResult> startOpen(const QString &folder)
{
    return QtConcurrent::run(storeThread(), [folder] { return openBlocking(folder); });
}

} // namespace

QCoro::Task<std::shared_ptr<PreferencesStore>> PreferencesStore::open(QString folder)
{
    OpenResult result = co_await startOpen(folder);
    if (!result.environment)
        throw StoreError(result.error.toStdString());
    co_return std::shared_ptr<PreferencesStore>(
        new PreferencesStore(std::move(result.environment), std::move(result.values)));
}

PreferencesStore::PreferencesStore(std::shared_ptr<Environment> environment, std::map<QString, PrefValue> values)
    : _environment(std::move(environment)), _values(std::move(values))
{
}

PreferencesStore::~PreferencesStore() = default;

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
    _values.insert_or_assign(key, std::move(value));
    return commit(startWrite(_environment, WriteKind::Put, key.toUtf8(), encoded));
}

QCoro::Task<bool> PreferencesStore::remove(QString key)
{
    _values.erase(key);
    return commit(startWrite(_environment, WriteKind::Delete, key.toUtf8(), {}));
}

QCoro::Task<bool> PreferencesStore::clear()
{
    _values.clear();
    return commit(startWrite(_environment, WriteKind::Drop, {}, {}));
}

namespace {

QCoro::Task<> awaitJob(QFuture<void> job)
{
    co_await job;
}

} // namespace

QCoro::Task<> PreferencesStore::flush()
{
    return awaitJob(QtConcurrent::run(storeThread(), [] {}));
}
