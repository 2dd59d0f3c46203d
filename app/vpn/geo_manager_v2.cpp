/*
 * Keeps geoip.dat and geosite.dat in a data folder in step with a record list, either the built-in
 * asset list or one the service sends. Every update goes through _updateQueue, and built-in checks
 * also share one run through _builtInCheck. A run reads the installed list from the folder's
 * config file and decides per record whether its file needs writing (_checkGeoVersion). It then
 * copies assets or downloads from the service, and merges the per-type results with the installed
 * records (_merge). The merged list is written back only when at least one file was written.
 */
#include "vpn/geo_manager_v2.h"

#include "core/dependency_registry.h"
#include "core/seams/network_status.h"
#include "extension/string_extension.h"
#include "network/http_client.h"
#include "utils/app_paths.h"
#include "utils/asset_utils.h"
#include "utils/json_reader.h"
#include "utils/log.h"
#include "vpn/geo_file_store.h"
#include "vrel_async/cancel_token.h"
#include "vrel_async/errors.h"
#include "vrel_async/timeout.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <stdexcept>

namespace {

const QString kGeoManagerV2Tag = QStringLiteral("[GeoManagerV2] ");

// A download that may not be made, or that failed on the way.
class GeoDownloadError : public std::runtime_error {
public:
    explicit GeoDownloadError(const QString &text) : std::runtime_error(text.toStdString()) {}
};

// A built-in asset that cannot be read.
class GeoAssetError : public std::runtime_error {
public:
    explicit GeoAssetError(const QString &text) : std::runtime_error(text.toStdString()) {}
};

bool anyNeedsUpdate(const std::vector<GeoInfo> &records)
{
    return std::any_of(records.begin(), records.end(), [](const GeoInfo &r) { return r.needUpdate; });
}

QString filePath(const QString &folder, const GeoInfo &record)
{
    // Only the known types reach here (GeoManagerV2::_knownTypesOnly).
    return folder + QLatin1Char('/') + record.fileName().value_or(QString());
}

// A file's bytes, read on a worker thread; none when it cannot be read.
QCoro::Task<std::optional<QByteArray>> readFile(QString path)
{
    QFuture<std::optional<QByteArray>> job = QtConcurrent::run([path = std::move(path)]() -> std::optional<QByteArray> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    });
    co_return co_await job;
}

// Throws when the asset cannot be read.
QCoro::Task<QByteArray> readAsset(QString assetKey)
{
    // A missing or unreadable asset throws GeoAssetError. copy() reads before its try, so there
    // the exception leaves copy() and the whole run; _getAssetsGeoConfig catches it.
    const QString path = AssetUtils::assetFilePath(assetKey);
    std::optional<QByteArray> bytes = co_await readFile(path);
    if (!bytes)
        throw GeoAssetError(QStringLiteral("无法读取内置资源: ") + assetKey);
    co_return std::move(*bytes);
}

GeoInfo::Json decodeJson(const QByteArray &text)
{
    // A text that does not parse throws GeoConfigError; both config readers catch it and return
    // nullopt.
    std::optional<GeoInfo::Json> value = vrel::json::parse(text);
    if (!value)
        throw GeoConfigError(QStringLiteral("Geo 配置不是有效的 JSON"));
    return std::move(*value);
}

} // namespace

GeoManagerV2::GeoManagerV2() : GeoManagerV2(Options{}) {}

GeoManagerV2::GeoManagerV2(Options options) : _options(std::move(options))
{
    // The default folder is the user data folder, and it is asked for again on each run.
    if (!_options.folder)
        _options.folder = [] { return AppPaths::userDataFolder(); };
}

QString GeoManagerV2::versionsText(const Versions &versions)
{
    return QStringLiteral("Pair(") + numberOrNull(versions.first) + QStringLiteral(", ") +
           numberOrNull(versions.second) + QStringLiteral(")");
}

QString GeoManagerV2::resultsText(const Results &results)
{
    QStringList entries;
    for (auto it = results.cbegin(); it != results.cend(); ++it)
        entries << it.key() + QStringLiteral(": ") + Log::boolText(it.value());
    return QLatin1Char('{') + entries.join(QStringLiteral(", ")) + QLatin1Char('}');
}

