/*
 * Implements SPStore, a front over PreferencesStore. init opens the platform store once through
 * the opener, unless memory-only mode is on; in that mode, values and records live in in-memory
 * maps instead. Reads go to the open store first and then to the memory map. Writes await init and
 * then go to whichever backend exists, and getBool and setBool throw SPUtilsNotInitialized while
 * neither backend is ready. Strings can be encrypted with the token key and are stored with a
 * marker prefix. SPUtils finds the instance through the dependency registry and can make the end
 * of the process wait for pending commits.
 */
#include "utils/sp_utils.h"

#include "core/dependency_registry.h"
#include "utils/app_paths.h"
#include "utils/app_settings.h"
#include "utils/encrypt_utils.h"
#include "utils/log.h"

#include <QCoreApplication>

SPUtilsNotInitialized::SPUtilsNotInitialized() : std::logic_error("SPUtils未经初始化，请在 main 中调用 SPUtils.init()")
{
}

SPStore::Opener SPStore::defaultOpener()
{
    // The folder is looked up only when the opener is called, not when it is made.
    return [] { return PreferencesStore::open(AppPaths::preferencesFolder()); };
}

QString SPStore::defaultEncryptionKey()
{
    return AppSettings().tokenKey();
}

SPStore::SPStore(Opener opener, QString encryptionKey)
    : _opener(std::move(opener)), _encryptionKey(std::move(encryptionKey))
{
}

QCoro::Task<> SPStore::init()
{
    // Nothing to do once a store is open or memory-only mode is on.
    if (_memoryOnly || _store)
        co_return;
    std::shared_ptr<PreferencesStore> store = co_await _opening.run(_opener);
    // A late open after the switch to memory-only is dropped.
    if (!_memoryOnly && !_store)
        _store = std::move(store);
}

void SPStore::_checkInitialized() const
{
    // Either backend counts as ready.
    if (!_store && !_memoryOnly)
        throw SPUtilsNotInitialized();
}

template<typename T>
std::optional<T> SPStore::_read(const QString &key) const
{
    // The open store first, then the memory map; a value of another type under
    // the key counts as none.
    if (_store) {
        if (auto value = _store->value(key); value && std::holds_alternative<T>(*value))
            return std::get<T>(*value);
    }
    if (auto it = _memoryCache.find(key); it != _memoryCache.end() && std::holds_alternative<T>(it->second))
        return std::get<T>(it->second);
    return std::nullopt;
}

bool SPStore::getBool(const QString &key, bool defaultValue) const
{
    _checkInitialized();
    return _read<bool>(key).value_or(defaultValue);
}

qint64 SPStore::getInt(const QString &key, qint64 defaultValue) const
{
    // Unlike getBool, there is no readiness check here. Before init, this reads only the memory
    // map and otherwise falls back to the default.
    return _read<qint64>(key).value_or(defaultValue);
}

QString SPStore::getString(const QString &key, bool decrypt) const
{
    // A missing key or a non-string value gives a null QString, which is turned into an empty one.
    QString text = _read<QString>(key).value_or(QString());
    if (text.isNull())
        text = QStringLiteral("");
    const QLatin1String prefix(SPUtils::kEncryptedPrefix);
    // Only text starting with the prefix is decrypted. Any other text, or any text when decrypt is
    // false, is returned as stored.
    if (!decrypt || text.isEmpty() || !text.startsWith(prefix))
        return text;
    // Text that fails to decrypt reads as empty, never as its ciphertext.
    return EncryptUtils::tryDecryptData(text.mid(prefix.size()), _encryptionKey).value_or(QStringLiteral(""));
}

QCoro::Task<bool> SPStore::_write(QString key, PrefValue value)
{
    // Awaiting init opens the store on the first write if init was never called.
    co_await init();
    if (_store)
        co_return co_await _store->setValue(std::move(key), std::move(value));
    // Reached in memory-only mode, or when init left no store.
    _memoryCache.insert_or_assign(std::move(key), std::move(value));
    co_return true;
}

