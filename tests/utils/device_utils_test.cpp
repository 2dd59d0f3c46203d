/*
 * Tests of the device facts the library reports: the device id and UUID, held back until the user
 * agrees, then created once, cleaned and stored; the system platform's derived id; vendor strings
 * and channel from an optional native source, kept after their first answer; package facts,
 * network kind, and the public and report maps. FakePlatform and FakeNative take the place of the
 * platform and the native channel and count their calls. Identity builds a DeviceIdentity over a
 * FakePlatform and holds it through ScopedIdentity for its scope, and each test has its own store
 * through ScopedStore.
 */
#include "utils_support.h"

#include "core/dependency_registry.h"
#include "core/seams/boost.h"
#include "core/seams/user_session.h"
#include "utils/app_settings.h"
#include "vrel_async/clock.h"

#include <QCoroTask>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <sys/resource.h>

namespace {

// A random (version 4) UUID in lower case with the variant digit 8, 9, a or b, the form of the
// fallback device id and of the oaid.
const QRegularExpression kUuid(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));

// Platform answers a test sets: idReads counts uniqueDeviceId() calls, which throw while idFails
// is set; packageInfo() answers with a copy of package.
class FakePlatform : public DevicePlatform {
public:
    QString product = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
    QString rawId = QStringLiteral("machine-id-1");
    bool idFails = false;
    int idReads = 0;
    // Package facts of every test; PackageFactsAndNetwork changes only their buildNumber.
    PackageInfo package{QStringLiteral("VrelPellora"), QStringLiteral("com.vrel.pellora"), QStringLiteral("1.12.1"),
                        QStringLiteral("201")};
    std::set<NetworkTransport> transports;

    QString osProductName() override { return product; }
    QString uniqueDeviceId() override
    {
        ++idReads;
        if (idFails)
            throw std::runtime_error("no machine id");
        return rawId;
    }
    QCoro::Task<PackageInfo> packageInfo() override { co_return PackageInfo(package); }
    std::set<NetworkTransport> currentTransports() override { return transports; }
};

// Native channel whose three string answers throw while fails is set; brandCalls and channelCalls
// count getOemManufacturer() and getChannel() calls, so a test can see that answers are kept. The
// power save mode is always 1.
class FakeNative : public DeviceNativeSource {
public:
    QString manufacturer;
    QString product;
    std::optional<QString> channel;
    bool fails = false;
    int channelCalls = 0;
    int brandCalls = 0;

    QCoro::Task<QString> getOemManufacturer() override
    {
        ++brandCalls;
        if (fails)
            throw std::runtime_error("channel closed");
        co_return QString(manufacturer);
    }
    QCoro::Task<QString> getOemProductName() override
    {
        if (fails)
            throw std::runtime_error("channel closed");
        co_return QString(product);
    }
    QCoro::Task<std::optional<QString>> getChannel() override
    {
        ++channelCalls;
        if (fails)
            throw std::runtime_error("channel closed");
        co_return std::optional<QString>(channel);
    }
    QCoro::Task<int> getPowerSaveMode() override { co_return 1; }
};

// Members are built in declaration order, the platform, the DeviceIdentity over it, then its
// scoped registration, and the registration goes first when an Identity is destroyed.
struct Identity {
    std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
    std::shared_ptr<DeviceIdentity> identity = std::make_shared<DeviceIdentity>(platform);
    ScopedIdentity scoped{identity};
};

// Stores the agreement flag that getDeviceId(), getUuid() and getOaId() check before they create
// or read an id.
void setConsent(bool agreed)
{
    runSync(SPUtils::setBool(QStringLiteral("is_agree_agreement"), agreed));
}

