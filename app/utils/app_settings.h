#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <string>
#include <vector>

// Built-in values that are settings: service origins, keys, public hosts. Each
// has a compiled default; a JSON object in the settings file overrides any of
// them by name ({"api.origin": "https://127.0.0.1:8443"}).
//
// The service's own origins default to `.invalid` hosts, which an installation
// names; the public services and hosts the client reaches on its own (the
// IP-lookup services, the reachability hosts, public resolvers and names, the
// review block list, the filing-query site) default to real, long-lived ones.
//
// The settings file is $VREL_SETTINGS_FILE when set, else settings.json in the
// per-user data folder; a missing file leaves the defaults.
//
// The composition root holds the process's settings, loaded from that file;
// instance() forwards to them while callers move to being handed them.
class AppSettings {
public:
    // The compiled defaults.
    AppSettings();

    static AppSettings &instance();
    static QString settingsFilePath();

    // Every key with a default, and those whose defaults name a public
    // service or host outside the service's own; in key order.
    static std::vector<std::string> keys();
    static std::vector<std::string> publicServiceKeys();

    // Resets to the defaults, then applies the overrides of the file. Returns
    // false (defaults kept, reason logged) when the file exists but is unusable.
    bool load(const QString &path);

    // The settings by name; each reads its key of the file, else its default.
    // The primary and backup origins of the API and of the hosted pages.
    QString apiOrigin() const { return text("api.origin"); }
    QString apiBackupOrigin() const { return text("api.backupOrigin"); }
    QString webOrigin() const { return text("web.origin"); }
    QString webBackupOrigin() const { return text("web.backupOrigin"); }
    // The remote emergency list of further origins.
    QString emergencyListUrl() const { return text("domains.emergencyListUrl"); }
    // Key (and IV) of the stored login token.
    QString tokenKey() const { return text("store.tokenKey"); }
    // The customer-service chat link and account id while the start-up
    // configuration names none.
    QString supportStaffUrl() const { return text("support.staffUrl"); }
    QString supportStaffId() const { return text("support.staffId"); }
    // The app's own key for deriving the device id from the machine id.
    QString deviceIdKey() const { return text("device.idKey"); }
    // Where to get the embedded-browser runtime when it is missing.
    QString webRuntimeDownloadUrl() const { return text("webview.runtimeDownloadUrl"); }
    // The client's download page when an update answer names none.
    QString updateDownloadUrl() const { return text("update.downloadUrl"); }
    // The download landing page that the profile tab's recommendation text ends with.
    QString shareLandingUrl() const { return text("share.landingUrl"); }
    // The two public hosts and the port of the internet check.
    QString reachabilityHostA() const { return text("reachability.hostA"); }
    QString reachabilityHostB() const { return text("reachability.hostB"); }
    int reachabilityPort() const { return integer("reachability.port"); }
    // The two public IP-lookup services of the exit checks (HTTPS GET answering
    // a JSON object with the caller's address under "ip").
    QString ipCheckFirstUrl() const { return text("ipCheck.firstUrl"); }
    QString ipCheckSecondUrl() const { return text("ipCheck.secondUrl"); }
    // The settings screen's footer: the app filing number, the address of the
    // filing-query site and the ownership notice.
    QString filingNumber() const { return text("filing.number"); }
    QString filingQueryUrl() const { return text("filing.queryUrl"); }
    QString ownershipNotice() const { return text("filing.ownershipNotice"); }
    // The code that opens the developer tools from the settings screen's
    // hidden gate (7 characters, digits and "#").
    QString developerAccessCode() const { return text("developer.accessCode"); }
    // The most server popups one answer may bring (the rest are dropped).
    int maxPopupsPerAnswer() const { return integer("popup.maxPerAnswer"); }
    // The domains a boost blocks while the client is under review.
    QStringList reviewBlockDomains() const;
    // A PEM file of authorities trusted in addition to the system's; none
    // unless the file names one.
    std::optional<QString> extraCaFile() const;

    // A setting by its key; empty (and logged) for an unknown key.
    QString text(const std::string &key) const;
    // The process's setting of `key` (the registry's settings), else its
    // compiled default while no settings are registered.
    static QString current(const std::string &key);
    int integer(const std::string &key) const;
    bool contains(const std::string &key) const { return _values.count(key) != 0; }

private:
    std::map<std::string, QString> _values;
};