QCoro::Task<> GeoManagerV2::checkAndUpdateGeoFilesWithCache()
{
    return checkAndUpdateGeoFilesWithCache(std::nullopt);
}

// A given list skips _builtInCheck and goes straight to the queue. self keeps the object alive
// while the task is suspended.
QCoro::Task<> GeoManagerV2::checkAndUpdateGeoFilesWithCache(std::optional<std::vector<GeoInfo>> list)
{
    auto self = shared_from_this();
    if (list) {
        co_await _enqueueUpdate(std::move(list));
        co_return;
    }
    // Callers that come while a built-in check runs share it; the next call
    // after it has ended starts a new one.
    const std::function<QCoro::Task<>()> start = [self] { return self->_enqueueUpdate(std::nullopt); };
    co_await _builtInCheck.run(start);
}

void GeoManagerV2::updateGeoFiles(const Json &siteDataList)
{
    std::optional<std::vector<GeoInfo>> list;
    try {
        // A record of the wrong shape throws here, and the whole list is dropped with a log line.
        list = GeoInfo::parseGeoConfig(siteDataList);
    } catch (const std::exception &e) {
        Log::e(kGeoManagerV2Tag + QStringLiteral("服务器Geo配置无效: ") + vrel::async::describeError(e));
        return;
    }
    // A value that is not a list gives no update (its error line is written).
    if (!list)
        return;
    // The run is started detached: the caller does not wait, and any exception the run throws is
    // only logged.
    vrel::async::startDetached(checkAndUpdateGeoFilesWithCache(std::move(list)), [](std::exception_ptr e) {
        Log::e(kGeoManagerV2Tag + QStringLiteral("更新Geo文件出错: ") + vrel::async::describeError(e));
    });
}

QCoro::Task<> GeoManagerV2::_enqueueUpdate(List list)
{
    auto self = shared_from_this();
    // mutable lets the captured list be moved into the run once.
    const std::function<QCoro::Task<>()> run = [self, list = std::move(list)]() mutable {
        return self->_checkAndUpdateGeoFiles(std::move(list));
    };
    co_await _updateQueue.run(run);
}

QCoro::Task<> GeoManagerV2::_checkAndUpdateGeoFiles(List list)
{
    auto self = shared_from_this();
    // Throws GeoFileError when the folder cannot be made, which ends the task before any check.
    const QString folder = _getSupportDirectory();
    Log::i(kGeoManagerV2Tag + QStringLiteral("开始geo文件更新检查, 工作目录=") + folder);
    const Outcome outcome = co_await _checkForUpdates(std::move(list), folder);
    // Empty records mean there is nothing to write. Records without ok mean every update failed or
    // there was no network; in that case the config file is left as it was.
    if (outcome.records.empty())
        Log::i(QStringLiteral("[GeoManagerV2] Geo没有文件需要更新"));
    else if (outcome.ok)
        co_await _recordLastVersion(outcome.records, folder);
    else
        Log::e(QStringLiteral("[GeoManagerV2] 更新Geo文件失败！！！"));
}

// After this every record has a file name, so later code that dereferences fileName() finds one.
// An unknown type is logged and dropped.
std::vector<GeoInfo> GeoManagerV2::_knownTypesOnly(std::vector<GeoInfo> records)
{
    std::vector<GeoInfo> known;
    for (GeoInfo &record : records) {
        if (record.fileName())
            known.push_back(std::move(record));
        else
            Log::e(kGeoManagerV2Tag + QStringLiteral("忽略未知的Geo类型: ") + record.type);
    }
    return known;
}

