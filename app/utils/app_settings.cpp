#include "utils/app_settings.h"

#include "core/dependency_registry.h"
#include "utils/json_reader.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {

// No default names a real outside host: the service's origins are configured
// per installation; tests point them at local fakes.
const std::map<std::string, QString> &defaults()
{
    static const std::map<std::string, QString> values = {
        // The primary and backup service origins (API and hosted pages), and
        // the remote emergency list of further origins.
        {"api.origin", QStringLiteral("https://api.vrel.invalid")},
        {"web.origin", QStringLiteral("https://h5.vrel.invalid")},
        {"api.backupOrigin", QStringLiteral("https://api-backup.vrel.invalid")},
        {"web.backupOrigin", QStringLiteral("https://h5-backup.vrel.invalid")},
        {"domains.emergencyListUrl", QStringLiteral("https://static.vrel.invalid/service-domains.txt")},
        // Key (and IV) of the stored login token.
        {"store.tokenKey", QStringLiteral("QmWvTplRxnHc7319")},
        // The customer-service chat link and account id while the start-up
        // configuration names none.
        {"support.staffUrl", QStringLiteral("https://support.vrel.invalid/chat")},
        {"support.staffId", QStringLiteral("vrel_support")},
        // The app's own key for deriving the device id from the machine id.
        {"device.idKey", QStringLiteral("VrelPellora.device-id.v1")},
        // The public hosts whose answer on the port shows that the internet
        // is reachable (two large, always-on sites in an installation's
        // settings file).
        {"reachability.hostA", QStringLiteral("reach-a.vrel.invalid")},
        {"reachability.hostB", QStringLiteral("reach-b.vrel.invalid")},
        {"reachability.port", QStringLiteral("443")},
        // The public IP-lookup services of the exit checks: an information
        // service's "/json" and a geo service's "/geoip" (an installation's
        // settings file names real ones).
        {"ipCheck.firstUrl", QStringLiteral("https://ipinfo.vrel.invalid/json")},
        {"ipCheck.secondUrl", QStringLiteral("https://geoip.vrel.invalid/geoip")},
        // The public DNS resolvers that the network path diagnosis measures
        // first: a global one, and one in the mainland.
        {"pathDiagnosis.globalResolver", QStringLiteral("1.1.1.1")},
        {"pathDiagnosis.mainlandResolver", QStringLiteral("223.5.5.5")},
        // The client network check: the local latency target (a mainland
        // public resolver's address and its DNS port), the five names whose
        // lookups it times (a mainland search portal, the mainland resolver's
        // and a global resolver's encrypted-DNS names, a global search portal
        // and a global code-hosting site in an installation's settings file),
        // and the test node it measures when there is no line.
        {"speedTest.localTarget", QStringLiteral("223.5.5.5:53")},
        {"speedTest.dnsNames", QStringLiteral("search-cn.vrel.invalid,dns-cn.vrel.invalid,dns-global.vrel.invalid,"
                                              "search-global.vrel.invalid,code-global.vrel.invalid")},
        {"netCheck.fallbackNode", QStringLiteral("203.0.113.10")},
        // The developer rate chart: the proxy core's metrics endpoint and its
        // SOCKS5 inbound (host:port).
        {"rateChart.metricsAddress", QStringLiteral("127.0.0.1:49227")},
        {"rateChart.socksAddress", QStringLiteral("127.0.0.1:11024")},
        // The IP-lookup domains a boost blocks while the client is under
        // review, comma-separated (five public IP-lookup services in an
        // installation's settings file).
        {"boost.reviewBlockDomains",
         QStringLiteral("ip-lookup-a.vrel.invalid,ip-lookup-b.vrel.invalid,ip-lookup-c.vrel.invalid,"
                        "ip-lookup-d.vrel.invalid,ip-lookup-e.vrel.invalid")},
        // Shown when the embedded-browser runtime is missing.
        {"webview.runtimeDownloadUrl", QStringLiteral("https://developer.microsoft.com/microsoft-edge/webview2/")},
        // The most server popups one answer may bring; the rest are dropped.
        {"popup.maxPerAnswer", QStringLiteral("30")},
        // The product's download page, opened by the new-version dialog when
        // the service names no download address.
        {"update.downloadUrl", QStringLiteral("https://www.vrel.invalid/download.html")},
        // The settings screen's footer: the app filing number, the filing-query
        // site (the national site in an installation's settings file) and the
        // ownership notice.
        {"filing.number", QStringLiteral("京ICP备00000000号-1A")},
        {"filing.queryUrl", QStringLiteral("https://beian.vrel.invalid/")},
        {"filing.ownershipNotice", QStringLiteral("Copyright © 2026 Vrel. All Rights Reserved.")},
        // The code that opens the developer tools from the settings screen.
        {"developer.accessCode", QStringLiteral("582714#")},
        // The debug page's node timing: nine IPv4 addresses in their order
        // (an installation's settings file names the real nodes).
        {"developer.nodeProbeList",
         QStringLiteral("192.0.2.11,192.0.2.12,192.0.2.13,198.51.100.21,198.51.100.22,198.51.100.23,"
                        "203.0.113.31,203.0.113.32,203.0.113.33")},
        // The proxy test page's server: address, port and password.
        {"developer.testProxyAddress", QStringLiteral("203.0.113.80")},
        {"developer.testProxyPort", QStringLiteral("17825")},
        {"developer.testProxyPassword", QStringLiteral("vtst:6f1d2c8a-4b7e-4e19-9a3c-52d0e8b7f164")},
        // The download landing page on the product site, appended to the
        // profile tab's recommendation text.
        {"share.landingUrl", QStringLiteral("https://www.vrel.invalid/redirect/load.html")},
        // Settings without a default, absent unless the file names them:
        // "tls.extraCaFile", a PEM file of authorities trusted in addition
        // to the system's (utils/tls_trust.h).
    };
    return values;
}

} // namespace

