#pragma once

// ketra_owner::SharedPreferencesManager: the only reader and writer of the
// request inspector's two keys in the library's key-value store (the store
// behind SPUtils, so clearing it removes them too):
//  - `api_responses_owner`: the recorded exchanges, one JSON array;
//  - `ketra_settings_owner`: the inspector's settings, one JSON object.
//
// Reads of an unreadable stored value throw (std::invalid_argument, or the
// JSON library's parse error); a change then writes nothing, so the stored
// text stays as it was. A failed write throws std::runtime_error.
//
// Changes of the record array (add, delete) read, change and write the whole
// array; they run one at a time, so overlapping changes lose nothing. A
// record added while more records than the threshold are stored (after the
// threshold was lowered) drops the oldest until the array holds the threshold.
//
// It also holds the inspector's current settings (the defaults until stored
// settings are read or written) and its switches. With a Localization, a
// settings read that finds stored settings switches the texts to their
// language; setSettings never does (a new language shows at the next read).
// Made and owned by the composition root. Main thread only.

#include "network/ketra_owner/api_response.h"
#include "network/ketra_owner/owner_ketra.h"
#include "network/ketra_owner/settings.h"
#include "vrel_async/async_lock.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>

#include <vector>

namespace ketra_owner {

class Localization;

class SharedPreferencesManager {
public:
    static constexpr const char *kApiResponsesKey = "api_responses_owner";
    static constexpr const char *kSettingsKey = "ketra_settings_owner";

    explicit SharedPreferencesManager(Localization *localization = nullptr, OwnerKetra switches = {});

    // The stored settings, made current; the defaults when none are stored
    // (the current settings then stay as they are).
    QCoro::Task<Settings> getSettings();
    // Stores `settings` and makes them current once written.
    QCoro::Task<> setSettings(Settings settings);

    // Newest first.
    QCoro::Task<std::vector<ApiResponse>> getAllApiResponses();
    QCoro::Task<> addApiResponse(ApiResponse record);
    // Removes every record whose request-time text is `requestTimeText`.
    QCoro::Task<> deleteAnApi(QString requestTimeText);
    QCoro::Task<> deleteSelected(QStringList requestTimeTexts);

    const Settings &settings() const { return _settings; }
    const OwnerKetra &switches() const { return _switches; }

private:
    std::vector<ApiResponse> _readRecords() const;
    QCoro::Task<> _writeRecords(const std::vector<ApiResponse> &records);
    QCoro::Task<> _deleteWhere(QStringList requestTimeTexts);

    QPointer<Localization> _localization;
    OwnerKetra _switches;
    Settings _settings;
    vrel::async::AsyncLock _changes;
};

} // namespace ketra_owner
