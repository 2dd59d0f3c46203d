#include "my_http_client/ketra_owner/shared_preferences_manager.h"

#include <algorithm>
#include <stdexcept>

namespace ketra_owner {

namespace {

using Json = nlohmann::ordered_json;

void sortNewestFirst(std::vector<ApiResponse> &records)
{
    std::stable_sort(records.begin(), records.end(),
                     [](const ApiResponse &a, const ApiResponse &b) { return a.requestTime > b.requestTime; });
}

} // namespace

SharedPreferencesManager::SharedPreferencesManager(std::shared_ptr<KetraStore> store, OwnerKetra switches,
                                                   LanguageHook onStoredSettings, Redaction redact)
    : _store(std::move(store)), _switches(switches), _onStoredSettings(std::move(onStoredSettings)),
      _redact(std::move(redact))
{
}

// The write's result is taken into a local before it is tested: GCC 12
// miscompiles a co_await of a task made from temporaries inside an if
// condition once the awaited task suspends, and every write crashed.
QCoro::Task<> SharedPreferencesManager::_writeKey(const char *key, QString text)
{
    const QString name = QString::fromLatin1(key);
    const bool written = co_await _store->setString(name, text);
    if (!written)
        throw std::runtime_error(std::string("the key-value store did not write ") + key);
}

QCoro::Task<Settings> SharedPreferencesManager::getSettings()
{
    const QString stored = _store->getString(QString::fromLatin1(kSettingsKey));
    if (stored.isEmpty())
        co_return Settings::defaultObject();
    Settings settings = Settings::fromJson(Json::parse(stored.toStdString()));
    _settings = settings;
    if (_onStoredSettings)
        _onStoredSettings(settings.language);
    co_return settings;
}

QCoro::Task<> SharedPreferencesManager::setSettings(Settings settings)
{
    // toJson refuses settings that would not read back.
    const QString text = QString::fromStdString(settings.toJson().dump());
    co_await _writeKey(kSettingsKey, text);
    _settings = settings;
}

std::vector<ApiResponse> SharedPreferencesManager::_readRecords() const
{
    const QString stored = _store->getString(QString::fromLatin1(kApiResponsesKey));
    std::vector<ApiResponse> records;
    if (stored.isEmpty())
        return records;
    const Json array = Json::parse(stored.toStdString());
    if (!array.is_array())
        throw std::invalid_argument("the stored records are not a JSON array");
    records.reserve(array.size());
    for (const Json &element : array)
        records.push_back(ApiResponse::fromJson(element));
    sortNewestFirst(records);
    return records;
}

QCoro::Task<> SharedPreferencesManager::_writeRecords(const std::vector<ApiResponse> &records)
{
    // toJson refuses a record that would not read back, before anything is
    // written.
    Json array = Json::array();
    for (const ApiResponse &record : records)
        array.push_back(record.toJson());
    co_await _writeKey(kApiResponsesKey,
                       QString::fromStdString(array.dump(-1, ' ', false, Json::error_handler_t::replace)));
}

QCoro::Task<std::vector<ApiResponse>> SharedPreferencesManager::getAllApiResponses()
{
    co_return _readRecords();
}

QCoro::Task<> SharedPreferencesManager::addApiResponse(ApiResponse record)
{
    auto turn = co_await _changes.lock();
    std::vector<ApiResponse> records = _readRecords();
    // Only a full store drops its oldest record: after the threshold was
    // lowered below the stored count, none is dropped.
    if (static_cast<qint64>(records.size()) == _settings.apiThresholds && !records.empty())
        records.pop_back();
    records.push_back(_redact ? _redact(std::move(record)) : std::move(record));
    co_await _writeRecords(records);
}

QCoro::Task<> SharedPreferencesManager::deleteAnApi(QString requestTimeText)
{
    return _deleteWhere(QStringList{std::move(requestTimeText)});
}

QCoro::Task<> SharedPreferencesManager::deleteSelected(QStringList requestTimeTexts)
{
    return _deleteWhere(std::move(requestTimeTexts));
}

QCoro::Task<> SharedPreferencesManager::_deleteWhere(QStringList requestTimeTexts)
{
    auto turn = co_await _changes.lock();
    std::vector<ApiResponse> records = _readRecords();
    std::erase_if(records,
                  [&](const ApiResponse &record) { return requestTimeTexts.contains(record.requestTimeText()); });
    co_await _writeRecords(records);
}

} // namespace ketra_owner
