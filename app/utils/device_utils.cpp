/*
 * Gathers the device and app facts the client reports. DeviceIdentity asks a DevicePlatform (the
 * Qt-backed system one here) and the optional _native source for each fact. It caches the
 * once-only answers (brand, channel, package info) in shared futures and assembles the facts into
 * the public-info object and the two report texts. The device id lives in the preference store
 * under local_deviceId. Without agreement consent, getDeviceId and getUuid answer "default" and
 * getOaId answers empty, without touching the platform. DeviceUtils::current() returns the
 * DeviceIdentity registered in the dependency registry.
 */
#include "utils/device_utils.h"

#include "core/dependency_registry.h"
#include "core/seams/user_session.h"
#include "utils/agreement_key.h"
#include "utils/app_settings.h"
#include "utils/json_reader.h"
#include "utils/log.h"
#include "utils/sp_utils.h"
#include "vrel_async/clock.h"
#include "vrel_async/errors.h"

#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QNetworkInformation>
#include <QSysInfo>
#include <QUuid>

using vrel::async::describeError;
using Json = nlohmann::ordered_json;

namespace {

const QString kDeviceIdKey = QStringLiteral("local_deviceId");
const QString kDefaultId = QStringLiteral("default");

// Any failure reading the agreement flag counts as no consent, so the id getters fall back instead
// of throwing.
bool consentGiven()
{
    try {
        return SPUtils::getBool(kAgreementKey);
    } catch (...) {
        return false;
    }
}

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The maker named when the firmware names none: the system itself.
QString unknownMaker()
{
#ifdef Q_OS_WIN
    return QStringLiteral("Windows");
#else
    return QStringLiteral("Linux");
#endif
}

// A missing value becomes the literal text "null", not JSON null, in the report fields.
QString textOrNull(const std::optional<QString> &value)
{
    return value ? *value : QStringLiteral("null");
}

// The platform built on Qt's system queries; it keeps the device-id key it was made with for
// hashing the machine id.
class SystemDevicePlatform : public DevicePlatform {
public:
    explicit SystemDevicePlatform(QString deviceIdKey) : _deviceIdKey(std::move(deviceIdKey)) {}

    QString osProductName() override { return QSysInfo::prettyProductName(); }

    // /etc/machine-id must not leave the machine as it is: the id is the
    // name-based (version 5) UUID, in the app's own namespace, of an
    // HMAC-SHA256 of it under the app's own key.
    QString uniqueDeviceId() override
    {
        static const QUuid kNamespace(QStringLiteral("05882488-f155-4048-90a8-5d8861c95d84"));
        // An empty machine id gives an empty id, which _createDeviceId then replaces with a random
        // UUID.
        QByteArray machineId = QSysInfo::machineUniqueId();
        if (machineId.isEmpty())
            return {};
        const QByteArray key = _deviceIdKey.toUtf8();
        // The same machine id and key always give the same UUID, so the id stays stable for a
        // machine as long as the key is unchanged.
        QByteArray digest = QMessageAuthenticationCode::hash(machineId, key, QCryptographicHash::Sha256);
        return QUuid::createUuidV5(kNamespace, digest).toString(QUuid::WithoutBraces);
    }

    QCoro::Task<PackageInfo> packageInfo() override
    {
        // Every field comes from a compile-time macro, so this task completes without suspending.
        co_return PackageInfo{QStringLiteral(VREL_APP_NAME), QStringLiteral(VREL_APP_BUNDLE),
                              QStringLiteral(VREL_APP_VERSION), QStringLiteral(VREL_APP_BUILD_NUMBER)};
    }

    std::set<NetworkTransport> currentTransports() override
    {
        // The backend is loaded once per process, on the first call; if no backend offers the
        // transport medium, every call answers an empty set.
        static const bool loaded =
            QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::TransportMedium);
        QNetworkInformation *info = loaded ? QNetworkInformation::instance() : nullptr;
        if (info == nullptr)
            return {};
        // One medium is reported at a time; unknown and other media map to Other.
        switch (info->transportMedium()) {
        case QNetworkInformation::TransportMedium::WiFi:
            return {NetworkTransport::WiFi};
        case QNetworkInformation::TransportMedium::Cellular:
            return {NetworkTransport::Mobile};
        case QNetworkInformation::TransportMedium::Ethernet:
            return {NetworkTransport::Ethernet};
        default:
            return {NetworkTransport::Other};
        }
    }

private:
    QString _deviceIdKey;
};

} // namespace

std::shared_ptr<DevicePlatform> DevicePlatform::system(const QString &deviceIdKey)
{
    return std::make_shared<SystemDevicePlatform>(deviceIdKey);
}

