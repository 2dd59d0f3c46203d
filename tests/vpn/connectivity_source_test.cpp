// The connectivity kinds: the /sys/class/net scan, the network manager's
// connection types, and the reachability the domain diagnosis is given.

#include "reach_support.h"

#include "support/test_settings.h"
#include "utils/app_settings.h"
#include "vpn/domain_reachability.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

namespace {

// One interface folder as the kernel shows it.
struct Interface {
    QString name;
    QString operstate;
    QString flags;
    // Defaults to true so most cases count the interface as addressed; false makes the scan's
    // address predicate answer no for this name.
    bool address = true;
    // When set, an empty "wireless" subfolder is created, which the table expects to make any name
    // count as wifi.
    bool wireless = false;
};

// Builds a fake /sys/class/net under `dir`, one folder per interface with one-line "operstate" and
// "flags" files and an optional "wireless" subfolder. It then runs SysNetScan on it and returns
// its kinds. The address test is answered from the names whose `address` is set, so a folder alone
// never makes an interface addressed.
QStringList scan(const QTemporaryDir &dir, const std::vector<Interface> &interfaces)
{
    QSet<QString> withAddress;
    for (const Interface &i : interfaces) {
        const QString folder = dir.filePath(i.name);
        QDir().mkpath(folder);
        // If a file cannot be opened it is simply not written, and the scan then sees that
        // interface without it.
        auto write = [&folder](const char *name, const QString &text) {
            QFile file(folder + QLatin1Char('/') + QLatin1String(name));
            if (file.open(QIODevice::WriteOnly))
                file.write(text.toLatin1() + '\n');
        };
        write("operstate", i.operstate);
        write("flags", i.flags);
        if (i.wireless)
            QDir().mkpath(folder + QStringLiteral("/wireless"));
        if (i.address)
            withAddress.insert(i.name);
    }
    // The predicate captures a copy of the set, so the scanner never reads the local after this
    // function returns.
    const SysNetScan scanner(dir.path(), [withAddress](const QString &name) { return withAddress.contains(name); });
    return scanner.kinds();
}

TEST(SysNetScan, KindsOfTheUpInterfacesWithAnAddress)
{
    const QString up = QStringLiteral("up");
    const QString down = QStringLiteral("down");
    const QString unknown = QStringLiteral("unknown");
    // tunUp and tunDown differ only in their last hex digit; the table expects only tunUp to make
    // a tun with operstate "unknown" count.
    const QString upFlags = QStringLiteral("0x1003");
    const QString tunUp = QStringLiteral("0x1091");
    const QString tunDown = QStringLiteral("0x1090");
    struct Case {
        const char *name;
        std::vector<Interface> interfaces;
        QStringList kinds;
    };
    // An empty result is reported as the single kind "none", never as an empty list. Several VPN
    // devices give one "vpn", and kinds come out sorted: wlan0 and tun0/tun1 give {"vpn", "wifi"},
    // while lo and the down docker0 add nothing.
    const Case cases[] = {
        {"nothing at all", {}, {QStringLiteral("none")}},
        {"only the loopback", {{QStringLiteral("lo"), unknown, QStringLiteral("0x9")}}, {QStringLiteral("none")}},
        {"a cable", {{QStringLiteral("enp3s0"), up, upFlags}}, {QStringLiteral("ethernet")}},
        {"a cable without an address", {{QStringLiteral("eth0"), up, upFlags, false}}, {QStringLiteral("none")}},
        {"a cable unplugged", {{QStringLiteral("eth0"), down, QStringLiteral("0x1003")}}, {QStringLiteral("none")}},
        {"wi-fi by name", {{QStringLiteral("wlp2s0"), up, upFlags}}, {QStringLiteral("wifi")}},
        {"wi-fi by its wireless folder",
         {{QStringLiteral("enx001122"), up, upFlags, true, true}},
         {QStringLiteral("wifi")}},
        {"a tun device reports unknown", {{QStringLiteral("tun0"), unknown, tunUp}}, {QStringLiteral("vpn")}},
        {"a tun device that is down", {{QStringLiteral("tun0"), unknown, tunDown}}, {QStringLiteral("none")}},
        {"a tun device without an address",
         {{QStringLiteral("tun0"), unknown, tunUp, false}},
         {QStringLiteral("none")}},
        {"wireguard, ppp and tailscale",
         {{QStringLiteral("wg0"), unknown, tunUp},
          {QStringLiteral("ppp0"), unknown, tunUp},
          {QStringLiteral("tailscale0"), unknown, tunUp}},
         {QStringLiteral("vpn")}},
        {"wi-fi and a VPN, in name order, each once",
         {{QStringLiteral("wlan0"), up, upFlags},
          {QStringLiteral("tun1"), unknown, tunUp},
          {QStringLiteral("lo"), unknown, QStringLiteral("0x9")},
          {QStringLiteral("docker0"), down, QStringLiteral("0x1003")},
          {QStringLiteral("tun0"), unknown, tunUp}},
         {QStringLiteral("vpn"), QStringLiteral("wifi")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per case keeps one case's interfaces out of the next case's scan.
        QTemporaryDir dir;
        EXPECT_EQ(scan(dir, c.interfaces), c.kinds);
    }
}

TEST(SysNetScan, AMissingFolderIsNoNetwork)
{
    QTemporaryDir dir;
    // The predicate says every name has an address, so the "none" here comes only from the absent
    // root folder.
    const SysNetScan scanner(dir.filePath(QStringLiteral("absent")), [](const QString &) { return true; });
    EXPECT_EQ(scanner.kinds(), QStringList{QStringLiteral("none")});
}

// The network manager's connections merged with the interfaces: an up,
// addressed interface counts whatever the manager says, a manager with
// nothing active leaves the interfaces to decide, and where no manager
// answers the interfaces alone do. The manager's connection types go through
// its kinds (loopback counts for nothing, a bridge is "other").
TEST(ManagedConnectivity, TheManagersConnectionsAndTheInterfacesTogether)
{
    const QString up = QStringLiteral("up");
    const QString upFlags = QStringLiteral("0x1003");
    const QString tunUp = QStringLiteral("0x1091");
    struct Case {
        const char *name;
        std::optional<QStringList> active; // the manager's connection types; none: no manager
        std::vector<Interface> interfaces;
        QStringList kinds;
    };
    // Merged results keep the manager's order and append interface kinds after it: the manager's
    // cable plus an up tun gives {"ethernet", "vpn"}, not a sorted list. The same wi-fi reported
    // by both appears once.
    const Case cases[] = {
        {"a cable the manager does not manage",
         QStringList{},
         {{QStringLiteral("eth0"), up, upFlags}},
         {QStringLiteral("ethernet")}},
        {"nothing active, nothing up", QStringList{}, {}, {QStringLiteral("none")}},
        {"only the manager's loopback", QStringList{QStringLiteral("loopback")}, {}, {QStringLiteral("none")}},
        {"the manager's wi-fi and the same interface",
         QStringList{QStringLiteral("802-11-wireless")},
         {{QStringLiteral("wlan0"), up, upFlags}},
         {QStringLiteral("wifi")}},
        {"the manager's cable and a VPN client's tun",
         QStringList{QStringLiteral("802-3-ethernet")},
         {{QStringLiteral("tun0"), QStringLiteral("unknown"), tunUp}},
         {QStringLiteral("ethernet"), QStringLiteral("vpn")}},
        {"the manager's mobile, wireguard and a bridge",
         QStringList{QStringLiteral("gsm"), QStringLiteral("wireguard"), QStringLiteral("bridge")},
         {},
         {QStringLiteral("mobile"), QStringLiteral("vpn"), QStringLiteral("other")}},
        {"no manager answers", std::nullopt, {{QStringLiteral("eth0"), up, upFlags}}, {QStringLiteral("ethernet")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        QSet<QString> withAddress;
        for (const Interface &i : c.interfaces) {
            const QString folder = dir.filePath(i.name);
            QDir().mkpath(folder);
            // Only operstate and flags are written; `address` and `wireless` are ignored here. A
            // failed open ends the whole test, not just this case.
            for (const auto &[name, text] : {std::pair{"operstate", i.operstate}, std::pair{"flags", i.flags}}) {
                QFile file(folder + QLatin1Char('/') + QLatin1String(name));
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(text.toLatin1() + '\n');
            }
            // Every interface in this test is treated as addressed.
            withAddress.insert(i.name);
        }
        const std::optional<QStringList> active = c.active;
        // The query maps the case's types through networkManagerKind, drops empty kinds and
        // repeats, and answers kNone when nothing is left. For example, {"loopback"} maps to
        // nothing and so yields {"none"}. A missing `active` answers nullopt, the no-manager path.
        ManagedConnectivity connectivity(
            [active]() -> QCoro::Task<std::optional<QStringList>> {
                if (!active)
                    co_return std::nullopt;
                QStringList kinds;
                for (const QString &type : *active) {
                    const QString kind = networkManagerKind(type);
                    if (!kind.isEmpty() && !kinds.contains(kind))
                        kinds << kind;
                }
                if (kinds.isEmpty())
                    kinds << ConnectivitySource::kNone;
                co_return kinds;
            },
            SysNetScan(dir.path(), [withAddress](const QString &name) { return withAddress.contains(name); }));
        // The assert stops the test if the task never finishes within the 5000 limit, so value()
        // is only read from a finished task.
        Pending<QStringList> kinds(connectivity.connectivity());
        ASSERT_TRUE(waitUntil([&] { return kinds.done(); }, 5000));
        EXPECT_EQ(kinds.value(), c.kinds);
    }
}

// The domain diagnosis gets the public check's verdict and its whole
// diagnostics map.
TEST(DomainDiagnosisReachability, TheCheckWithItsDetails)
{
    // The faked kinds are what the diagnosis reports as "networkTypes" below.
    ScopedConnectivity connectivity;
    connectivity.fake.kinds = {QStringLiteral("wifi")};
    QTcpServer open;
    // Port 0 lets the system pick a free port, which the settings then point the probes at.
    ASSERT_TRUE(open.listen(QHostAddress::LocalHost, 0));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    ASSERT_TRUE(writeTestSettings(path, {{"reachability.hostA", "127.0.0.2"},
                                         {"reachability.hostB", "127.0.0.1"},
                                         {"reachability.port", open.serverPort()}}));
    // Loading replaces the process-wide settings, which is why they are reloaded right after the
    // wait.
    ASSERT_TRUE(AppSettings::instance().load(path));
    Pending<ServiceDomainManager::Reachability> check(domainDiagnosisReachability());
    const bool finished = waitUntil([&] { return check.done(); }, 5000);
    // The app's own settings are restored before the finished check, so a timeout cannot leave the
    // test settings in place for later tests.
    AppSettings::instance().load(AppSettings::settingsFilePath());
    ASSERT_TRUE(finished);

    const ServiceDomainManager::Reachability answer = check.value();
    EXPECT_TRUE(answer.reachable);
    const nlohmann::ordered_json &details = answer.details;
    EXPECT_EQ(details["networkTypes"], nlohmann::ordered_json::array({"wifi"}));
    EXPECT_EQ(details["status"], "reachable");
    ASSERT_EQ(details["probes"].size(), 2u);
    EXPECT_EQ(details["probes"][1]["host"], "127.0.0.1");
    EXPECT_EQ(details["probes"][1]["port"], open.serverPort());
    EXPECT_EQ(details["probes"][1]["status"], "success");
    // Only the presence of elapsedMs is checked, as its value depends on timing.
    EXPECT_TRUE(details.contains("elapsedMs"));
}

} // namespace
