#include "utils/app_settings.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

QString writeFile(const QTemporaryDir &dir, const QByteArray &content)
{
    QString path = dir.filePath(QStringLiteral("settings.json"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
    return path;
}

TEST(AppSettings, FileOverridesDefaultsAndBadFilesKeepThem)
{
    QTemporaryDir dir;
    AppSettings &settings = AppSettings::instance();
    const QString builtInKey = QStringLiteral("QmWvTplRxnHc7319");

    struct Case {
        const char *name;
        QByteArray content;
        bool loads;
        QString apiOrigin;
    };
    const QByteArray override = R"("api.origin": "https://127.0.0.1:9")";
    QByteArray manyKeys = "{" + override;
    for (int i = 0; i < 1000; ++i)
        manyKeys += ",\"k" + QByteArray::number(i) + "\":0";
    const Case cases[] = {
        {"override", R"({"api.origin": "https://127.0.0.1:9"})", true, QStringLiteral("https://127.0.0.1:9")},
        {"not json", "{oops", false, QStringLiteral("https://api.vrel.invalid")},
        {"not an object", "[1]", false, QStringLiteral("https://api.vrel.invalid")},
        {"unusable value ignored", R"({"api.origin": [1]})", true, QStringLiteral("https://api.vrel.invalid")},
        {"nested 257 deep", "{" + override + ",\"x\":" + QByteArray(256, '[') + QByteArray(256, ']') + "}", false,
         QStringLiteral("https://api.vrel.invalid")},
        {"1001 keys", manyKeys + "}", false, QStringLiteral("https://api.vrel.invalid")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(settings.load(writeFile(dir, c.content)), c.loads) << c.name;
        EXPECT_EQ(settings.text("api.origin"), c.apiOrigin) << c.name;
        EXPECT_EQ(settings.text("store.tokenKey"), builtInKey) << c.name;
    }
    EXPECT_TRUE(settings.load(dir.filePath(QStringLiteral("missing.json"))));
    EXPECT_TRUE(settings.text("no.such.key").isEmpty());
}

TEST(AppSettings, EachAccessorReadsItsKey)
{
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
    QStringList defaults;
    for (const Case &c : cases) {
        const QString value = (settings.*c.read)();
        EXPECT_FALSE(value.isEmpty()) << c.key;
        EXPECT_EQ(value, settings.text(c.key)) << c.key;
        EXPECT_FALSE(defaults.contains(value)) << c.key;
        defaults.append(value);
    }
    EXPECT_FALSE(settings.extraCaFile().has_value());
    EXPECT_EQ(settings.reachabilityPort(), 443);
    EXPECT_EQ(settings.maxPopupsPerAnswer(), 30);

    // Overrides: each accessor gives the value of its own key.
    nlohmann::ordered_json file = {
        {"tls.extraCaFile", "/tmp/extra.pem"}, {"reachability.port", "8443"}, {"popup.maxPerAnswer", 5}};
    for (const Case &c : cases)
        file[c.key] = std::string("set ") + c.key;
    ASSERT_TRUE(settings.load(writeFile(dir, QByteArray::fromStdString(file.dump()))));
    for (const Case &c : cases)
        EXPECT_EQ((settings.*c.read)(), QStringLiteral("set ") + QLatin1String(c.key)) << c.key;
    EXPECT_EQ(settings.extraCaFile(), std::optional<QString>(QStringLiteral("/tmp/extra.pem")));
    EXPECT_EQ(settings.reachabilityPort(), 8443);
    EXPECT_EQ(settings.maxPopupsPerAnswer(), 5);

    settings.load(AppSettings::settingsFilePath());
}

TEST(AppSettings, NoDefaultOriginIsARealHost)
{
    AppSettings &settings = AppSettings::instance();
    settings.load(QString());
    for (const char *key : {"api.origin", "web.origin", "reachability.hostA", "reachability.hostB"})
        EXPECT_TRUE(settings.text(key).endsWith(QStringLiteral(".invalid"))) << key;
    for (const char *key : {"ipCheck.firstUrl", "ipCheck.secondUrl"})
        EXPECT_TRUE(QUrl(settings.text(key)).host().endsWith(QStringLiteral(".invalid"))) << key;
}

} // namespace
