#include "network/ketra_owner/shared_preferences_manager.h"

#include "network/ketra_owner/localization.h"
#include "utils/sp_utils.h"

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

// The write's result is taken into a local before it is tested: GCC 12
// miscompiles a co_await of a task made from temporaries inside an if
// condition once the awaited task suspends, and every write crashed.
QCoro::Task<> writeKey(const char *key, QString text)
{
    const QString name = QString::fromLatin1(key);
    const bool written = co_await SPUtils::setString(name, text);
    if (!written)
        throw std::runtime_error(std::string("the key-value store did not write ") + key);
}

} // namespace

SharedPreferencesManager::SharedPreferencesManager(Localization *localization, OwnerKetra switches)
    : _localization(localization), _switches(switches)
{
}

QCoro::Task<Settings> SharedPreferencesManager::getSettings()
{
    const QString stored = SPUtils::getString(QString::fromLatin1(kSettingsKey));
    if (stored.isEmpty())
        co_return Settings::defaultObject();
    Settings settings = Settings::fromJson(Json::parse(stored.toStdString()));
    _settings = settings;
    if (_localization)
        _localization->updateLocalization(settings.language);
    co_return settings;
}

QCoro::Task<> SharedPreferencesManager::setSettings(Settings settings)
{
    co_await writeKey(kSettingsKey, QString::fromStdString(settings.toJson().dump()));
    _settings = settings;
}

std::vector<ApiResponse> SharedPreferencesManager::_readRecords() const
{
    const QString stored = SPUtils::getString(QString::fromLatin1(kApiResponsesKey));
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
    Json array = Json::array();
    for (const ApiResponse &record : records)
        array.push_back(record.toJson());
    co_await writeKey(kApiResponsesKey,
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
    const auto threshold = static_cast<size_t>(std::max<qint64>(_settings.apiThresholds, 1));
    if (records.size() >= threshold)
        records.resize(threshold - 1);
    records.push_back(std::move(record));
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