QCoro::Task<bool> SPStore::setBool(const QString &key, bool value)
{
    _checkInitialized();
    return _write(key, PrefValue(value));
}

QCoro::Task<bool> SPStore::setInt(const QString &key, qint64 value)
{
    return _write(key, PrefValue(value));
}

QCoro::Task<bool> SPStore::setString(const QString &key, const QString &value, bool encrypt)
{
    if (!encrypt)
        return _write(key, PrefValue(value));
    // The coroutine lambda takes key and value by value, so the task does not refer to the
    // caller's arguments once they are gone. self is a raw pointer, so the SPStore must outlive
    // the task.
    return [](SPStore *self, QString key, QString value) -> QCoro::Task<bool> {
        co_await self->init();
        auto cipher = EncryptUtils::tryEncryptData(value, self->_encryptionKey);
        // When encryption fails, nothing is written and the task gives false.
        if (!cipher)
            co_return false;
        co_return co_await self->_write(std::move(key), PrefValue(QLatin1String(SPUtils::kEncryptedPrefix) + *cipher));
    }(this, key, value);
}

QCoro::Task<bool> SPStore::_remove(QString key)
{
    co_await init();
    if (_store)
        co_return co_await _store->remove(key);
    // In memory this gives false when the key was absent, whereas the platform store's delete
    // counts that as success.
    co_return _memoryCache.erase(key) > 0;
}

QCoro::Task<bool> SPStore::remove(const QString &key)
{
    return _remove(key);
}

QCoro::Task<bool> SPStore::_clear()
{
    co_await init();
    if (_store)
        co_return co_await _store->clear();
    _memoryCache.clear();
    co_return true;
}

QCoro::Task<bool> SPStore::clear()
{
    return _clear();
}

QStringList SPStore::records(const QString &list) const
{
    // The platform store keeps records as UTF-8 bytes, which are turned back into text here.
    if (_store) {
        QStringList texts;
        for (const QByteArray &record : _store->records(list))
            texts.append(QString::fromUtf8(record));
        return texts;
    }
    auto it = _memoryRecords.find(list);
    return it == _memoryRecords.end() ? QStringList() : it->second;
}

bool SPStore::appendRecord(const QString &list, const QString &record)
{
    if (_store)
        return _store->appendRecord(list, record.toUtf8());
    // With no store and memory-only mode off, a record is refused rather than kept in memory.
    if (!_memoryOnly)
        return false;
    _memoryRecords[list].append(record);
    return true;
}

bool SPStore::replaceRecords(const QString &list, const QStringList &records)
{
    if (_store) {
        QList<QByteArray> bytes;
        bytes.reserve(records.size());
        for (const QString &record : records)
            bytes.append(record.toUtf8());
        return _store->replaceRecords(list, bytes);
    }
    if (!_memoryOnly)
        return false;
    _memoryRecords[list] = records;
    return true;
}

bool SPUtils::commitBeforeQuit(std::chrono::milliseconds limit)
{
    // Connected at most once per process; later calls return true without connecting again.
    static bool installed = false;
    QCoreApplication *app = QCoreApplication::instance();
    // With no application object yet, there is nothing to connect to, so the call gives false.
    if (app == nullptr)
        return false;
    if (installed)
        return true;
    installed = true;
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [limit] {
        // The store is looked up at quit time, so one registered after this call is still found.
        // When no platform store is returned, nothing is waited for.
        const SPStore *store = DependencyRegistry::instance().find<SPStore>();
        const std::shared_ptr<PreferencesStore> platform = store != nullptr ? store->platformStore() : nullptr;
        if (platform && !platform->waitForCommits(limit))
            Log::e(QStringLiteral("[SPUtils] 退出前写入未完成"));
    });
    return true;
}

SPStore &SPUtils::current()
{
    return DependencyRegistry::instance().required<SPStore>();
}