// Before agreement no id is read or stored: device id and UUID are the text default and oaid is
// empty. After it, an empty platform id gives a random UUID, read once for two callers, stored,
// and found again by a later process.
TEST(DeviceUtils, IdentityBeforeAndAfterConsent)
{
    QTemporaryDir dir;
    QString idAfter;
    {
        // A store on a folder: the second store on the same folder, below, plays the next process.
        ScopedStore store(std::make_shared<SPStore>(folderOpener(dir.path())));
        runSync(SPUtils::init());
        Identity device;
        EXPECT_EQ(runSync(DeviceUtils::getDeviceId()), QStringLiteral("default"));
        EXPECT_EQ(runSync(DeviceUtils::getUuid()), QStringLiteral("default"));
        EXPECT_EQ(runSync(DeviceUtils::getOaId()), QString());
        // The platform was never asked before agreement.
        EXPECT_EQ(device.platform->idReads, 0);
        EXPECT_EQ(SPUtils::getString(QStringLiteral("local_deviceId")), QString());

        setConsent(true);
        device.platform->rawId = QString(); // falls back to a random id
        // Two first callers at once share one creation.
        auto first = DeviceUtils::getDeviceId();
        auto second = DeviceUtils::getDeviceId();
        idAfter = runSync(std::move(first));
        EXPECT_EQ(runSync(std::move(second)), idAfter);
        EXPECT_TRUE(kUuid.match(idAfter).hasMatch()) << idAfter.toStdString();
        EXPECT_EQ(device.platform->idReads, 1);
        EXPECT_EQ(runSync(DeviceUtils::getUuid()), idAfter);
        // oaid is a fresh random UUID on every call, unlike the stored device id.
        EXPECT_TRUE(kUuid.match(runSync(DeviceUtils::getOaId())).hasMatch());
        EXPECT_NE(runSync(DeviceUtils::getOaId()), runSync(DeviceUtils::getOaId()));
        // Flushes to disk so the next store on the folder finds the id.
        runSync(store->platformStore()->flush());
    }
    // A later process reads the stored id.
    ScopedStore store(std::make_shared<SPStore>(folderOpener(dir.path())));
    runSync(SPUtils::init());
    Identity device;
    EXPECT_EQ(runSync(DeviceUtils::getDeviceId()), idAfter);
    // The stored id is used; the platform is not asked again.
    EXPECT_EQ(device.platform->idReads, 0);
}

// CR and LF are removed, inside the text too, and the ends trimmed: "  A\r\nB  " gives AB. An id
// that is empty after that, or the sixteen zeros, falls back to a random UUID. Each result is also
// what local_deviceId then holds.
TEST(DeviceUtils, PlatformIdCleaning)
{
    ScopedStore store(memoryStore());
    setConsent(true);
    struct Case {
        QString raw;
        QString id; // empty: a random UUID
    };
    const Case cases[] = {
        {QStringLiteral("\r\nABC \r\n"), QStringLiteral("ABC")},
        {QStringLiteral("  A\r\nB  "), QStringLiteral("AB")},
        {QStringLiteral("0000000000000000"), QString()},
        {QStringLiteral(" 0000000000000000\r\n"), QString()},
        {QString(), QString()},
        {QStringLiteral("\r\n"), QString()},
    };
    for (const Case &c : cases) {
        // Removing the stored id makes every case create its id anew.
        runSync(SPUtils::remove(QStringLiteral("local_deviceId")));
        Identity device;
        device.platform->rawId = c.raw;
        QString id = runSync(DeviceUtils::getDeviceId());
        if (c.id.isEmpty())
            EXPECT_TRUE(kUuid.match(id).hasMatch()) << c.raw.toStdString() << " -> " << id.toStdString();
        else
            EXPECT_EQ(id, c.id) << c.raw.toStdString();
        EXPECT_EQ(SPUtils::getString(QStringLiteral("local_deviceId")), id);
    }

    // An id that cannot be read gives the empty text, stores nothing and is
    // asked again next time.
    LogCapture log;
    runSync(SPUtils::remove(QStringLiteral("local_deviceId")));
    Identity device;
    device.platform->idFails = true;
    EXPECT_EQ(runSync(DeviceUtils::getDeviceId()), QString());
    EXPECT_TRUE(log.has(QStringLiteral("[DeviceUtils] 获取设备ID失败: no machine id")));
    device.platform->idFails = false;
    // With reading back the next call asks the platform again and gets its raw id, showing the
    // failure stored nothing.
    EXPECT_EQ(runSync(DeviceUtils::getDeviceId()), QStringLiteral("machine-id-1"));
}

// The system platform's id is 36 characters long, does not contain the raw machine id, and is the
// same on a second call; skipped where the host has no machine id.
TEST(DeviceUtils, SystemPlatformIdIsDerivedNotTheRawMachineId)
{
    auto platform = DevicePlatform::system();
    QString id = platform->uniqueDeviceId();
    QByteArray machine = QSysInfo::machineUniqueId();
    if (machine.isEmpty())
        GTEST_SKIP() << "no machine id on this host";
    EXPECT_EQ(id.size(), 36);
    EXPECT_FALSE(id.contains(QString::fromLatin1(machine)));
    EXPECT_EQ(platform->uniqueDeviceId(), id); // stable
}