// The key comes from a fresh AppSettings holding the compiled defaults, not the process's loaded
// settings, so a settings-file override of device.idKey does not reach this overload.
std::shared_ptr<DevicePlatform> DevicePlatform::system()
{
    return system(AppSettings().deviceIdKey());
}

DeviceIdentity::DeviceIdentity(std::shared_ptr<DevicePlatform> platform) : _platform(std::move(platform)) {}

// Removes CRLF pairs and surrounding whitespace; the sixteen-zero id counts as none and yields
// empty.
QString DeviceIdentity::cleanPlatformId(const QString &raw)
{
    QString id = raw;
    id.remove(QStringLiteral("\r\n"));
    id = id.trimmed();
    if (id == QStringLiteral("0000000000000000"))
        return {};
    return id;
}

// The client type is fixed at 4 and is logged on every call.
int DeviceIdentity::getOsType() const
{
    Log::i(QStringLiteral("[DeviceUtils] 客户端类型: 4"));
    return 4;
}

QCoro::Task<QString> DeviceIdentity::getOsVersion()
{
    QString version = _platform->osProductName();
    Log::i(QStringLiteral("[DeviceUtils] 操作系统版本: ") + version);
    co_return version;
}

// Falls back to the system's name when there is no native source or it names no maker; a thrown
// failure is logged and gives an empty brand.
QCoro::Task<QString> DeviceIdentity::_queryBrand()
{
    try {
        // No co_await inside ?: here: g++ 12 destroys its temporaries twice.
        QString manufacturer;
        if (_native)
            manufacturer = co_await _native->getOemManufacturer();
        co_return manufacturer.isEmpty() ? unknownMaker() : manufacturer;
    } catch (const std::exception &e) {
        Log::e(QStringLiteral("[DeviceUtils] 获取设备品牌失败: ") + describeError(e));
    }
    co_return QString();
}

QCoro::Task<QString> DeviceIdentity::getBrand()
{
    // The first call starts the query and every later call awaits the same future, so the native
    // source is asked once per DeviceIdentity; an empty result is cached as well.
    if (!_brand.isValid())
        _brand = vrel::async::SharedFuture<QString>::start(_queryBrand());
    co_return co_await _brand;
}

// Not cached: each call asks the native source again, falling back to the OS product name; a
// thrown failure is logged and gives empty.
QCoro::Task<QString> DeviceIdentity::getModel()
{
    try {
        QString product;
        if (_native)
            product = co_await _native->getOemProductName();
        co_return product.isEmpty() ? _platform->osProductName() : product;
    } catch (const std::exception &e) {
        Log::e(QStringLiteral("[DeviceUtils] 获取设备型号失败: ") + describeError(e));
    }
    co_return QString();
}

QCoro::Task<QString> DeviceIdentity::_queryChannel()
{
    try {
        std::optional<QString> channel;
        if (_native)
            channel = co_await _native->getChannel();
        // An absent or empty channel becomes "2022"; a thrown failure is logged and gives an empty
        // channel.
        co_return channel && !channel->isEmpty() ? *channel : QStringLiteral("2022");
    } catch (const std::exception &e) {
        Log::e(QStringLiteral("[DeviceUtils] 获取渠道号失败: ") + describeError(e));
    }
    co_return QString();
}

QCoro::Task<QString> DeviceIdentity::getChannel()
{
    // Cached like the brand: one query per DeviceIdentity, shared by all callers.
    if (!_channel.isValid())
        _channel = vrel::async::SharedFuture<QString>::start(_queryChannel());
    co_return co_await _channel;
}

QCoro::Task<PackageInfo> DeviceIdentity::getPackageInfo()
{
    if (!_packageInfo.isValid()) {
        // The lambda gets this and a copy of the platform pointer as parameters, so its coroutine
        // frame holds them; the shared_ptr keeps the platform alive, but the DeviceIdentity must
        // outlive the task. It also keeps the info in _packageInfoValue for the synchronous
        // appVersionDisplay.
        _packageInfo = vrel::async::SharedFuture<PackageInfo>::start(
            [](DeviceIdentity *self, std::shared_ptr<DevicePlatform> platform) -> QCoro::Task<PackageInfo> {
                PackageInfo info = co_await platform->packageInfo();
                self->_packageInfoValue = info;
                co_return info;
            }(this, _platform));
    }
    co_return co_await _packageInfo;
}

