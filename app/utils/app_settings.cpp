#include "utils/app_settings.h"

#include "core/dependency_registry.h"
#include "utils/json_reader.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {

// Whose value a default is: the service's own (its origins, pages, keys,
// nodes and texts; an installation names the real ones, tests and the demo
// their stand-ins), or a public service or host outside the service that the
// client reaches on its own (tests and the demo point these elsewhere).
enum class Reach { own, publicService };

struct Default {
    Default(QString value, Reach reach) : value(std::move(value)), reach(reach) {}
    QString value;
    Reach reach;
};

// The service's own origins and pages are `.invalid` hosts until an
// installation names them; every public service and host is a real,
// long-lived one of the kind the client needs.
const std::map<std::string, Default> &defaults()
{
    static const std::map<std::string, Default> values = {
        // The primary and backup service origins (API and hosted pages), and
        // the remote emergency list of further origins.
        {"api.origin", {QStringLiteral("https://api.vrel.invalid"), Reach::own}},
        {"web.origin", {QStringLiteral("https://h5.vrel.invalid"), Reach::own}},
        {"api.backupOrigin", {QStringLiteral("https://api-backup.vrel.invalid"), Reach::own}},
        {"web.backupOrigin", {QStringLiteral("https://h5-backup.vrel.invalid"), Reach::own}},
        {"domains.emergencyListUrl", {QStringLiteral("https://static.vrel.invalid/service-domains.txt"), Reach::own}},
        // Key (and IV) of the stored login token.
        {"store.tokenKey", {QStringLiteral("QmWvTplRxnHc7319"), Reach::own}},
        // The customer-service chat link and account id while the start-up
        // configuration names none.
        {"support.staffUrl", {QStringLiteral("https://support.vrel.invalid/chat"), Reach::own}},
        {"support.staffId", {QStringLiteral("vrel_support"), Reach::own}},
        // The app's own key for deriving the device id from the machine id.
        {"device.idKey", {QStringLiteral("VrelPellora.device-id.v1"), Reach::own}},
        // The public hosts whose answer on the port shows that the internet
        // is reachable: two large, always-on sites that the service's users
        // reach directly.
        {"reachability.hostA", {QStringLiteral("www.baidu.com"), Reach::publicService}},
        {"reachability.hostB", {QStringLiteral("www.qq.com"), Reach::publicService}},
        {"reachability.port", {QStringLiteral("443"), Reach::own}},
        // The public IP-lookup services of the exit checks: an information
        // service's "/json" and another service's "/geoip", each answering a
        // JSON object with the caller's address under "ip".
        {"ipCheck.firstUrl", {QStringLiteral("https://ipinfo.io/json"), Reach::publicService}},
        {"ipCheck.secondUrl", {QStringLiteral("https://api.ip.sb/geoip"), Reach::publicService}},
        // The public DNS resolvers that the network path diagnosis measures
        // first: a global one, and one in the mainland.
        {"pathDiagnosis.globalResolver", {QStringLiteral("1.1.1.1"), Reach::publicService}},
        {"pathDiagnosis.mainlandResolver", {QStringLiteral("223.5.5.5"), Reach::publicService}},
        // The client network check: the local latency target (the mainland
        // public resolver's address and its DNS port), the five names whose
        // lookups it times (a mainland search portal, the mainland resolver's
        // and a global resolver's encrypted-DNS names, a global search portal
        // and a code-hosting site), and the service's test node it measures
        // when there is no line.
        {"speedTest.localTarget", {QStringLiteral("223.5.5.5:53"), Reach::publicService}},
        {"speedTest.dnsNames",
         {QStringLiteral("www.baidu.com,dns.alidns.com,cloudflare-dns.com,www.google.com,github.com"),
          Reach::publicService}},
        {"netCheck.fallbackNode", {QStringLiteral("203.0.113.10"), Reach::own}},
        // The developer rate chart: the proxy core's metrics endpoint and its
        // SOCKS5 inbound (host:port).
        {"rateChart.metricsAddress", {QStringLiteral("127.0.0.1:49227"), Reach::own}},
        {"rateChart.socksAddress", {QStringLiteral("127.0.0.1:11024"), Reach::own}},
        // The public IP-lookup services a boost blocks while the client is
        // under review, comma-separated.
        {"boost.reviewBlockDomains",
         {QStringLiteral("ipinfo.io,ip.sb,ipify.org,ip-api.com,ifconfig.me"), Reach::publicService}},
        // Shown when the embedded-browser runtime is missing.
        {"webview.runtimeDownloadUrl",
         {QStringLiteral("https://developer.microsoft.com/microsoft-edge/webview2/"), Reach::publicService}},
        // The most server popups one answer may bring; the rest are dropped.
        {"popup.maxPerAnswer", {QStringLiteral("30"), Reach::own}},
        // The product's download page, opened by the new-version dialog when
        // the service names no download address.
        {"update.downloadUrl", {QStringLiteral("https://www.vrel.invalid/download.html"), Reach::own}},
        // The settings screen's footer: the app filing number, the national
        // filing-query site and the ownership notice.
        {"filing.number", {QStringLiteral("京ICP备00000000号-1A"), Reach::own}},
        {"filing.queryUrl", {QStringLiteral("https://beian.miit.gov.cn/"), Reach::publicService}},
        {"filing.ownershipNotice", {QStringLiteral("Copyright © 2026 Vrel. All Rights Reserved."), Reach::own}},
        // The code that opens the developer tools from the settings screen.
        {"developer.accessCode", {QStringLiteral("582714#"), Reach::own}},
        // The debug page's node timing: nine IPv4 addresses of the service's
        // nodes in their order.
        {"developer.nodeProbeList",
         {QStringLiteral("192.0.2.11,192.0.2.12,192.0.2.13,198.51.100.21,198.51.100.22,198.51.100.23,"
                         "203.0.113.31,203.0.113.32,203.0.113.33"),
          Reach::own}},
        // The proxy test page's server: address, port and password.
        {"developer.testProxyAddress", {QStringLiteral("203.0.113.80"), Reach::own}},
        {"developer.testProxyPort", {QStringLiteral("17825"), Reach::own}},
        {"developer.testProxyPassword", {QStringLiteral("vtst:6f1d2c8a-4b7e-4e19-9a3c-52d0e8b7f164"), Reach::own}},
        // The download landing page on the product site, appended to the
        // profile tab's recommendation text.
        {"share.landingUrl", {QStringLiteral("https://www.vrel.invalid/redirect/load.html"), Reach::own}},
        // Settings without a default, absent unless the file names them:
        // "tls.extraCaFile", a PEM file of authorities trusted in addition
        // to the system's (utils/tls_trust.h).
    };
    return values;
}

std::map<std::string, QString> defaultValues()
{
    std::map<std::string, QString> values;
    for (const auto &[key, entry] : defaults())
        values.emplace(key, entry.value);
    return values;
}

} // namespace

AppSettings::AppSettings() : _values(defaultValues()) {}

std::vector<std::string> AppSettings::keys()
{
    std::vector<std::string> keys;
    for (const auto &[key, entry] : defaults())
        keys.push_back(key);
    return keys;
}

std::vector<std::string> AppSettings::publicServiceKeys()
{
    std::vector<std::string> keys;
    for (const auto &[key, entry] : defaults()) {
        if (entry.reach == Reach::publicService)
            keys.push_back(key);
    }
    return keys;
}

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
    _values = defaultValues();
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

QString AppSettings::current(const std::string &key)
{
    if (const AppSettings *settings = DependencyRegistry::instance().find<AppSettings>())
        return settings->text(key);
    return AppSettings().text(key);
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
