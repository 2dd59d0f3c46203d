#pragma once

// GeoManagerV2: keeps the proxy core's rule databases (geoip.dat,
// geosite.dat) present and current in the per-user data folder, and records
// what it installed in geo_config.json there.
//
// A run is either the built-in check (copies the library's built-in files,
// assets/geo/, where the installed ones are older, missing or empty) or the
// server update of a list (downloads from the list's addresses where the
// installed files are older, missing or empty). Runs go one at a time, in
// the order they were asked for; a failed run does not stop the next. Built-in
// checks asked for while one is under way share it.
//
// What a run decides, per record of its list (only GEOIP and GEOSITE: a
// record of another type is left out with an error line, so a server's type
// never names a file):
//  - no installed record of the type, a lower installed version, or a
//    missing or empty installed file: fetch it (copy or download);
//  - otherwise the installed record stays.
// After the fetches, geo_config.json is written when at least one file was
// put in place: the fetched records that succeeded, the installed records of
// the others (a failed fetch leaves the file as it was), and the installed
// records of types the run's list did not name, so that a list lacking a type
// never makes the next built-in check copy an older file over a downloaded
// one.
//
// Downloads: a GET of the record's address (https, or http with an MD5 to
// check; any other address is refused), status 200 only, 30 s for the whole
// answer, the body written through GeoFileStore with the record's MD5. A
// failed download leaves the installed file in place.
//
// Implements the GeoFiles seam. Made with std::make_shared: a run keeps its
// manager alive until it ends. Main thread.

#include "core/pair.h"
#include "core/seams/boost.h"
#include "vpn/geo_info.h"
#include "vrel_async/serial_queue.h"
#include "vrel_async/shared_task.h"

#include <QCoroTask>
#include <QMap>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class GeoManagerV2 final : public GeoFiles, public std::enable_shared_from_this<GeoManagerV2> {
public:
    using Json = nlohmann::ordered_json;
    // The installed GEOIP and GEOSITE versions.
    using Versions = Pair<std::optional<qint64>, std::optional<qint64>>;
    using Results = QMap<QString, bool>;

    static constexpr std::chrono::milliseconds kDownloadLimit{30000};
    static inline const QString kConfigFile = QStringLiteral("geo_config.json");
    static inline const QString kAssetFolder = QStringLiteral("assets/geo/");

    struct Options {
        // The folder of the rule files; the per-user data folder when unset.
        std::function<QString()> folder;
        std::chrono::milliseconds downloadLimit = kDownloadLimit;
    };

    GeoManagerV2();
    explicit GeoManagerV2(Options options);

    // The built-in check (no list) or the server update of `list`; completes
    // when that run has ended, or fails with its error.
    QCoro::Task<> checkAndUpdateGeoFilesWithCache(std::optional<std::vector<GeoInfo>> list);

    // GeoFiles
    QCoro::Task<> checkAndUpdateGeoFilesWithCache() override;
    void updateGeoFiles(const Json &siteDataList) override;

    // The installed versions; none without a readable geo_config.json. Reads
    // outside the queue of runs.
    QCoro::Task<std::optional<Versions>> getLocalGeoVersion();

    // Copies the built-in asset `assetKey` to `target` with the MD5 check of
    // `md5`; false (after an error line) when the write or its check fails.
    // Throws when the asset cannot be read.
    QCoro::Task<bool> copy(QString assetKey, QString target, QString md5);

    // "Pair(<GEOIP version>, <GEOSITE version>)", "null" for an absent one.
    static QString versionsText(const Versions &versions);
    // The results map as the log lines show it: "{GEOIP: true, GEOSITE: false}".
    static QString resultsText(const Results &results);

private:
    struct Outcome {
        bool ok = false;
        std::vector<GeoInfo> records;
    };
    using List = std::optional<std::vector<GeoInfo>>;

    QCoro::Task<> _enqueueUpdate(List list);
    QCoro::Task<> _checkAndUpdateGeoFiles(List list);
    QCoro::Task<Outcome> _checkForUpdates(List list, QString folder);
    std::vector<GeoInfo> _checkGeoVersion(std::vector<GeoInfo> candidates, const List &local,
                                          const QString &folder) const;
    QCoro::Task<Results> _copyAssetsGeoFilesToLocal(std::vector<GeoInfo> &decided, List local, QString folder);
    QCoro::Task<Results> _formServerUpdate(std::vector<GeoInfo> decided, QString folder);
    QCoro::Task<bool> _downloadFile(QString url, QString path, QString md5);
    QCoro::Task<> _recordLastVersion(std::vector<GeoInfo> records, QString folder);
    QCoro::Task<List> _getLocalGeoConfig(QString folder);
    QCoro::Task<List> _getAssetsGeoConfig();
    QString _getSupportDirectory() const;

    static std::vector<GeoInfo> _knownTypesOnly(std::vector<GeoInfo> records);
    static Outcome _merge(const std::vector<GeoInfo> &decided, const Results &results, const List &local);

    Options _options;
    vrel::async::SerialQueue _updateQueue;
    vrel::async::SharedRun<void> _builtInCheck;
};