// The four package getters share one packageInfo call; if it fails, each getter logs the failure
// and gives an empty result.
QCoro::Task<QString> DeviceIdentity::getAppName()
{
    try {
        co_return (co_await getPackageInfo()).appName;
    } catch (const std::exception &e) {
        Log::e(QStringLiteral("[DeviceUtils] 获取应用名称失败: ") + describeError(e));
    }
    co_return QString();
}

QCoro::Task<QString> DeviceIdentity::getBundle()
{
    try {
        co_return (co_await getPackageInfo()).packageName;
    } catch (const std::exception &e) {
        Log::e(QStringLiteral("[DeviceUtils] 获取包名失败: ") + describeError(e));
    }
    co_return QString();
}

QCoro::Task<QString> DeviceIdentity::getAppVer()
{
    try {
        co_return (co_await getPackageInfo()).version;
    } catch (const std::exception &e) {
        Log::e(QStringLiteral("[DeviceUtils] 获取应用版本失败: ") + describeError(e));
    }
    co_return QString();
}

QCoro::Task<qint64> DeviceIdentity::getAppVerCode()
{
    try {
        QString build = (co_await getPackageInfo()).buildNumber;
        bool ok = false;
        // A build number that is not a decimal integer, such as "12a", gives 0.
        qint64 code = build.toLongLong(&ok, 10);
        co_return ok ? code : 0;
    } catch (const std::exception &e) {
        Log::e(QStringLiteral("[DeviceUtils] 获取应用版本code失败: ") + describeError(e));
    }
    co_return 0;
}

QString DeviceIdentity::appVersionDisplay() const
{
    // Shows "v 1.0.0" until getPackageInfo has completed once, then the real version, e.g. "v
    // 2.3.1".
    return QStringLiteral("v ") + (_packageInfoValue ? _packageInfoValue->version : QStringLiteral("1.0.0"));
}

QCoro::Task<QString> DeviceIdentity::_createDeviceId()
{
    // Another caller may have stored one while this run waited its turn.
    QString stored = SPUtils::getString(kDeviceIdKey);
    if (!stored.isEmpty())
        co_return stored;
    QString id;
    try {
        // Only a thrown platform failure gives up, with an empty id; nothing is stored then, so a
        // later call tries again.
        id = cleanPlatformId(_platform->uniqueDeviceId());
    } catch (const std::exception &e) {
        Log::e(QStringLiteral("[DeviceUtils] 获取设备ID失败: ") + describeError(e));
        co_return QString();
    }
    // No advertising identifier on the desktop: a random one takes its place.
    if (id.isEmpty())
        id = newUuid();
    QString storeError;
    try {
        // A failed store is logged but the id is still returned, so this caller keeps an id that a
        // later creation may not reproduce.
        const bool stored = co_await SPUtils::setString(kDeviceIdKey, id);
        if (!stored)
            storeError = QStringLiteral("the device id could not be stored");
    } catch (const std::exception &e) {
        storeError = describeError(e);
    }
    if (!storeError.isEmpty())
        Log::e(QStringLiteral("[DeviceUtils] 获取设备ID失败: ") + storeError);
    co_return id;
}

QCoro::Task<QString> DeviceIdentity::getDeviceId()
{
    // Without consent the placeholder is returned and nothing is read or stored.
    if (!consentGiven())
        co_return kDefaultId;
    // A stored id skips the queue entirely; only first callers wait their turn.
    QString stored = SPUtils::getString(kDeviceIdKey);
    if (!stored.isEmpty())
        co_return stored;
    // One creation at a time: concurrent first callers get the same id.
    const std::function<QCoro::Task<QString>()> create = [this] { return _createDeviceId(); };
    co_return co_await _creatingDeviceId.run(create);
}

// Answers as getDeviceId does, but any thrown failure is logged and gives "default" instead of
// propagating.
QCoro::Task<QString> DeviceIdentity::getUuid()
{
    try {
        if (!consentGiven())
            co_return kDefaultId;
        QString stored = SPUtils::getString(kDeviceIdKey);
        if (!stored.isEmpty())
            co_return stored;
        co_return co_await getDeviceId();
    } catch (const std::exception &e) {
        Log::e(QStringLiteral("[DeviceUtils] 获取唯一ID失败: ") + describeError(e));
    }
    co_return kDefaultId;
}

// A different random UUID on every call; empty without consent.
QCoro::Task<QString> DeviceIdentity::getOaId()
{
    co_return consentGiven() ? newUuid() : QString();
}

// Wi-Fi gives 1 and mobile 5, with Wi-Fi winning when both are present; anything else, or a
// failure, gives 0.
int DeviceIdentity::getNet()
{
    try {
        std::set<NetworkTransport> transports = _platform->currentTransports();
        if (transports.count(NetworkTransport::WiFi) != 0)
            return 1;
        if (transports.count(NetworkTransport::Mobile) != 0)
            return 5;
    } catch (...) {
    }
    return 0;
}