// Under any key of the app the id is a valid RFC 4122 UUID: version 5 (named)
// and the RFC's variant.
TEST(DeviceUtils, SystemPlatformIdIsAValidUuid)
{
    if (QSysInfo::machineUniqueId().isEmpty())
        GTEST_SKIP() << "no machine id on this host";
    const QRegularExpression named(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-5[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    QStringList ids;
    // "": no key given, the setting's compiled default.
    for (const char *key : {"", "a", "b", "c", "d", "e", "f", "g"}) {
        // An empty key selects the overload without a key; each letter is passed as the key, and
        // every key must give its own id.
        auto platform = *key != 0 ? DevicePlatform::system(QString::fromLatin1(key)) : DevicePlatform::system();
        const QString id = platform->uniqueDeviceId();
        EXPECT_TRUE(named.match(id).hasMatch()) << key << ": " << id.toStdString();
        EXPECT_FALSE(ids.contains(id)) << key;
        ids.append(id);
    }
}

// Writes to regular files fail beyond `bytes` while it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &_previous);
        // SIGXFSZ is ignored so that a write past the limit fails with an error instead of ending
        // the process; the old handler is kept for the destructor.
        _previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit changes; the hard limit stays, so the destructor may raise the soft
        // one back.
        const rlimit limit{bytes, _previous.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &_previous);
        std::signal(SIGXFSZ, _previousHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit _previous{};
    void (*_previousHandler)(int) = SIG_DFL;
};

// With the agreement already on disk, the id is created under an 8192-byte file limit:
// getDeviceId() still returns the platform id and logs that it could not be stored.
TEST(DeviceUtils, AnIdThatCannotBeStoredIsStillGivenAndTheFailureLogged)
{
    QTemporaryDir dir;
    ScopedStore store(std::make_shared<SPStore>(folderOpener(dir.path())));
    runSync(SPUtils::init());
    setConsent(true);
    // Flushing before the limit puts the agreement on disk while writes still succeed.
    runSync(store->platformStore()->flush());
    Identity device;
    LogCapture log;
    QString id;
    {
        // The store cannot write past its first two pages.
        FileSizeLimit full(8192);
        id = runSync(DeviceUtils::getDeviceId());
    }
    EXPECT_EQ(id, QStringLiteral("machine-id-1"));
    EXPECT_TRUE(log.has(QStringLiteral("[DeviceUtils] 获取设备ID失败: the device id could not be stored")))
        << log.lines.join('\n').toStdString();
}

// Without a native source, or with empty answers, brand falls back to Linux, model to the OS
// product name and channel to 2022; an absent channel also gives 2022 while brand and model come
// from the source. When the source throws, all three are empty and each failure is logged.
TEST(DeviceUtils, VendorStringsAndChannel)
{
    ScopedStore store(memoryStore());
    struct Case {
        const char *name;
        bool installed;
        QString manufacturer;
        QString product;
        std::optional<QString> channel;
        bool fails;
        QString brand;
        QString model;
        QString channelOut;
    };
    const QString os = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
    const Case cases[] = {
        {"no channel client", false, {}, {}, {}, false, QStringLiteral("Linux"), os, QStringLiteral("2022")},
        {"empty answers", true, QString(""), QString(""), QString(""), false, QStringLiteral("Linux"), os,
         QStringLiteral("2022")},
        {"absent channel", true, QStringLiteral("LENOVO"), QStringLiteral("20XW"), std::nullopt, false,
         QStringLiteral("LENOVO"), QStringLiteral("20XW"), QStringLiteral("2022")},
        {"answers", true, QStringLiteral("Dell Inc."), QStringLiteral("XPS 13"), QStringLiteral("3001"), false,
         QStringLiteral("Dell Inc."), QStringLiteral("XPS 13"), QStringLiteral("3001")},
        {"failures", true, {}, {}, {}, true, QString(), QString(), QString()},
    };
    for (const Case &c : cases) {
        LogCapture log;
        // A fresh Identity per case starts with no native source and no kept answers, as the call
        // counts of 1 per case show.
        Identity device;
        auto native = std::make_shared<FakeNative>();
        native->manufacturer = c.manufacturer;
        native->product = c.product;
        native->channel = c.channel;
        native->fails = c.fails;
        if (c.installed)
            DeviceUtils::setNativeSource(native);
        EXPECT_EQ(runSync(DeviceUtils::getBrand()), c.brand) << c.name;
        EXPECT_EQ(runSync(DeviceUtils::getModel()), c.model) << c.name;
        EXPECT_EQ(runSync(DeviceUtils::getChannel()), c.channelOut) << c.name;
        // Brand and channel are asked once per process, whatever they gave.
        native->fails = false;
        native->channel = QStringLiteral("9999");
        native->manufacturer = QStringLiteral("Other");
        EXPECT_EQ(runSync(DeviceUtils::getChannel()), c.channelOut) << c.name;
        EXPECT_EQ(runSync(DeviceUtils::getBrand()), c.brand) << c.name;
        // The second round changed every answer; equal results and one call each show that the
        // first answers, failures included, were kept.
        EXPECT_EQ(native->channelCalls, c.installed ? 1 : 0) << c.name;
        EXPECT_EQ(native->brandCalls, c.installed ? 1 : 0) << c.name;
        if (c.fails) {
            EXPECT_TRUE(log.has(QStringLiteral("[DeviceUtils] 获取设备品牌失败: channel closed")));
            EXPECT_TRUE(log.has(QStringLiteral("[DeviceUtils] 获取设备型号失败: channel closed")));
            EXPECT_TRUE(log.has(QStringLiteral("[DeviceUtils] 获取渠道号失败: channel closed")));
        }
    }
}

TEST(DeviceUtils, PackageFactsAndNetwork)
{
    ScopedStore store(memoryStore());
    struct VerCase {
        QString build;
        qint64 code;
    };
    for (const VerCase &c : {VerCase{QStringLiteral("201"), 201}, VerCase{QStringLiteral("12a"), 0},
                             VerCase{QString(), 0}, VerCase{QStringLiteral("-3"), -3}}) {
        Identity device;
        device.platform->package.buildNumber = c.build;
        // Before the package facts are fetched, the display is the compiled version; after
        // getAppVerCode() it is the package's.
        EXPECT_EQ(DeviceUtils::appVersionDisplay(), QStringLiteral("v 1.0.0"));
        // The build number as an integer: 201 stays 201, -3 stays -3, and text that is no number
        // (12a, empty) gives 0.
        EXPECT_EQ(runSync(DeviceUtils::getAppVerCode()), c.code) << c.build.toStdString();
        EXPECT_EQ(DeviceUtils::appVersionDisplay(), QStringLiteral("v 1.12.1"));
        EXPECT_EQ(runSync(DeviceUtils::getAppName()), QStringLiteral("VrelPellora"));
        EXPECT_EQ(runSync(DeviceUtils::getBundle()), QStringLiteral("com.vrel.pellora"));
        EXPECT_EQ(runSync(DeviceUtils::getAppVer()), QStringLiteral("1.12.1"));
    }

    struct NetCase {
        std::set<NetworkTransport> transports;
        int net;
    };
    // WiFi present gives 1 whatever else is there, mobile alone 5, ethernet alone or no transport
    // 0.
    const NetCase nets[] = {
        {{NetworkTransport::WiFi, NetworkTransport::Ethernet}, 1},
        {{NetworkTransport::Mobile}, 5},
        {{NetworkTransport::WiFi, NetworkTransport::Mobile}, 1},
        {{NetworkTransport::Ethernet}, 0},
        {{}, 0},
    };
    Identity device;
    for (const NetCase &c : nets) {
        device.platform->transports = c.transports;
        EXPECT_EQ(DeviceUtils::getNet(), c.net);
    }
}

// The public map has these keys in this fixed order, with numbers for powerSaveMode, os,
// appVerCode, net and carrier, strings for the others and an empty object for caid.
TEST(DeviceUtils, PublicMapKeysOrderAndTypes)
{
    ScopedStore store(memoryStore());
    setConsent(true);
    Identity device;
    auto native = std::make_shared<FakeNative>();
    native->manufacturer = QStringLiteral("LENOVO");
    native->product = QStringLiteral("20XW");
    native->channel = QStringLiteral("2022");
    DeviceUtils::setNativeSource(native);
    device.platform->transports = {NetworkTransport::WiFi};

    nlohmann::ordered_json map = runSync(DeviceUtils::getPublicInfo());
    std::vector<std::string> keys;
    for (const auto &[key, value] : map.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"powerSaveMode", "os", "osv", "deviceId", "make", "brand", "model",
                                              "channel", "appVer", "uuid", "bundle", "appVerCode", "net", "carrier",
                                              "oaid", "caid", "idfa"}));
    // The FakeNative's power save mode.
    EXPECT_EQ(map["powerSaveMode"], 1);
    EXPECT_EQ(map["os"], 4);
    EXPECT_EQ(map["osv"], "Debian GNU/Linux 12 (bookworm)");
    // deviceId and uuid are the same stored id.
    EXPECT_EQ(map["deviceId"], "machine-id-1");
    EXPECT_EQ(map["uuid"], "machine-id-1");
    // make stays empty even with a manufacturer set; brand carries the manufacturer.
    EXPECT_EQ(map["make"], "");
    EXPECT_EQ(map["brand"], "LENOVO");
    EXPECT_EQ(map["model"], "20XW");
    EXPECT_EQ(map["channel"], "2022");
    EXPECT_EQ(map["appVer"], "1.12.1");
    EXPECT_EQ(map["bundle"], "com.vrel.pellora");
    EXPECT_TRUE(map["appVerCode"].is_number_integer());
    EXPECT_EQ(map["appVerCode"], 201);
    EXPECT_EQ(map["net"], 1);
    EXPECT_EQ(map["carrier"], 0);
    EXPECT_TRUE(map["oaid"].is_string());
    // oaid is a random id of 36 characters.
    EXPECT_EQ(map["oaid"].get<std::string>().size(), 36u);
    EXPECT_TRUE(map["caid"].is_object() && map["caid"].empty());
    EXPECT_EQ(map["idfa"], "");

    // Without the channel client the program counts as unknown power state.
    Identity bare;
    // A new Identity has no native source, so powerSaveMode reads -1.
    EXPECT_EQ(runSync(DeviceUtils::getPublicInfo())["powerSaveMode"], -1);
}

