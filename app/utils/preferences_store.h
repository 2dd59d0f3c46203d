#pragma once

// PreferencesStore: the platform key-value preferences store under SPUtils.
// One LMDB environment in a folder of the per-user data folder; the values sit
// in its named database "preferences", each tagged with its type (boolean,
// 64-bit integer, text). Reads are synchronous, from a mirror in memory filled
// at open and updated at once by every write; writes then commit in order on
// the store's own worker thread and complete with the commit's result, so the
// main thread never waits for the disk. A commit that fails is logged and
// gives false; the value stays in memory for the rest of the process.
// waitForCommits() lets the end of the process wait, a bounded time, for the
// commits still under way; a store that ends waits for them.
//
// Record lists keep texts in order under a list name, apart from the values,
// in a second environment ("records" in the same folder). A record is
// appended (or a list replaced) by one commit on the calling thread that skips
// the disk flush: once the call returns, the record survives a killed process
// (a background flush to the disk follows), and the caller never waits for
// the disk.
//
// Others may keep their own named databases in the same environment; clear()
// empties only "preferences".

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>

class QThreadPool;

using PrefValue = std::variant<bool, qint64, QString>;

class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PreferencesStore {
public:
    // Opens the store in `folder` (created with mode 0700 when missing; the
    // files are 0600). Throws StoreError when the store cannot be opened.
    static QCoro::Task<std::shared_ptr<PreferencesStore>> open(QString folder);

    ~PreferencesStore();

    std::optional<PrefValue> value(const QString &key) const;
    QStringList keys() const;

    // Each gives the result of its commit; a failure is logged.
    QCoro::Task<bool> setValue(QString key, PrefValue value);
    QCoro::Task<bool> remove(QString key);
    QCoro::Task<bool> clear();

    // Completes once every write queued so far has been committed.
    QCoro::Task<> flush();

    // Blocks until the commits queued so far are done, at most `limit`; false
    // when some are still under way. For the end of the process only:
    // anywhere else it would hold up the caller's thread.
    bool waitForCommits(std::chrono::milliseconds limit);

    // The records of `list`, oldest first.
    QList<QByteArray> records(const QString &list) const;
    // Each is committed before it returns; false (logged) when the commit
    // failed, and then the list is unchanged.
    bool appendRecord(const QString &list, const QByteArray &record);
    bool replaceRecords(const QString &list, const QList<QByteArray> &records);

    struct Environment;
    struct RecordList {
        quint64 nextSequence = 0;
        QList<QByteArray> records;
    };

private:
    PreferencesStore(std::unique_ptr<QThreadPool> worker, std::shared_ptr<Environment> environment,
                     std::map<QString, PrefValue> values, std::map<QString, RecordList> records);

    void _requestRecordSync();

    // The store's own thread: the opening, the commits and the record lists'
    // flushes, in the order they were asked for.
    std::unique_ptr<QThreadPool> _worker;
    std::shared_ptr<Environment> _environment;
    std::map<QString, PrefValue> _values;
    std::map<QString, RecordList> _records;
};