// -1 when there is no native source or when it throws.
QCoro::Task<int> DeviceIdentity::getPowerSaveMode()
{
    if (!_native)
        co_return -1;
    try {
        co_return co_await _native->getPowerSaveMode();
    } catch (...) {
    }
    co_return -1;
}

// The fields are awaited one after another in this order, so a first call waits for each slow
// query in turn; carrier is always 0, and make, caid and idfa come from getMake, getCAID and
// getIDFA.
QCoro::Task<Json> DeviceIdentity::getPublicInfo()
{
    using vrel::json::fromQString;
    Json map = Json::object();
    map["powerSaveMode"] = co_await getPowerSaveMode();
    map["os"] = getOsType();
    map["osv"] = fromQString(co_await getOsVersion());
    map["deviceId"] = fromQString(co_await getDeviceId());
    map["make"] = fromQString(getMake());
    map["brand"] = fromQString(co_await getBrand());
    map["model"] = fromQString(co_await getModel());
    map["channel"] = fromQString(co_await getChannel());
    map["appVer"] = fromQString(co_await getAppVer());
    map["uuid"] = fromQString(co_await getUuid());
    map["bundle"] = fromQString(co_await getBundle());
    map["appVerCode"] = co_await getAppVerCode();
    map["net"] = getNet();
    map["carrier"] = 0;
    map["oaid"] = fromQString(co_await getOaId());
    map["caid"] = getCAID();
    map["idfa"] = fromQString(getIDFA());
    co_return map;
}

// The fields that both report texts begin with; uid is the text "null" when no UserSession is
// registered or it has no current uid.
QCoro::Task<Json> DeviceIdentity::_reportHead()
{
    using vrel::json::fromQString;
    Json map = Json::object();
    const UserSession *user = DependencyRegistry::instance().find<UserSession>();
    map["uid"] = fromQString(textOrNull(user != nullptr ? user->currentUid() : std::nullopt));
    map["uuid"] = fromQString(co_await getUuid());
    map["make"] = fromQString(getMake());
    map["brand"] = fromQString(co_await getBrand());
    map["model"] = fromQString(co_await getModel());
    map["os"] = getOsType();
    map["osv"] = fromQString(co_await getOsVersion());
    map["appVer"] = fromQString(co_await getAppVer());
    map["channel"] = fromQString(co_await getChannel());
    co_return map;
}

namespace {

// The current user's proxy mode; null without a user.
Json boostModeValue()
{
    // Without a registered UserSession the mode is JSON null, unlike the text "null" used by the
    // other missing fields.
    const UserSession *user = DependencyRegistry::instance().find<UserSession>();
    return user != nullptr ? Json(user->selectModel()) : Json(nullptr);
}

} // namespace

QCoro::Task<QString> DeviceIdentity::getBoostReportInfo()
{
    using vrel::json::fromQString;
    Json map = co_await _reportHead();
    // The node comes from the registered LineCatalogue's selected line; with no catalogue or no
    // selected line, both node fields are the text "null".
    const LineCatalogue *lines = DependencyRegistry::instance().find<LineCatalogue>();
    std::optional<ReportNode> line = lines != nullptr ? lines->selectedLine() : std::nullopt;
    map["nodeIp"] = fromQString(textOrNull(line ? std::optional(line->address) : std::nullopt));
    map["nodePort"] = fromQString(textOrNull(line ? std::optional(line->port) : std::nullopt));
    map["boostMode"] = boostModeValue();
    co_return vrel::json::dump(map);
}

QCoro::Task<QString> DeviceIdentity::getNetReportInfo(std::optional<ReportNode> connection)
{
    using vrel::json::fromQString;
    Json map = co_await _reportHead();
    // Whole seconds since the epoch as decimal text; the integer division drops milliseconds, e.g.
    // 90500 ms gives "90".
    map["eventTime"] = fromQString(QString::number(vrel::async::Clock::instance().epochMs() / 1000));
    // Unlike the boost report, the node here is the connection passed in, not the catalogue's
    // selected line.
    map["nodeIp"] = fromQString(textOrNull(connection ? std::optional(connection->address) : std::nullopt));
    map["nodePort"] = fromQString(textOrNull(connection ? std::optional(connection->port) : std::nullopt));
    map["boostMode"] = boostModeValue();
    co_return vrel::json::dump(map);
}

DeviceIdentity &DeviceUtils::current()
{
    return DependencyRegistry::instance().required<DeviceIdentity>();
}