// Both report maps are JSON text with keys in a fixed order. Without a registered user and line,
// uid, nodeIp and nodePort are the text null and boostMode a JSON null; with them they carry the
// uid, the selected line's address and port, and the proxy mode. Only the net map has eventTime.
TEST(DeviceUtils, ReportMaps)
{
    ScopedStore store(memoryStore());
    setConsent(true);
    // The expected eventTime 1700000123 is this clock's value with its last six digits dropped.
    vrel::async::ManualClock clock(1'700'000'123'456'789);
    vrel::async::ScopedClock use(clock);
    Identity device;
    // With no native source model and osv both take this OS product name, and brand falls back to
    // Linux.
    device.platform->product = QStringLiteral("OS");

    EXPECT_EQ(runSync(DeviceUtils::getNetReportInfo()),
              QStringLiteral(R"({"uid":"null","uuid":"machine-id-1","make":"","brand":"Linux","model":"OS","os":4,)"
                             R"("osv":"OS","appVer":"1.12.1","channel":"2022","eventTime":"1700000123",)"
                             R"("nodeIp":"null","nodePort":"null","boostMode":null})"));

    // The user "42" in proxy mode 2 on its selected line.
    struct KnownUser final : UserSession {
        QString token() const override { return QString(); }
        bool isLogin() const override { return true; }
        std::optional<QString> currentUid() const override { return QStringLiteral("42"); }
        qint64 selectModel() const override { return 2; }
        QCoro::Task<> applyInitData(std::optional<nlohmann::ordered_json>) override { co_return; }
        QCoro::Task<> clearAllUserData() override { co_return; }
    } user;
    struct OneLine final : LineCatalogue {
        bool shouldUpdateRouteList() const override { return false; }
        QCoro::Task<> updateLineList() override { co_return; }
        std::optional<ReportNode> selectedLine() const override { return ReportNode{"1.2.3.4", "443"}; }
    } lines;
    ScopedRegistration<UserSession> userScope{&user};
    ScopedRegistration<LineCatalogue> lineScope{&lines};
    EXPECT_EQ(runSync(DeviceUtils::getBoostReportInfo()),
              QStringLiteral(R"({"uid":"42","uuid":"machine-id-1","make":"","brand":"Linux","model":"OS","os":4,)"
                             R"("osv":"OS","appVer":"1.12.1","channel":"2022","nodeIp":"1.2.3.4","nodePort":"443",)"
                             R"("boostMode":2})"));
    // A node handed in wins over the registered line's selected node in the net map.
    EXPECT_EQ(nlohmann::ordered_json::parse(
                  runSync(DeviceUtils::getNetReportInfo(ReportNode{"5.6.7.8", "8443"})).toStdString())["nodeIp"],
              "5.6.7.8");
}

} // namespace
