#pragma once

// Helpers shared by the library-core tests: a capture of the debug log, and
// scoped replacements of the process-wide store, device identity and start-up
// sequence that put the previous ones back; StartupSequenceTestAccess runs
// the sequence's guarded task on its own.

#include "utils/device_utils.h"
#include "utils/init_utils.h"
#include "utils/log.h"
#include "utils/preferences_store.h"
#include "utils/sp_utils.h"

#include "support/async_support.h"
#include "support/log_capture.h"

#include <QCoroTask>
#include <QStringList>

#include <chrono>
#include <memory>

class StartupSequenceTestAccess {
public:
    static QCoro::Task<bool> runGuardedStartupTask(StartupSequence &sequence, QString name,
                                                   StartupSequence::Operation task, std::chrono::milliseconds limit,
                                                   int retryCount)
    {
        return sequence._runGuardedStartupTask(std::move(name), std::move(task), limit, retryCount);
    }
};

inline SPStore::Opener folderOpener(const QString &folder)
{
    return [folder] { return PreferencesStore::open(folder); };
}

inline SPStore::Opener failingOpener(int *attempts = nullptr)
{
    return [attempts]() -> QCoro::Task<std::shared_ptr<PreferencesStore>> {
        if (attempts != nullptr)
            ++*attempts;
        throw StoreError("store offline");
    };
}

// A store in memory-only mode.
inline std::shared_ptr<SPStore> memoryStore()
{
    auto store = std::make_shared<SPStore>(failingOpener());
    store->setMemoryOnly();
    return store;
}

class ScopedStore {
public:
    explicit ScopedStore(std::shared_ptr<SPStore> store) : _store(store), _previous(SPUtils::use(std::move(store))) {}
    ~ScopedStore() { SPUtils::use(std::move(_previous)); }
    SPStore &operator*() const { return *_store; }
    SPStore *operator->() const { return _store.get(); }

private:
    std::shared_ptr<SPStore> _store;
    std::shared_ptr<SPStore> _previous;
};

class ScopedIdentity {
public:
    explicit ScopedIdentity(std::shared_ptr<DeviceIdentity> identity)
        : _identity(identity), _previous(DeviceUtils::use(std::move(identity)))
    {
    }
    ~ScopedIdentity() { DeviceUtils::use(std::move(_previous)); }
    DeviceIdentity *operator->() const { return _identity.get(); }

private:
    std::shared_ptr<DeviceIdentity> _identity;
    std::shared_ptr<DeviceIdentity> _previous;
};

class ScopedSequence {
public:
    explicit ScopedSequence(std::shared_ptr<StartupSequence> sequence)
        : _sequence(sequence), _previous(InitUtils::use(std::move(sequence)))
    {
    }
    ~ScopedSequence() { InitUtils::use(std::move(_previous)); }
    StartupSequence *operator->() const { return _sequence.get(); }

private:
    std::shared_ptr<StartupSequence> _sequence;
    std::shared_ptr<StartupSequence> _previous;
};
