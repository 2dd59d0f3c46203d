// The built-in rule databases the build installs (tools/geo_dat): the proxy
// core (Debian's v2ray) loads the lists that routing rules name from them,
// and refuses a list they do not hold; their list names both with their MD5s,
// and the manager installs them as they are.

#include "geo_test_support.h"

#include <QProcess>
#include <QStandardPaths>

namespace {

// The folder under ASSET_DIR that holds the built-in files; the core reads its lists from here,
// and the later tests compare against it.
const QString kInstalled = QStringLiteral(ASSET_DIR "/assets/geo");

Json configNaming(const std::string &ipList, const std::string &siteList)
{
    // Starts from a config whose two routing rules have empty lists, then applies a JSON Patch
    // whose "-" paths append one name to each. For example, ("geoip:cn", "geosite:private") gives
    // rule 0 ip ["geoip:cn"] sent to block, and rule 1 domain ["geosite:private"] sent to direct.
    // The names are spliced into the patch text as they are.
    return Json::parse(R"({
      "inbounds": [{"listen": "127.0.0.1", "port": 1080, "protocol": "socks", "settings": {}}],
      "outbounds": [{"protocol": "freedom", "tag": "direct"}, {"protocol": "blackhole", "tag": "block"}],
      "routing": {"rules": [
        {"type": "field", "ip": [], "outboundTag": "block"},
        {"type": "field", "domain": [], "outboundTag": "direct"}
      ]}
    })")
        .patch(Json::parse(R"([{"op": "add", "path": "/routing/rules/0/ip/-", "value": ")" + ipList + R"("},
                              {"op": "add", "path": "/routing/rules/1/domain/-", "value": ")" +
                           siteList + R"("}])"));
}

// The defaults, exit code -1 and empty output, stand for a run that never finished, so an accepted
// case fails on them.
struct CoreCheck {
    int exitCode = -1;
    QString output;
};

// `v2ray -test` on `config` with the installed folder as its asset folder.
CoreCheck testWithCore(const QString &v2ray, const QTemporaryDir &dir, const Json &config)
{
    const QString path = dir.filePath(QStringLiteral("config.json"));
    QFile file(path);
    // If the config can't be written, the default CoreCheck comes back without starting the core.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(QByteArray::fromStdString(config.dump()));
    file.close();

    QProcess core;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Names the installed folder as the core's asset location, so "geoip:" and "geosite:" names
    // resolve against these files.
    env.insert(QStringLiteral("V2RAY_LOCATION_ASSET"), kInstalled);
    core.setProcessEnvironment(env);
    // Merges stderr into stdout so the error text about a missing list is in the output the test
    // searches.
    core.setProcessChannelMode(QProcess::MergedChannels);
    core.start(v2ray, {QStringLiteral("-test"), QStringLiteral("-config"), path});
    // After 30 seconds the core is killed and waited on again before the default result is
    // returned.
    if (!core.waitForFinished(30000)) {
        core.kill();
        core.waitForFinished();
        return {};
    }
    return {core.exitCode(), QString::fromUtf8(core.readAll())};
}

} // namespace

TEST(GeoDatTest, TheCoreLoadsTheListsThatRulesName)
{
    const QString v2ray = QStandardPaths::findExecutable(QStringLiteral("v2ray"));
    if (v2ray.isEmpty())
        GTEST_SKIP() << "v2ray is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    struct Case {
        std::string ip;
        std::string site;
        bool accepted;
    };
    // Each pair mixes a real list with "private" or "cn". Each rejected pair names "absent" in one
    // of its two lists.
    for (const Case &c : {Case{"geoip:private", "geosite:cn", true}, Case{"geoip:cn", "geosite:private", true},
                          Case{"geoip:private", "geosite:absent", false}, Case{"geoip:absent", "geosite:cn", false}}) {
        SCOPED_TRACE(c.ip + " " + c.site);
        const CoreCheck check = testWithCore(v2ray, dir, configNaming(c.ip, c.site));
        EXPECT_EQ(check.exitCode == 0, c.accepted) << check.output.toStdString();
        // A rejected config must mention the missing list's name, not just fail.
        const QString expected = c.accepted ? QStringLiteral("Configuration OK") : QStringLiteral("absent");
        EXPECT_TRUE(check.output.contains(expected)) << check.output.toStdString();
    }
}

TEST(GeoDatTest, TheBuiltInListNamesBothFilesWithTheirMd5)
{
    ScopedMemoryStore store;
    QFile list(kInstalled + QStringLiteral("/geo_config.json"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    auto json = vrel::json::parse(list.readAll());
    ASSERT_TRUE(json);
    auto records = GeoInfo::parseGeoConfig(*json);
    ASSERT_TRUE(records);
    // Exactly two records are expected, and the order is checked as geoip, then geosite.
    ASSERT_EQ(records->size(), 2u);
    for (const GeoInfo &r : *records) {
        SCOPED_TRACE(r.type.toStdString());
        ASSERT_TRUE(r.fileName());
        QFile file(kInstalled + QLatin1Char('/') + *r.fileName());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The MD5 in the list must match the installed file's bytes.
        EXPECT_EQ(r.fileMd5, md5Hex(file.readAll()));
    }
    EXPECT_EQ((*records)[0].type, GeoInfo::kGeoIp);
    EXPECT_EQ((*records)[1].type, GeoInfo::kGeoSite);
}

TEST_F(GeoTest, TheInstalledBuiltInFilesAreWhatAFirstStartCopies)
{
    // Points the asset root at the same ASSET_DIR that kInstalled is built from.
    AssetUtils::setAssetRoot(QStringLiteral(ASSET_DIR));

    runBuiltIn();

    EXPECT_EQ(read(ipPath()), read(kInstalled + QStringLiteral("/geoip.dat")));
    EXPECT_EQ(read(sitePath()), read(kInstalled + QStringLiteral("/geosite.dat")));
    auto builtIn = vrel::json::parse(read(kInstalled + QStringLiteral("/geo_config.json")));
    ASSERT_TRUE(builtIn);
    // The records installed on a first start must equal the parsed built-in list.
    EXPECT_EQ(installedRecords(), GeoInfo::parseGeoConfig(*builtIn));
    auto versions = runSync(manager->getLocalGeoVersion());
    ASSERT_TRUE(versions);
    EXPECT_EQ(GeoManagerV2::versionsText(*versions), QStringLiteral("Pair(1, 1)"));
}