AppSettings::AppSettings() : _values(defaults()) {}

AppSettings &AppSettings::instance()
{
    return DependencyRegistry::instance().required<AppSettings>();
}

QString AppSettings::settingsFilePath()
{
    QString explicitPath = qEnvironmentVariable("VREL_SETTINGS_FILE");
    if (!explicitPath.isEmpty())
        return explicitPath;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("VrelPellora/settings.json"));
}

bool AppSettings::load(const QString &path)
{
    _values = defaults();
    QFile file(path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("[AppSettings] cannot read %s: %s", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    // A file beyond the bounds of size, nesting or keys counts as no object.
    std::optional<vrel::json::Json> json = vrel::json::parse(file.readAll());
    if (!json || !json->is_object()) {
        qWarning("[AppSettings] %s is not a JSON object; defaults used", qPrintable(path));
        return false;
    }
    for (const auto &[key, value] : json->items()) {
        if (value.is_string())
            _values[key] = QString::fromStdString(value.get<std::string>());
        else if (value.is_number_integer())
            _values[key] = QString::number(value.get<long long>());
        else if (value.is_boolean())
            _values[key] = value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
        else
            qWarning("[AppSettings] %s: value of %s ignored (not a text, integer or boolean)", qPrintable(path),
                     key.c_str());
    }
    return true;
}

QString AppSettings::text(const std::string &key) const
{
    auto it = _values.find(key);
    if (it == _values.end()) {
        qWarning("[AppSettings] unknown setting %s", key.c_str());
        return {};
    }
    return it->second;
}

std::optional<QString> AppSettings::extraCaFile() const
{
    auto it = _values.find("tls.extraCaFile");
    if (it == _values.end())
        return std::nullopt;
    return it->second;
}

QStringList AppSettings::reviewBlockDomains() const
{
    QStringList domains;
    for (const QString &part : text("boost.reviewBlockDomains").split(QLatin1Char(','))) {
        const QString domain = part.trimmed();
        if (!domain.isEmpty())
            domains << domain;
    }
    return domains;
}

int AppSettings::integer(const std::string &key) const
{
    return text(key).toInt();
}
