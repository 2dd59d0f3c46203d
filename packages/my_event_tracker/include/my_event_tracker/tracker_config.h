#pragma once

// TrackerConfig: the tracker's settings, built once by the application.

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace ketra_owner {
class SharedPreferencesManager;
} // namespace ketra_owner

struct TrackerConfig {
    // The event address; asked before every upload attempt.
    std::function<QString()> urlProvider;
    // Which failure codes are retried.
    std::function<bool(qint64 code)> retryPredicate;
    // Asked after a retryable failure with the address and the code; true
    // means: try again at once.
    std::function<QCoro::Task<bool>(QString url, qint64 code)> retryHook;
    // Events per upload, and the stored count that starts an upload.
    int batchSize = 20;
    // Period of the upload timer.
    std::chrono::milliseconds flushInterval{60000};
    // Retries after the first attempt of a batch.
    int maxRetries = 3;
    QString appVersion;
    qint64 appVersionCode = 0;
    QString appName;
    // Cap of the pending queue (the oldest events are dropped beyond it).
    int maxStoredEvents = 1000;
    // Folder of the tracker's store (created when missing).
    QString storageFolder;
    // The in-house HTTP package's copy of the request inspector's storage,
    // handed to every upload client (none: the uploads record nothing).
    std::shared_ptr<ketra_owner::SharedPreferencesManager> inspector;
};
