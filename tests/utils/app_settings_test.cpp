/*
 * Tests of the library's settings: a settings file loaded over the compiled defaults, and
 * malformed, too deep or too large files refused whole; the look-up through the registry that
 * falls back to the defaults; each named accessor reading its own key; and which defaults name
 * outside hosts, judged by outsideHosts. Most tests load into the process-wide
 * AppSettings::instance(), so what one test loads stays for the next, and the accessor test
 * reloads the file the library reads before it ends.
 */
#include "utils/app_settings.h"

#include "support/outside_hosts.h"
#include "support/scoped_service.h"
#include "support/seam_fakes.h"
#include "support/test_settings.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>

namespace {

// Writes content as settings.json in dir and returns its path; each case writes to the same path,
// replacing the file of the case before.
QString writeFile(const QTemporaryDir &dir, const QByteArray &content)
{
    QString path = dir.filePath(QStringLiteral("settings.json"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
    return path;
}

// Each case loads a file into the shared instance: loads is what load() must return, apiOrigin
// what api.origin must then read. A refused file leaves every key at its compiled default, not at
// the previous case's override, and a file that loads keeps the keys it does not name
// (store.tokenKey) at their defaults.
TEST(AppSettings, FileOverridesDefaultsAndBadFilesKeepThem)
{
    QTemporaryDir dir;
    AppSettings &settings = AppSettings::instance();
    // The compiled default of store.tokenKey, which no case may change.
    const QString builtInKey = QStringLiteral("QmWvTplRxnHc7319");

    struct Case {
        const char *name;
        QByteArray content;
        bool loads;
        QString apiOrigin;
    };
    // The override the too-deep and too-many-keys files also carry first: their api.origin reading
    // the default shows the whole file was refused, not just the part after the fault.
    const QByteArray override = R"("api.origin": "https://127.0.0.1:9")";
    // The override plus the 1000 padding keys k0 to k999 make 1001 keys once the object is closed,
    // a count the case expects to be refused.
    QByteArray manyKeys = "{" + override;
    for (int i = 0; i < 1000; ++i)
        manyKeys += ",\"k" + QByteArray::number(i) + "\":0";
    // In the nesting case the outer object plus 256 opened arrays make 257 levels; the override in
    // front of them must not survive the refusal.
    const Case cases[] = {
        {"override", R"({"api.origin": "https://127.0.0.1:9"})", true, QStringLiteral("https://127.0.0.1:9")},
        {"not json", "{oops", false, QStringLiteral("https://api.vrel.invalid")},
        {"not an object", "[1]", false, QStringLiteral("https://api.vrel.invalid")},
        {"unusable value ignored", R"({"api.origin": [1]})", true, QStringLiteral("https://api.vrel.invalid")},
        {"nested 257 deep", "{" + override + ",\"x\":" + QByteArray(256, '[') + QByteArray(256, ']') + "}", false,
         QStringLiteral("https://api.vrel.invalid")},
        {"1001 keys", manyKeys + "}", false, QStringLiteral("https://api.vrel.invalid")},
    };
    // The cases run in this order on one path and one instance, so each expectation also checks
    // that nothing of the previous case is left.
    for (const auto &c : cases) {
        EXPECT_EQ(settings.load(writeFile(dir, c.content)), c.loads) << c.name;
        EXPECT_EQ(settings.text("api.origin"), c.apiOrigin) << c.name;
        EXPECT_EQ(settings.text("store.tokenKey"), builtInKey) << c.name;
    }
    // A missing file is not an error: load() gives true and the compiled defaults stay; an unknown
    // key reads as the empty text.
    EXPECT_TRUE(settings.load(dir.filePath(QStringLiteral("missing.json"))));
    EXPECT_TRUE(settings.text("no.such.key").isEmpty());
}

// One look-up for a part without settings handed in: the process's settings,
// else the compiled defaults.
TEST(AppSettings, CurrentReadsTheRegisteredSettingsElseTheDefaults)
{
    QTemporaryDir dir;
    // The AppSettings registered for this test's scope, the one AppSettings::current() must read
    // while it is registered.
    ScopedService<AppSettings> own;
    ASSERT_TRUE(own->load(writeFile(dir, R"({"netCheck.fallbackNode": "198.51.100.7"})")));
    EXPECT_EQ(AppSettings::current("netCheck.fallbackNode"), QStringLiteral("198.51.100.7"));
    {
        // A registration that finds no object: current() then reads a default-built AppSettings,
        // the compiled defaults; leaving the block makes own found again.
        auto none = registerNone<AppSettings>();
        EXPECT_EQ(AppSettings::current("netCheck.fallbackNode"), AppSettings().text("netCheck.fallbackNode"));
        EXPECT_EQ(AppSettings::current("netCheck.fallbackNode"), QStringLiteral("203.0.113.10"));
    }
    EXPECT_EQ(AppSettings::current("netCheck.fallbackNode"), QStringLiteral("198.51.100.7"));
}

TEST(AppSettings, EachAccessorReadsItsKey)
{
    // An accessor paired with the key it must read, as a pointer to a const member function called
    // below with .*.
    struct Case {
        const char *key;
        QString (AppSettings::*read)() const;
    };
    const Case cases[] = {
        {"api.origin", &AppSettings::apiOrigin},
        {"api.backupOrigin", &AppSettings::apiBackupOrigin},
        {"web.origin", &AppSettings::webOrigin},
        {"web.backupOrigin", &AppSettings::webBackupOrigin},
        {"domains.emergencyListUrl", &AppSettings::emergencyListUrl},
        {"store.tokenKey", &AppSettings::tokenKey},
        {"support.staffUrl", &AppSettings::supportStaffUrl},
        {"support.staffId", &AppSettings::supportStaffId},
        {"device.idKey", &AppSettings::deviceIdKey},
        {"webview.runtimeDownloadUrl", &AppSettings::webRuntimeDownloadUrl},
        {"update.downloadUrl", &AppSettings::updateDownloadUrl},
        {"reachability.hostA", &AppSettings::reachabilityHostA},
        {"reachability.hostB", &AppSettings::reachabilityHostB},
        {"ipCheck.firstUrl", &AppSettings::ipCheckFirstUrl},
        {"ipCheck.secondUrl", &AppSettings::ipCheckSecondUrl},
    };
    QTemporaryDir dir;
    AppSettings &settings = AppSettings::instance();

    // Defaults: every accessor has one, and none of them is another's.
    ASSERT_TRUE(settings.load(dir.filePath(QStringLiteral("missing.json"))));
    // The values of the accessors before this one: a repeat would mean two accessors share a key
    // or a default.
    QStringList defaults;
    for (const Case &c : cases) {
        const QString value = (settings.*c.read)();
        EXPECT_FALSE(value.isEmpty()) << c.key;
        EXPECT_EQ(value, settings.text(c.key)) << c.key;
        EXPECT_FALSE(defaults.contains(value)) << c.key;
        defaults.append(value);
    }
    // The typed accessors' defaults: no extra CA file, port 443, 30 popups per answer.
    EXPECT_FALSE(settings.extraCaFile().has_value());
    EXPECT_EQ(settings.reachabilityPort(), 443);
    EXPECT_EQ(settings.maxPopupsPerAnswer(), 30);

    // Overrides: each accessor gives the value of its own key.
    nlohmann::ordered_json file = {
        {"tls.extraCaFile", "/tmp/extra.pem"}, {"reachability.port", "8443"}, {"popup.maxPerAnswer", 5}};
    // Every string key gets the text "set " plus its own name, a value unique to that key, so an
    // accessor that read another key would fail below.
    for (const Case &c : cases)
        file[c.key] = std::string("set ") + c.key;
    ASSERT_TRUE(settings.load(writeFile(dir, QByteArray::fromStdString(file.dump()))));
    for (const Case &c : cases)
        EXPECT_EQ((settings.*c.read)(), QStringLiteral("set ") + QLatin1String(c.key)) << c.key;
    EXPECT_EQ(settings.extraCaFile(), std::optional<QString>(QStringLiteral("/tmp/extra.pem")));
    // reachability.port was written as the JSON string "8443" and still reads as the number 8443;
    // popup.maxPerAnswer was written as a number.
    EXPECT_EQ(settings.reachabilityPort(), 8443);
    EXPECT_EQ(settings.maxPopupsPerAnswer(), 5);

    // Loads the file the library reads, the program's test settings, so the "set ..." values do
    // not stay in the shared instance for later tests.
    settings.load(AppSettings::settingsFilePath());
}

// A default-built AppSettings holds only the compiled defaults: the service's own origins point at
// .invalid hosts, while the public services' keys name real outside hosts.
TEST(AppSettings, OnlyTheServicesOwnOriginsAreLeftToTheInstallation)
{
    AppSettings settings;
    for (const char *key : {"api.origin", "web.origin", "api.backupOrigin", "web.backupOrigin",
                            "domains.emergencyListUrl", "support.staffUrl", "update.downloadUrl", "share.landingUrl"})
        EXPECT_TRUE(QUrl(settings.text(key)).host().endsWith(QStringLiteral(".invalid"))) << key;

    // The public services and hosts are real ones of the kind the client
    // needs, none an `.invalid` host.
    const auto https = [](const QString &value, const char *path) {
        // True when value is an https URL with exactly that path and its only outside host is the
        // URL's own host.
        const QUrl url(value);
        return url.scheme() == QLatin1String("https") && url.path() == QLatin1String(path) &&
               outsideHosts(value) == QStringList{url.host()};
    };
    // True when value is a comma-separated list of count names and outsideHosts finds each of
    // them, in the same order.
    const auto names = [](const QString &value, qsizetype count) {
        const QStringList parts = value.split(QLatin1Char(','));
        return parts.size() == count && outsideHosts(value) == parts;
    };
    struct Case {
        const char *key;
        std::function<bool(const QString &)> ofItsKind;
    };
    const Case cases[] = {
        {"ipCheck.firstUrl", [&](const QString &v) { return https(v, "/json"); }},
        {"ipCheck.secondUrl", [&](const QString &v) { return https(v, "/geoip"); }},
        {"reachability.hostA", [&](const QString &v) { return names(v, 1); }},
        {"reachability.hostB", [&](const QString &v) { return names(v, 1); }},
        {"speedTest.dnsNames", [&](const QString &v) { return names(v, 5); }},
        {"boost.reviewBlockDomains", [&](const QString &v) { return names(v, 5); }},
        {"filing.queryUrl", [&](const QString &v) { return https(v, "/"); }},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(c.ofItsKind(settings.text(c.key))) << c.key << ": " << settings.text(c.key).toStdString();
    // The two IP checks go to different hosts, and the two reachability hosts differ.
    EXPECT_NE(QUrl(settings.ipCheckFirstUrl()).host(), QUrl(settings.ipCheckSecondUrl()).host());
    EXPECT_NE(settings.reachabilityHostA(), settings.reachabilityHostB());
    EXPECT_EQ(settings.reachabilityPort(), 443);
    // reviewBlockDomains() is boost.reviewBlockDomains split into its five names.
    EXPECT_EQ(settings.reviewBlockDomains().size(), 5);
}

// Checked both ways: a key whose default names an outside host must be in publicServiceKeys(), and
// a key of that list must name one.
TEST(AppSettings, EveryDefaultThatNamesAnOutsideHostIsAPublicServiceKey)
{
    AppSettings settings;
    const std::vector<std::string> publicKeys = AppSettings::publicServiceKeys();
    for (const std::string &key : AppSettings::keys()) {
        const bool isPublic = std::find(publicKeys.begin(), publicKeys.end(), key) != publicKeys.end();
        EXPECT_EQ(!outsideHosts(settings.text(key)).isEmpty(), isPublic) << key;
    }
    // Each of these ten keys is also overridden by testSettings(); dropping one from
    // publicServiceKeys() fails here.
    for (const char *key : {"ipCheck.firstUrl", "ipCheck.secondUrl", "reachability.hostA", "reachability.hostB",
                            "pathDiagnosis.globalResolver", "pathDiagnosis.mainlandResolver", "speedTest.localTarget",
                            "speedTest.dnsNames", "boost.reviewBlockDomains", "filing.queryUrl"})
        EXPECT_NE(std::find(publicKeys.begin(), publicKeys.end(), key), publicKeys.end()) << key;
}

// Tests never reach the internet: the settings every test program gets name
// none of the public services and hosts of the defaults (each program checks
// that its entry wrote them where the library reads them,
// support/test_settings_check.cpp).
TEST(TestSettings, OverrideEveryPublicServiceKey)
{
    // defaults holds the compiled values; environment loads the file the library reads, which must
    // be the path the test entry wrote to.
    const AppSettings defaults;
    AppSettings environment;
    EXPECT_EQ(AppSettings::settingsFilePath(), testSettingsFilePath());
    ASSERT_TRUE(environment.load(AppSettings::settingsFilePath()));
    // An empty publicServiceKeys() would let the loop below pass without checking anything.
    ASSERT_FALSE(AppSettings::publicServiceKeys().empty());
    for (const std::string &key : AppSettings::publicServiceKeys()) {
        EXPECT_NE(environment.text(key), defaults.text(key)) << key;
        EXPECT_TRUE(outsideHosts(environment.text(key)).isEmpty())
            << key << ": " << environment.text(key).toStdString();
    }
    // The library's services of every test program read them.
    EXPECT_EQ(AppSettings::instance().ipCheckFirstUrl(), environment.ipCheckFirstUrl());
}

} // namespace
