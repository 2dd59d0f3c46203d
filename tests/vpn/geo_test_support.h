#pragma once

// The geo rule file tests: a folder of their own for the rule files, built-in
// assets of their own (small texts with their MD5s), a file server on
// loopback (HTTPS trusted in this process, or plain HTTP), a manual clock, a
// store in memory with the log switch on, the captured log, and a network
// check that says whether there is a network. Everything is put back at the
// end.

#include "core/dependency_registry.h"
#include "fakes/fake_https_server.h"
#include "network/api_test_support.h"
#include "support/switchable_network.h"
#include "utils/asset_utils.h"
#include "vpn/geo_file_store.h"
#include "vpn/geo_manager_v2.h"
#include "vrel_async/clock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

inline QString md5Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

inline GeoInfo record(const QString &type, qint64 version, const QString &md5 = {}, const QString &url = {})
{
    return GeoInfo{type, version, md5, url};
}

// What the file system did to the names of one folder (inotify): every change
// of a file in it is seen, however short the moment it lasts.
class FolderWatch {
public:
    static constexpr uint32_t kChanges =
        IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE;

    explicit FolderWatch(const QString &folder) : _fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (_fd >= 0)
            _watch = ::inotify_add_watch(_fd, QFile::encodeName(folder).constData(), kChanges);
    }
    ~FolderWatch()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    FolderWatch(const FolderWatch &) = delete;
    FolderWatch &operator=(const FolderWatch &) = delete;

    bool isValid() const { return _fd >= 0 && _watch >= 0; }

    // The changes seen so far, per name, as text ("moved to", "modify", ...).
    std::map<QString, QStringList> changes()
    {
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(_fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                const QString name = event->len > 0 ? QString::fromLocal8Bit(event->name) : QString();
                _changes[name] << describe(event->mask);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return _changes;
    }

private:
    static QString describe(uint32_t mask)
    {
        static const std::pair<uint32_t, const char *> names[] = {
            {IN_CREATE, "create"}, {IN_MODIFY, "modify"},         {IN_CLOSE_WRITE, "close write"},
            {IN_ATTRIB, "attrib"}, {IN_MOVED_FROM, "moved from"}, {IN_MOVED_TO, "moved to"},
            {IN_DELETE, "delete"}};
        QStringList parts;
        for (const auto &[bit, name] : names)
            if (mask & bit)
                parts << QString::fromLatin1(name);
        return parts.join(QLatin1Char('+'));
    }

    int _fd = -1;
    int _watch = -1;
    std::map<QString, QStringList> _changes;
};

class GeoTest : public ::testing::Test {
protected:
    static inline const QByteArray kBuiltInIp = "built-in geoip v10";
    static inline const QByteArray kBuiltInSite = "built-in geosite v10";
    static constexpr qint64 kBuiltInVersion = 10;

    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        folder = root.filePath(QStringLiteral("data/VrelPellora"));
        assets = root.filePath(QStringLiteral("app_assets"));
        previousAssetRoot = AssetUtils::assetRoot();
        AssetUtils::setAssetRoot(assets);
        writeBuiltIn({record(GeoInfo::kGeoIp, kBuiltInVersion, md5Hex(kBuiltInIp)),
                      record(GeoInfo::kGeoSite, kBuiltInVersion, md5Hex(kBuiltInSite))},
                     kBuiltInIp, kBuiltInSite);
        ASSERT_TRUE(https.start());
        ASSERT_TRUE(http.start());
        manager = std::make_shared<GeoManagerV2>(GeoManagerV2::Options{[this] { return folder; }});
    }

    void TearDown() override { AssetUtils::setAssetRoot(previousAssetRoot); }

    void writeBuiltIn(const std::vector<GeoInfo> &list, const QByteArray &ip, const QByteArray &site)
    {
        Json json = Json::array();
        for (const GeoInfo &r : list)
            json.push_back(r.toJson());
        write(assets + QStringLiteral("/assets/geo/geo_config.json"), QByteArray::fromStdString(json.dump()));
        write(assets + QStringLiteral("/assets/geo/geoip.dat"), ip);
        write(assets + QStringLiteral("/assets/geo/geosite.dat"), site);
    }

    // The installed state: geo_config.json with `list` and the two files.
    void install(const std::vector<GeoInfo> &list, const QByteArray &ip, const QByteArray &site)
    {
        Json json = Json::array();
        for (const GeoInfo &r : list)
            json.push_back(r.toJson());
        write(configPath(), QByteArray::fromStdString(json.dump()));
        write(ipPath(), ip);
        write(sitePath(), site);
    }

    static void write(const QString &path, const QByteArray &bytes)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // The file's inode: a rename over it gives a new one.
    static ino_t inodeOf(const QString &path)
    {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
    }

    QString configPath() const { return folder + QStringLiteral("/geo_config.json"); }
    QString ipPath() const { return folder + QStringLiteral("/geoip.dat"); }
    QString sitePath() const { return folder + QStringLiteral("/geosite.dat"); }

    // The records of geo_config.json, or none.
    std::optional<std::vector<GeoInfo>> installedRecords() const
    {
        auto json = vrel::json::parse(read(configPath()));
        if (!json)
            return std::nullopt;
        return GeoInfo::parseGeoConfig(*json);
    }

    // Names left in the folder that start with the temporary folders' prefix.
    QStringList leftoverTemps() const
    {
        return QDir(folder).entryList({QLatin1String(GeoFileStore::kTempFolderPrefix) + QLatin1Char('*')},
                                      QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Serves `bytes` at `path` of `server`; gives the address.
    static QString serve(FakeHttpsServer &server, const QString &path, const QByteArray &bytes, int status = 200)
    {
        server.on(path, [bytes, status](const FakeRequest &) {
            FakeReply reply;
            reply.status = status;
            reply.body = bytes;
            reply.contentType = "application/octet-stream";
            return reply;
        });
        return server.origin() + path;
    }

    void runBuiltIn() { runSync(manager->checkAndUpdateGeoFilesWithCache(std::nullopt)); }
    void runServer(std::vector<GeoInfo> list) { runSync(manager->checkAndUpdateGeoFilesWithCache(std::move(list))); }

    ScopedMemoryStore store;
    LogCapture log;
    vrel::async::ManualClock clock;
    vrel::async::ScopedClock useClock{clock};
    SwitchableNetwork network;
    ScopedRegistration<NetworkStatus> networkRegistration{&network};
    QTemporaryDir root;
    QString folder;
    QString assets;
    QString previousAssetRoot;
    FakeHttpsServer https{FakeHttpsServer::Scheme::Https};
    FakeHttpsServer http{FakeHttpsServer::Scheme::Http};
    std::shared_ptr<GeoManagerV2> manager;
};