QCoro::Task<GeoManagerV2::Outcome> GeoManagerV2::_checkForUpdates(List list, QString folder)
{
    const List local = co_await _getLocalGeoConfig(folder);
    std::vector<GeoInfo> decided;
    Results results;
    // On the built-in path the asset list is the candidate set; a missing or empty asset list ends
    // the run with an empty outcome.
    if (!list) {
        const List candidates = co_await _getAssetsGeoConfig();
        if (!candidates || candidates->empty()) {
            Log::e(QStringLiteral("[GeoManagerV2] 异常情况：assets内置的geo配置为空，无法更新Geo文件！！！"));
            co_return Outcome{};
        }
        decided = _checkGeoVersion(_knownTypesOnly(*candidates), local, folder);
        // This call may rewrite decided in place, because it takes it by reference.
        results = co_await _copyAssetsGeoFilesToLocal(decided, local, folder);
    } else {
        decided = _checkGeoVersion(_knownTypesOnly(std::move(*list)), local, folder);
        if (!anyNeedsUpdate(decided)) {
            Log::i(QStringLiteral("[GeoManagerV2] 当前没有需要下载更新的文件"));
            co_return Outcome{};
        }
        bool noNetwork = false;
        // Without a registered NetworkStatus the network is assumed present.
        if (NetworkStatus *network = DependencyRegistry::instance().find<NetworkStatus>())
            noNetwork = co_await network->isNoNetwork();
        if (noNetwork) {
            Log::e(QStringLiteral("[GeoManagerV2] 当前没有网络连接，无法更新Geo文件！！！"));
            // The records are non-empty but ok is false, so the caller logs a failure and writes
            // nothing.
            co_return Outcome{false, decided};
        }
        results = co_await _formServerUpdate(decided, folder);
    }
    Log::i(kGeoManagerV2Tag + QStringLiteral("合并前参数: finalResult=") + resultsText(results) +
           QStringLiteral(", finalGeoListSize=") + QString::number(decided.size()));
    // Checked again because the copy step may have re-decided the records.
    if (!anyNeedsUpdate(decided)) {
        Log::i(QStringLiteral("[GeoManagerV2] 合并最终更新结果，无需更新"));
        co_return Outcome{};
    }
    Outcome merged = _merge(decided, results, local);
    Log::i(kGeoManagerV2Tag + QStringLiteral("合并最终更新结果: hasUpdateSuccess=") + Log::boolText(merged.ok) +
           QStringLiteral(", updateGeoListSize=") + QString::number(merged.records.size()));
    co_return merged;
}

// Builds the list to record and whether any file was written. For example, installed [GEOIP v4,
// GEOSITE v3], decided [GEOIP v5 needing update, GEOSITE v3 not], and results {GEOIP: true} give
// [GEOIP v5, GEOSITE v3] with ok. With GEOIP false they give [GEOIP v4, GEOSITE v3] without ok, so
// nothing is written.
GeoManagerV2::Outcome GeoManagerV2::_merge(const std::vector<GeoInfo> &decided, const Results &results,
                                           const List &local)
{
    Outcome merged;
    for (const GeoInfo &record : decided) {
        if (!record.needUpdate) {
            merged.records.push_back(record);
        } else if (results.value(record.upperType(), false)) {
            merged.records.push_back(record);
            merged.ok = true;
        } else if (local) {
            // The fetch failed: the installed file stays, and so does its record.
            auto installed =
                std::find_if(local->begin(), local->end(), [&](const GeoInfo &l) { return l.type == record.type; });
            if (installed != local->end())
                merged.records.push_back(*installed);
        }
    }
    // The installed records of the files this run did not handle stay as well.
    if (local) {
        for (const GeoInfo &installed : *local) {
            // Here the match is by upper-case type, so an installed "geoip" counts as handled by a
            // decided "GEOIP".
            const bool handled = std::any_of(decided.begin(), decided.end(), [&](const GeoInfo &record) {
                return record.upperType() == installed.upperType();
            });
            if (!handled)
                merged.records.push_back(installed);
        }
    }
    return merged;
}

