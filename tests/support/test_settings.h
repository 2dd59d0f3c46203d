#pragma once

// The settings every test program gets. The compiled defaults name real
// public services and hosts (IP lookups, reachability hosts, resolvers, DNS
// names, the review block list, the filing-query site); here each of them
// is a loopback address or an `.invalid` name instead, so that no test
// reaches the internet. Every test program's entry (test_entry.h) writes them
// as the settings file of the program's private data folder, where the
// library's settings read them, and checks that it did
// (test_settings_check.cpp); a program a test starts gets them in its own
// data folder (program_environment.h). A test that needs settings of its own writes them
// over these (writeTestSettings), never over the compiled defaults alone.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>

#include <nlohmann/json.hpp>

inline nlohmann::ordered_json testSettings()
{
    return {
        {"reachability.hostA", "reach-a.vrel.invalid"},
        {"reachability.hostB", "reach-b.vrel.invalid"},
        {"ipCheck.firstUrl", "https://ipinfo.vrel.invalid/json"},
        {"ipCheck.secondUrl", "https://geoip.vrel.invalid/geoip"},
        {"pathDiagnosis.globalResolver", "127.0.0.2"},
        {"pathDiagnosis.mainlandResolver", "127.0.0.3"},
        {"speedTest.localTarget", "127.0.0.1:9"},
        {"speedTest.dnsNames", "search-cn.vrel.invalid,dns-cn.vrel.invalid,dns-global.vrel.invalid,"
                               "search-global.vrel.invalid,code-global.vrel.invalid"},
        {"boost.reviewBlockDomains", "ip-lookup-a.vrel.invalid,ip-lookup-b.vrel.invalid,ip-lookup-c.vrel.invalid,"
                                     "ip-lookup-d.vrel.invalid,ip-lookup-e.vrel.invalid"},
        {"webview.runtimeDownloadUrl", "https://webview-runtime.vrel.invalid/"},
        {"filing.queryUrl", "https://beian.vrel.invalid/"},
    };
}

// Writes the test settings with `own` over them to `path` (its folder made
// when missing); false when the file cannot be written.
inline bool writeTestSettings(const QString &path, const nlohmann::ordered_json &own = nlohmann::ordered_json::object())
{
    nlohmann::ordered_json settings = testSettings();
    for (const auto &[key, value] : own.items())
        settings[key] = value;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray text = QByteArray::fromStdString(settings.dump(2));
    return file.write(text) == text.size();
}

// Where the library reads its settings (AppSettings::settingsFilePath(), which
// the settings' own test holds this to): $VREL_SETTINGS_FILE, else
// settings.json in the per-user data folder.
inline QString testSettingsFilePath()
{
    const QString named = qEnvironmentVariable("VREL_SETTINGS_FILE");
    if (!named.isEmpty())
        return named;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("VrelPellora/settings.json"));
}
