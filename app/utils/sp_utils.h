#pragma once

// SPUtils: the library's one way to the local key-value store (booleans,
// 64-bit integers and texts under named keys). Reads are synchronous; writes
// complete asynchronously with a boolean. When the platform store cannot be
// opened at start-up the store works from a map in memory for the rest of the
// process (memory-only mode). The login token is kept encrypted:
// "sp_encrypt_v1:" + base64 of AES-128-CBC under the setting "store.tokenKey".
//
// Record lists (texts kept in order under a list name, see PreferencesStore)
// are written before the call returns, in a way a killed process does not
// lose; memory-only, they live in memory like the values.
//
// Commits still under way when the event loop ends are waited for, a bounded
// time, once commitBeforeQuit() has been called.
//
// SPUtils is a static facade over the registry's SPStore, which the
// composition root owns; SPStore holds the state and the rules, and can be
// created on its own (a test registers its own for its scope).

#include "utils/preferences_store.h"
#include "vrel_async/shared_task.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>

// Thrown by getBool/setBool before the store is open or memory-only.
class SPUtilsNotInitialized : public std::logic_error {
public:
    SPUtilsNotInitialized();
};

class SPStore {
public:
    using Opener = std::function<QCoro::Task<std::shared_ptr<PreferencesStore>>()>;

    // Opens the store in the per-user data folder.
    static Opener defaultOpener();
    // The compiled default of the setting "store.tokenKey".
    static QString defaultEncryptionKey();

    // `encryptionKey` encrypts and decrypts the texts stored encrypted; the
    // composition root hands the one of its settings.
    explicit SPStore(Opener opener = defaultOpener(), QString encryptionKey = defaultEncryptionKey());

    // Nothing when memory-only or already open; else waits for the platform
    // store (a second caller shares the open under way). A failure reaches the
    // caller. An open that completes after memory-only mode was chosen is
    // dropped, so the process never mixes the two.
    QCoro::Task<> init();

    bool isOpen() const { return _store != nullptr; }
    bool isMemoryOnly() const { return _memoryOnly; }
    // Set by the start-up sequence when the store could not be opened.
    void setMemoryOnly() { _memoryOnly = true; }

    bool getBool(const QString &key, bool defaultValue = false) const;
    QCoro::Task<bool> setBool(const QString &key, bool value);
    qint64 getInt(const QString &key, qint64 defaultValue = 0) const;
    QCoro::Task<bool> setInt(const QString &key, qint64 value);
    QString getString(const QString &key, bool decrypt = false) const;
    QCoro::Task<bool> setString(const QString &key, const QString &value, bool encrypt = false);
    QCoro::Task<bool> remove(const QString &key);
    QCoro::Task<bool> clear();

    // Record lists: in the platform store once open, in memory when
    // memory-only; before either nothing is kept (empty, false).
    QStringList records(const QString &list) const;
    bool appendRecord(const QString &list, const QString &record);
    bool replaceRecords(const QString &list, const QStringList &records);

    // The platform store once open (others write their keys into it directly).
    std::shared_ptr<PreferencesStore> platformStore() const { return _store; }

private:
    void _checkInitialized() const;
    template<typename T>
    std::optional<T> _read(const QString &key) const;
    QCoro::Task<bool> _write(QString key, PrefValue value);
    QCoro::Task<bool> _remove(QString key);
    QCoro::Task<bool> _clear();

    Opener _opener;
    QString _encryptionKey;
    std::shared_ptr<PreferencesStore> _store;
    bool _memoryOnly = false;
    std::map<QString, PrefValue> _memoryCache;
    std::map<QString, QStringList> _memoryRecords;
    vrel::async::SharedRun<std::shared_ptr<PreferencesStore>> _opening;
};

class SPUtils {
public:
    static constexpr const char *kEncryptedPrefix = "sp_encrypt_v1:";
    static constexpr std::chrono::milliseconds kQuitCommitLimit{3000};

    static QCoro::Task<> init() { return current().init(); }
    static bool getBool(const QString &key, bool defaultValue = false) { return current().getBool(key, defaultValue); }
    static QCoro::Task<bool> setBool(const QString &key, bool value) { return current().setBool(key, value); }
    static qint64 getInt(const QString &key, qint64 defaultValue = 0) { return current().getInt(key, defaultValue); }
    static QCoro::Task<bool> setInt(const QString &key, qint64 value) { return current().setInt(key, value); }
    static QString getString(const QString &key, bool decrypt = false) { return current().getString(key, decrypt); }
    static QCoro::Task<bool> setString(const QString &key, const QString &value, bool encrypt = false)
    {
        return current().setString(key, value, encrypt);
    }
    static QCoro::Task<bool> remove(const QString &key) { return current().remove(key); }
    static QCoro::Task<bool> clear() { return current().clear(); }
    static QStringList records(const QString &list) { return current().records(list); }
    static bool appendRecord(const QString &list, const QString &record)
    {
        return current().appendRecord(list, record);
    }
    static bool replaceRecords(const QString &list, const QStringList &records)
    {
        return current().replaceRecords(list, records);
    }

    // From then on the end of the event loop (QCoreApplication::aboutToQuit,
    // which every way out of the program passes) waits, at most `limit`, for
    // the commits still under way. Once per process; false without an
    // application object.
    static bool commitBeforeQuit(std::chrono::milliseconds limit = kQuitCommitLimit);

    static bool isMemoryOnly() { return current().isMemoryOnly(); }
    static void setMemoryOnly() { current().setMemoryOnly(); }

    // The registered store.
    static SPStore &current();
};