// With no installed list, every candidate needs an update. Otherwise a candidate is matched by
// exact type, and it needs an update when the installed version is lower or its file is missing or
// empty. For example, installed v4 and candidate v5 give an update with the candidate. Installed
// v5, candidate v3 and a present file give no update, and the installed record is kept with its
// own MD5 and URL.
std::vector<GeoInfo> GeoManagerV2::_checkGeoVersion(std::vector<GeoInfo> candidates, const List &local,
                                                    const QString &folder) const
{
    if (!local) {
        for (GeoInfo &candidate : candidates)
            candidate.needUpdate = true;
        Log::i(QStringLiteral("[GeoManagerV2] 本地配置为空，直接全量更新"));
        return candidates;
    }
    std::vector<GeoInfo> decided;
    for (GeoInfo &candidate : candidates) {
        auto found =
            std::find_if(local->begin(), local->end(), [&](const GeoInfo &l) { return l.type == candidate.type; });
        if (found == local->end()) {
            Log::i(kGeoManagerV2Tag + QStringLiteral("【") + candidate.type +
                   QStringLiteral("】未读取到本地配置，直接更新最新版本"));
            candidate.needUpdate = true;
            decided.push_back(candidate);
            continue;
        }
        GeoInfo installed = *found;
        const QFileInfo file(filePath(folder, candidate));
        const bool update = installed.version < candidate.version || !file.exists() || file.size() == 0;
        if (update) {
            candidate.needUpdate = true;
            decided.push_back(candidate);
        } else {
            candidate.needUpdate = false;
            installed.needUpdate = false;
            decided.push_back(installed);
        }
        Log::i(kGeoManagerV2Tag + QStringLiteral("【") + candidate.type + QStringLiteral("】") +
               (update ? QStringLiteral("有更新") : QStringLiteral("无需更新")) + QStringLiteral("：localVer=") +
               QString::number(installed.version) + QStringLiteral(", newVer=") + QString::number(candidate.version));
    }
    return decided;
}

// decided is rewritten in place: it is re-checked against a non-empty installed list, or every
// record is marked for update when that list is missing or empty. Results are keyed by upper-case
// type, and a record that needs no copy counts as done.
QCoro::Task<GeoManagerV2::Results> GeoManagerV2::_copyAssetsGeoFilesToLocal(std::vector<GeoInfo> &decided, List local,
                                                                            QString folder)
{
    auto self = shared_from_this();
    Results results;
    const bool hasLocal = local && !local->empty();
    if (hasLocal) {
        decided = _checkGeoVersion(std::move(decided), local, folder);
    } else {
        for (GeoInfo &record : decided)
            record.needUpdate = true;
    }
    for (const GeoInfo &record : decided) {
        if (!record.needUpdate) {
            results[record.upperType()] = true;
            continue;
        }
        const QString name = *record.fileName();
        // The target path equals filePath(). The store checks the record's MD5, and an empty one
        // means no check.
        results[record.upperType()] =
            co_await copy(kAssetFolder + name, folder + QLatin1Char('/') + name, record.fileMd5);
    }
    if (hasLocal)
        Log::i(QStringLiteral("[GeoManagerV2] 本地检查已完成"));
    else
        Log::i(QStringLiteral("[GeoManagerV2] 本地配置为空，已全量更新"));
    co_return results;
}

// Returns false only when writing fails; a failed asset read throws out of this function.
QCoro::Task<bool> GeoManagerV2::copy(QString assetKey, QString target, QString md5)
{
    const QByteArray bytes = co_await readAsset(assetKey);
    try {
        co_await GeoFileStore::replace(target, bytes, md5);
    } catch (const std::exception &e) {
        Log::e(kGeoManagerV2Tag + QStringLiteral("【") + assetKey + QStringLiteral("】文件复制出错❌！！！。") +
               vrel::async::describeError(e));
        co_return false;
    }
    Log::i(kGeoManagerV2Tag + QStringLiteral("【") + assetKey + QStringLiteral("】文件已复制到本地"));
    co_return true;
}

