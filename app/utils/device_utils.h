#pragma once

// DeviceUtils: who the device and the app are. Device id and unique id (kept
// in the key-value store after consent), build channel, package information,
// OS, brand and model, network type and power-save state, and the maps built
// from them: the public device map merged into every encrypted request body
// and the two report maps of the boost engine.
//
// DeviceUtils is a static facade over the registry's DeviceIdentity (the
// composition root owns it; a test registers its own), which holds the
// per-process caches and takes its facts from:
//  - DevicePlatform: this system (OS name, machine id, package info, network);
//  - DeviceNativeSource: the program's answers on the native channel (vendor
//    strings, build channel, power-save state), installed by the native
//    channel client; while none is installed the program counts as giving
//    empty answers;
//  - the registry's UserSession and LineCatalogue: the current user, proxy
//    mode and line for the report maps; what is not registered counts as
//    absent.

#include "core/seams/boost.h"
#include "vrel_async/shared_task.h"

#include <QCoroTask>
#include <QString>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <set>

struct PackageInfo {
    QString appName;
    QString packageName;
    QString version;
    QString buildNumber;
};

enum class NetworkTransport { WiFi, Mobile, Ethernet, Other };

class DevicePlatform {
public:
    virtual ~DevicePlatform() = default;
    // The OS product name ("Debian GNU/Linux 12 (bookworm)"). May throw.
    virtual QString osProductName() = 0;
    // The platform's unique device id, as raw text; empty when there is none.
    // May throw.
    virtual QString uniqueDeviceId() = 0;
    virtual QCoro::Task<PackageInfo> packageInfo() = 0;
    virtual std::set<NetworkTransport> currentTransports() = 0;

    // This system: QSysInfo, the build's package facts, QNetworkInformation.
    // Its device id is derived from the machine's id under `deviceIdKey` (the
    // setting "device.idKey"; without one, that setting's compiled default).
    static std::shared_ptr<DevicePlatform> system(const QString &deviceIdKey);
    static std::shared_ptr<DevicePlatform> system();
};

class DeviceNativeSource {
public:
    virtual ~DeviceNativeSource() = default;
    virtual QCoro::Task<QString> getOemManufacturer() = 0;
    virtual QCoro::Task<QString> getOemProductName() = 0;
    // nullopt when the program gives no channel.
    virtual QCoro::Task<std::optional<QString>> getChannel() = 0;
    // 1 battery saver on, 0 off, -1 unknown.
    virtual QCoro::Task<int> getPowerSaveMode() = 0;
};

class DeviceIdentity {
public:
    explicit DeviceIdentity(std::shared_ptr<DevicePlatform> platform = DevicePlatform::system());

    void setNativeSource(std::shared_ptr<DeviceNativeSource> source) { _native = std::move(source); }

    int getOsType() const;
    QCoro::Task<QString> getOsVersion();
    QCoro::Task<QString> getBrand();
    QString getMake() const { return QString(); }
    QCoro::Task<QString> getModel();
    QCoro::Task<QString> getChannel();
    QCoro::Task<PackageInfo> getPackageInfo();
    QCoro::Task<QString> getAppName();
    QCoro::Task<QString> getBundle();
    QCoro::Task<QString> getAppVer();
    QCoro::Task<qint64> getAppVerCode();
    QString appVersionDisplay() const;
    QCoro::Task<QString> getDeviceId();
    QCoro::Task<QString> getUuid();
    QCoro::Task<QString> getOaId();
    nlohmann::ordered_json getCAID() const { return nlohmann::ordered_json::object(); }
    QString getIDFA() const { return QString(); }
    int getNet();
    QCoro::Task<int> getPowerSaveMode();

    QCoro::Task<nlohmann::ordered_json> getPublicInfo();
    QCoro::Task<QString> getBoostReportInfo();
    QCoro::Task<QString> getNetReportInfo(std::optional<ReportNode> connection);

    // The platform id cleaned: every CR LF pair removed, trimmed; "" and
    // sixteen zeros count as none (empty).
    static QString cleanPlatformId(const QString &raw);

private:
    QCoro::Task<QString> _queryBrand();
    QCoro::Task<QString> _queryChannel();
    QCoro::Task<QString> _createDeviceId();
    QCoro::Task<nlohmann::ordered_json> _reportHead();

    std::shared_ptr<DevicePlatform> _platform;
    std::shared_ptr<DeviceNativeSource> _native;
    vrel::async::SharedFuture<PackageInfo> _packageInfo;
    std::optional<PackageInfo> _packageInfoValue;
    vrel::async::SharedFuture<QString> _brand;
    vrel::async::SharedFuture<QString> _channel;
    vrel::async::SharedRun<QString> _creatingDeviceId;
};

class DeviceUtils {
public:
    static int getOsType() { return current().getOsType(); }
    static QCoro::Task<QString> getOsVersion() { return current().getOsVersion(); }
    static QCoro::Task<QString> getBrand() { return current().getBrand(); }
    static QString getMake() { return current().getMake(); }
    static QCoro::Task<QString> getModel() { return current().getModel(); }
    static QCoro::Task<QString> getChannel() { return current().getChannel(); }
    static QCoro::Task<PackageInfo> getPackageInfo() { return current().getPackageInfo(); }
    static QCoro::Task<QString> getAppName() { return current().getAppName(); }
    static QCoro::Task<QString> getBundle() { return current().getBundle(); }
    static QCoro::Task<QString> getAppVer() { return current().getAppVer(); }
    static QCoro::Task<qint64> getAppVerCode() { return current().getAppVerCode(); }
    static QString appVersionDisplay() { return current().appVersionDisplay(); }
    static QCoro::Task<QString> getDeviceId() { return current().getDeviceId(); }
    static QCoro::Task<QString> getUuid() { return current().getUuid(); }
    static QCoro::Task<QString> getOaId() { return current().getOaId(); }
    static nlohmann::ordered_json getCAID() { return current().getCAID(); }
    static QString getIDFA() { return current().getIDFA(); }
    static int getNet() { return current().getNet(); }
    static QCoro::Task<nlohmann::ordered_json> getPublicInfo() { return current().getPublicInfo(); }
    static QCoro::Task<QString> getBoostReportInfo() { return current().getBoostReportInfo(); }
    static QCoro::Task<QString> getNetReportInfo(std::optional<ReportNode> connection = std::nullopt)
    {
        return current().getNetReportInfo(std::move(connection));
    }
    static void setNativeSource(std::shared_ptr<DeviceNativeSource> source)
    {
        current().setNativeSource(std::move(source));
    }

    // The registered identity.
    static DeviceIdentity &current();
};
