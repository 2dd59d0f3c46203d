#pragma once

// Helpers shared by the library-core tests: a capture of the debug log, and
// scoped replacements of the store and the device identity that put the
// previous ones back.

#include "utils/device_utils.h"
#include "utils/log.h"
#include "utils/preferences_store.h"
#include "utils/sp_utils.h"

#include "support/async_support.h"
#include "support/log_capture.h"
#include "support/scoped_service.h"

#include <QCoroTask>
#include <QStringList>

#include <chrono>
#include <memory>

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

// The store the SPUtils facade uses for the scope.
using ScopedStore = ScopedService<SPStore>;
// The identity the DeviceUtils facade uses for the scope.
using ScopedIdentity = ScopedService<DeviceIdentity>;