// Downloads run one after another. An exception ends the loop and is logged, and records that got
// no entry count as failed in _merge.
QCoro::Task<GeoManagerV2::Results> GeoManagerV2::_formServerUpdate(std::vector<GeoInfo> decided, QString folder)
{
    auto self = shared_from_this();
    Results results;
    try {
        for (const GeoInfo &record : decided) {
            if (!record.needUpdate) {
                Log::i(kGeoManagerV2Tag + QStringLiteral("【") + record.type + QStringLiteral("】不需要下载"));
                results[record.upperType()] = true;
                continue;
            }
            const bool done = co_await _downloadFile(record.fileUrl, filePath(folder, record), record.fileMd5);
            results[record.upperType()] = done;
            Log::i(kGeoManagerV2Tag + QStringLiteral("【") + record.type +
                   QStringLiteral("】从服务器下载结束，是否成功=") + Log::boolText(done));
        }
    } catch (const std::exception &e) {
        Log::e(kGeoManagerV2Tag + QStringLiteral("从服务器下载出错: ") + vrel::async::describeError(e));
    }
    co_return results;
}

QCoro::Task<bool> GeoManagerV2::_downloadFile(QString url, QString path, QString md5)
{
    auto self = shared_from_this();
    Log::i(kGeoManagerV2Tag + QStringLiteral("开始下载文件: ") + url);
    vrel::async::CancelToken token;
    try {
        // Only http or https addresses with a host may be fetched; a bad address ends in false
        // through the catch below.
        const QUrl address(url);
        const QString scheme = address.scheme().toLower();
        if (!address.isValid() || address.host().isEmpty() ||
            (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
            throw GeoDownloadError(QStringLiteral("Geo 下载地址不受支持"));
        // Over plain HTTP only the MD5 the service named vouches for the file.
        if (scheme == QLatin1String("http") && !GeoFileStore::isMd5Text(GeoFileStore::normalizedMd5(md5)))
            throw GeoDownloadError(QStringLiteral("Geo 明文下载缺少有效的 MD5"));

        // The same limit serves as each of the client's three limits and as the limit for the
        // whole send.
        const std::chrono::milliseconds limit = _options.downloadLimit;
        auto client = HttpClient::create(HttpLimits{limit, limit, limit});
        HttpRequest request;
        request.method = "GET";
        request.url = address;
        request.cancelToken = token;
        const HttpOutcome outcome = co_await vrel::async::withTimeout(client->send(std::move(request)), limit);
        // The token is cancelled once the send is over, both here and on the failure path below.
        token.cancel(QStringLiteral("Geo 下载已结束"));

        int status = 0;
        const QByteArray *body = nullptr;
        if (const auto *response = std::get_if<HttpResponse>(&outcome)) {
            status = response->statusCode;
            body = &response->rawBody;
        } else {
            // A failure without an HTTP status throws and ends in false. One with a status, for
            // example 404, goes on to the status check with no body.
            const HttpFailure &failure = std::get<HttpFailure>(outcome);
            // An answer with a status outside 200 to 299 is a status, not an error.
            const std::optional<int> failedStatus = failure.httpStatus();
            if (!failedStatus)
                throw GeoDownloadError(failure.toString());
            status = *failedStatus;
        }
        // Only exactly 200 with a body is written; a 204 or a 404 gives false, and the file stays
        // as it was.
        if (status != 200 || body == nullptr) {
            Log::i(kGeoManagerV2Tag + QStringLiteral("文件下载失败，状态码: ") + QString::number(status));
            co_return false;
        }
        // A length or MD5 mismatch throws GeoFileError, which is caught below: the result is false
        // and the old file stays.
        co_await GeoFileStore::replace(path, *body, md5);
        Log::i(kGeoManagerV2Tag + QStringLiteral("文件下载成功并保存到: ") + path);
        co_return true;
    } catch (const std::exception &e) {
        token.cancel(QStringLiteral("Geo 下载已结束"));
        Log::e(kGeoManagerV2Tag + QStringLiteral("文件下载过程中出错: ") + vrel::async::describeError(e));
        co_return false;
    }
}

// The list replaces the config file through the store, so a reader sees either the old list or the
// new one; needUpdate is not written. A failure is only logged, and the next run decides from the
// old list.
QCoro::Task<> GeoManagerV2::_recordLastVersion(std::vector<GeoInfo> records, QString folder)
{
    Json list = Json::array();
    for (const GeoInfo &record : records)
        list.push_back(record.toJson());
    const QString text = vrel::json::dump(list);
    Log::i(kGeoManagerV2Tag + QStringLiteral("记录最新版本: ") + text);
    try {
        co_await GeoFileStore::replace(folder + QLatin1Char('/') + kConfigFile, text.toUtf8());
    } catch (const std::exception &e) {
        Log::i(kGeoManagerV2Tag + QStringLiteral("记录最新版本失败: ") + vrel::async::describeError(e));
    }
}

QCoro::Task<GeoManagerV2::List> GeoManagerV2::_getLocalGeoConfig(QString folder)
{
    const QString path = folder + QLatin1Char('/') + kConfigFile;
    // With no config file the result is nullopt, which makes the next check update every file.
    if (!QFileInfo::exists(path)) {
        Log::i(kGeoManagerV2Tag + QStringLiteral("本地配置不存在: ") + path);
        co_return std::nullopt;
    }
    // An unreadable file, invalid JSON, a value that is not a list, or a record of the wrong shape
    // all end in nullopt.
    try {
        const std::optional<QByteArray> text = co_await readFile(path);
        if (!text)
            throw GeoConfigError(QStringLiteral("无法读取 ") + path);
        Log::i(kGeoManagerV2Tag + QStringLiteral("本地配置存在: geoConfig=") + QString::fromUtf8(*text));
        List records = GeoInfo::parseGeoConfig(decodeJson(*text));
        Log::i(kGeoManagerV2Tag + QStringLiteral("启动解析Geo配置成功，配置数：") +
               (records ? QString::number(records->size()) : QStringLiteral("null")));
        co_return records;
    } catch (const std::exception &e) {
        Log::e(kGeoManagerV2Tag + QStringLiteral("获取本地Geo配置出错: ") + vrel::async::describeError(e));
        co_return std::nullopt;
    }
}

// Any failure gives nullopt, which ends a built-in check with nothing done.
QCoro::Task<GeoManagerV2::List> GeoManagerV2::_getAssetsGeoConfig()
{
    try {
        const QByteArray text = co_await readAsset(kAssetFolder + kConfigFile);
        List records = GeoInfo::parseGeoConfig(decodeJson(text));
        Log::i(kGeoManagerV2Tag + QStringLiteral("从assets目录读取到配置项：") +
               (records ? QString::number(records->size()) : QStringLiteral("null")));
        co_return records;
    } catch (const std::exception &e) {
        Log::e(kGeoManagerV2Tag + QStringLiteral("assets目录下没有geo配置文件！！！. error=") +
               vrel::async::describeError(e));
        co_return std::nullopt;
    }
}

QString GeoManagerV2::_getSupportDirectory() const
{
    // An empty folder text fails the same way as one that cannot be created; callers do not catch
    // the error, so it leaves their task.
    const QString folder = _options.folder();
    if (folder.isEmpty() || !QDir().mkpath(folder))
        throw GeoFileError(QStringLiteral("Geo 目录无法创建: ") + folder);
    return folder;
}

// first is the GEOIP version and second the GEOSITE one, matched case-insensitively, and the first
// record of each type wins. A type absent from the list stays none, and no installed list gives
// nullopt.
QCoro::Task<std::optional<GeoManagerV2::Versions>> GeoManagerV2::getLocalGeoVersion()
{
    auto self = shared_from_this();
    const QString folder = _getSupportDirectory();
    Log::i(kGeoManagerV2Tag + QStringLiteral("开始获取本地geo版本, 工作目录=") + folder);
    const List local = co_await _getLocalGeoConfig(folder);
    if (!local)
        co_return std::nullopt;
    Versions versions{std::nullopt, std::nullopt};
    for (const GeoInfo &record : *local) {
        const QString type = record.upperType();
        if (type == GeoInfo::kGeoIp && !versions.first)
            versions.first = record.version;
        else if (type == GeoInfo::kGeoSite && !versions.second)
            versions.second = record.version;
    }
    co_return versions;
}
