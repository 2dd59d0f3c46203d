#pragma once

// ketra_owner::SharedPreferencesManager: the only reader and writer of the
// request inspector's two keys in the key-value store it is handed
// (KetraStore; in the client the library's store behind SPUtils, so clearing
// that store removes them too):
//  - `api_responses_owner`: the recorded exchanges, one JSON array;
//  - `ketra_settings_owner`: the inspector's settings, one JSON object.
//
// The client has two of them over the same store and keys: the application's
// (its inspector screens and its clients' recorder stage) and the in-house
// HTTP package's (the recorder of every client of the package). Each has its
// own current settings and switches; only the application's switches its
// texts to the language of the settings it reads (`onStoredSettings`).
//
// Reads of an unreadable stored value throw (std::invalid_argument, or the
// JSON library's parse error); a change then writes nothing, so the stored
// text stays as it was. A record with a time whose local year is not 1 to
// 9999 is unreadable: what reads can always be written back. A record or settings that would be written in a form
// the reads refuse (a time outside the years 1 to 9999, a number that is not
// finite) are refused with std::invalid_argument before anything is written.
// A failed write throws std::runtime_error.
//
// Changes of the record array (add, delete) read, change and write the whole
// array; they run one at a time, so overlapping changes lose nothing. Adding a
// record while exactly as many records as the threshold are stored drops the
// oldest; with more stored (after the threshold was lowered) none is dropped.
// Every record passes the maker's `redact` before it is stored.
//
// A settings read that finds stored settings makes them current and runs
// `onStoredSettings` with their language; setSettings never does (a new
// language shows at the next read). Made and owned by the composition root.
// Main thread only.

#include "my_http_client/ketra_owner/api_response.h"
#include "my_http_client/ketra_owner/ketra_store.h"
#include "my_http_client/ketra_owner/owner_ketra.h"
#include "my_http_client/ketra_owner/settings.h"
#include "vrel_async/async_lock.h"

#include <QCoroTask>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace ketra_owner {

class SharedPreferencesManager {
public:
    static constexpr const char *kApiResponsesKey = "api_responses_owner";
    static constexpr const char *kSettingsKey = "ketra_settings_owner";

    using LanguageHook = std::function<void(Language)>;
    using Redaction = std::function<ApiResponse(ApiResponse)>;

    explicit SharedPreferencesManager(std::shared_ptr<KetraStore> store, OwnerKetra switches = {},
                                      LanguageHook onStoredSettings = {}, Redaction redact = {});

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
    void setSwitches(OwnerKetra switches) { _switches = switches; }

private:
    std::vector<ApiResponse> _readRecords() const;
    QCoro::Task<> _writeRecords(const std::vector<ApiResponse> &records);
    QCoro::Task<> _writeKey(const char *key, QString text);
    QCoro::Task<> _deleteWhere(QStringList requestTimeTexts);

    std::shared_ptr<KetraStore> _store;
    OwnerKetra _switches;
    LanguageHook _onStoredSettings;
    Redaction _redact;
    Settings _settings;
    vrel::async::AsyncLock _changes;
};

} // namespace ketra_owner
