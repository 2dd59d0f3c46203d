// The Linux side of the probes' platform services, against the real kernel
// where that is safe (loopback only) and against fake sysfs folders.
#include "fake_probe_sources.h"

#include "native/node_probe.h"
#include "native/path_probe_engine.h"
#include "platform/icmp_echo.h"
#include "platform/linux/device_info_linux.h"
#include "platform/linux/icmp_status_linux.h"
#include "platform/linux/route_info_linux.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <net/if.h>
#include <netinet/ip_icmp.h>

using namespace vrel::native;
using namespace vrel::platform;

namespace {

constexpr uint32_t kLoopback = 0x7F000001;

// Creates missing parent folders first, so nested names such as "device/uevent" can be written.
// ASSERT_TRUE only returns from this helper, so a failed open does not stop the caller's test.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Opening a handle is the test of permission; the ICMP tests below skip when neither ping sockets
// nor raw sockets can be opened.
bool icmpPermitted()
{
    return OpenIcmpEchoHandle() != nullptr;
}

TEST(IcmpLinux, NodeProbeOfLoopback)
{
    if (!icmpPermitted())
        GTEST_SKIP() << "neither ping sockets nor raw sockets are permitted here";
    auto sources = SystemProbeSources();
    // Four echoes to loopback with a 1000 ms timeout must all come back, each faster than the
    // timeout.
    NodeProbeOutcome outcome = ProbeNodeIcmp(*sources.echoes, "127.0.0.1", 4, 1000);
    ASSERT_TRUE(outcome.available) << outcome.error;
    ASSERT_EQ(outcome.roundTripTimes.size(), 4u);
    for (const auto &ms : outcome.roundTripTimes) {
        ASSERT_TRUE(ms.has_value());
        EXPECT_LT(*ms, 1000u);
    }
}

// Three slots are sent before any is polled; each Send returns kErrorIoPending instead of
// completing, with the slot number used as the sequence number and as the one-byte payload.
TEST(IcmpLinux, PipelinedEchoesOfLoopback)
{
    if (!icmpPermitted())
        GTEST_SKIP() << "neither ping sockets nor raw sockets are permitted here";
    auto handle = OpenIcmpAsyncEchoHandle();
    ASSERT_NE(handle, nullptr);
    for (uint64_t slot = 0; slot < 3; ++slot) {
        ASSERT_TRUE(handle->OpenSlot(slot));
        IcmpSendResult sent = handle->Send(slot, kLoopback, uint16_t(slot), {uint8_t(slot)}, 1000);
        ASSERT_FALSE(sent.completed);
        ASSERT_EQ(sent.error, icmp::kErrorIoPending);
    }
    // Replies are matched to their own slots whichever is polled first.
    for (uint64_t slot : {2, 0, 1}) {
        // qWaitFor runs the event loop for up to 2000 ms until the slot leaves Pending.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return handle->Poll(slot) != IcmpAsyncEchoHandle::PollState::Pending; }, 2000));
        ASSERT_EQ(handle->Poll(slot), IcmpAsyncEchoHandle::PollState::Done);
        IcmpEchoResult replies = handle->Replies(slot);
        EXPECT_EQ(replies.replyCount, 1u);
        EXPECT_EQ(replies.status, icmp::kSuccess);
        EXPECT_EQ(replies.source, kLoopback);
        handle->CloseSlot(slot);
    }
}

TEST(IcmpLinux, PathEngineOverRealEchoes)
{
    if (!icmpPermitted())
        GTEST_SKIP() << "neither ping sockets nor raw sockets are permitted here";
    // Loopback is no physical network: only the route is faked.
    auto routes = std::make_shared<vrel::native::fakes::FakeRoutes>();
    ProbeSources sources = SystemProbeSources();
    sources.routes = routes;
    PathProbeRequest request;
    request.requestId = "real";
    request.baselineIp = "127.0.0.1";
    request.packetCount = 5;
    request.intervalMs = 2;
    request.timeoutMs = 1000;
    request.taskTimeoutMs = 3000;
    request.startTime = std::chrono::steady_clock::now();
    std::atomic<bool> cancel{false};
    std::vector<int> progress;
    PathProbeOutcome outcome = RunPathProbe(
        request, cancel, [&](int n) { progress.push_back(n); }, sources);
    // An empty errorCode means the run succeeded; errorMessage is printed otherwise.
    ASSERT_EQ(outcome.errorCode, "") << outcome.errorMessage;
    EXPECT_EQ(outcome.status, "completed");
    ASSERT_EQ(outcome.baseline.samples.size(), 5u);
    // Starts at the timeout, the largest round trip a success may have, so the minimum is taken
    // over real samples.
    double fastest = request.timeoutMs;
    for (const PathSampleRecord &s : outcome.baseline.samples) {
        EXPECT_EQ(s.status, "success");
        EXPECT_GE(*s.receivedAtMs, *s.sentAtMs);
        ASSERT_TRUE(s.rttMs.has_value());
        EXPECT_LE(*s.rttMs, request.timeoutMs);
        fastest = std::min(fastest, *s.rttMs);
    }
    // A loopback echo comes back at once, and the round trip ends at the
    // kernel's arrival stamp, while the engine only looks every 5 ms: at least
    // one of five shows it even on a busy machine, where a single echo may be
    // held up before it is sent.
    EXPECT_LE(fastest, 2.0);
    // The last progress report equals packetCount.
    EXPECT_EQ(progress.back(), 5);
}

// Runs a helper in a private network namespace without raw socket rights; exit code 77 means such
// a namespace could not be made. The expected lines show no handle until ping sockets are allowed,
// 11002 for an unroutable target, pending sends, and that a redirect or source quench before the
// reply still gives status 0, while host unreachable and TTL exceeded keep the reply with status
// 11003 and 11013.
TEST(IcmpLinux, DatagramSocketsWithoutRawSocketRights)
{
    QProcess helper;
    helper.start(QStringLiteral(ICMP_NETNS_HELPER), {});
    ASSERT_TRUE(helper.waitForFinished(20000));
    if (helper.exitCode() == 77)
        GTEST_SKIP() << "no private network namespace can be made here";
    ASSERT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
    const QStringList expected = {
        "raw-socket=0",
        "handle-when-closed=0", // neither socket kind: no handle
        "handle-when-open=1",
        "echo-replies=1",
        "echo-status=0",
        "echo-from-target=1",
        "unroutable-replies=0",
        "unroutable-error=11002",
        "async-send=997",
        "async-send=997",
        "async-answered=2",
        // Echoes that the network answers: sent, replies, status, error.
        "redirect-then-reply=1 1 0 0",
        "source-quench-then-reply=1 1 0 0",
        "host-unreachable=1 1 11003 0",
        "ttl-exceeded=1 1 11013 0",
    };
    EXPECT_EQ(QString::fromUtf8(helper.readAllStandardOutput()).trimmed().toStdString(),
              expected.join('\n').toStdString());
}

TEST(RouteLinux, LoopbackRoutesThroughLoAndIsRefusedAsVirtual)
{
    std::optional<uint32_t> index = FindBestRouteInterface(kLoopback);
    ASSERT_TRUE(index.has_value());
    EXPECT_EQ(*index, ::if_nametoindex("lo"));
    std::optional<InterfaceEntry> entry = ReadInterfaceEntry(*index);
    ASSERT_TRUE(entry.has_value());
    EXPECT_FALSE(entry->hardware);
    EXPECT_EQ(entry->type, iftype::kSoftwareLoopback);

    PathProbeRequest request;
    request.requestId = "lo";
    request.baselineIp = "127.0.0.1";
    request.startTime = std::chrono::steady_clock::now();
    std::atomic<bool> cancel{false};
    PathProbeOutcome outcome = RunPathProbe(request, cancel, nullptr, SystemProbeSources());
    EXPECT_EQ(outcome.errorCode, "ICMP_INTERFACE_UNAVAILABLE");
    EXPECT_EQ(outcome.errorMessage, "目标出口不是可确认的物理网络");
    EXPECT_EQ(outcome.baseline.samples.size(), 10u);
}

// Each case is written into its own numbered folder under the temporary root, so files from one
// case can't affect another.
TEST(RouteLinux, InterfaceEntriesFromSysfs)
{
    QTemporaryDir root;
    struct Case {
        const char *name;
        std::map<QString, QByteArray> files; // relative path -> content
        std::optional<InterfaceEntry> entry;
    };
    const QByteArray device = "DRIVER=x\n";
    // Entries read as {operationalUp, hardware, type}. Only "up" counts as up; hardware needs
    // device/uevent (the veth pair lacks it). Type 1 with wireless/ or phy80211/ is 802.11, and
    // 519 with DEVTYPE=wwan is WWAN. A missing or non-numeric type gives no entry.
    const Case cases[] = {
        {"wired adapter",
         {{"type", "1\n"}, {"operstate", "up\n"}, {"device/uevent", device}},
         InterfaceEntry{true, true, iftype::kEthernet}},
        {"wireless adapter",
         {{"type", "1\n"}, {"operstate", "up\n"}, {"device/uevent", device}, {"wireless/x", ""}},
         InterfaceEntry{true, true, iftype::kIeee80211}},
        {"wireless adapter with a phy link",
         {{"type", "1\n"}, {"operstate", "up\n"}, {"device/uevent", device}, {"phy80211/name", "phy0"}},
         InterfaceEntry{true, true, iftype::kIeee80211}},
        {"mobile broadband",
         {{"type", "519\n"},
          {"operstate", "up\n"},
          {"device/uevent", device},
          {"uevent", "INTERFACE=wwan0\nDEVTYPE=wwan\n"}},
         InterfaceEntry{true, true, iftype::kWwanPp}},
        {"wired adapter unplugged",
         {{"type", "1\n"}, {"operstate", "down\n"}, {"device/uevent", device}},
         InterfaceEntry{false, true, iftype::kEthernet}},
        {"virtual Ethernet pair",
         {{"type", "1\n"}, {"operstate", "up\n"}},
         InterfaceEntry{true, false, iftype::kEthernet}},
        {"loopback",
         {{"type", "772\n"}, {"operstate", "unknown\n"}},
         InterfaceEntry{false, false, iftype::kSoftwareLoopback}},
        {"tunnel", {{"type", "65534\n"}, {"operstate", "unknown\n"}}, InterfaceEntry{false, false, iftype::kTunnel}},
        {"no type", {{"operstate", "up\n"}}, std::nullopt},
        {"garbled type", {{"type", "ether\n"}, {"operstate", "up\n"}}, std::nullopt},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString dir = root.filePath(QString::number(n++));
        QDir().mkpath(dir);
        for (const auto &[path, content] : c.files)
            writeFile(dir + "/" + path, content);
        std::optional<InterfaceEntry> entry = ReadInterfaceEntryFromSysfs(dir.toStdString());
        ASSERT_EQ(entry.has_value(), c.entry.has_value());
        if (entry) {
            EXPECT_EQ(entry->operationalUp, c.entry->operationalUp);
            EXPECT_EQ(entry->hardware, c.entry->hardware);
            EXPECT_EQ(entry->type, c.entry->type);
        }
    }
    // A folder that does not exist gives no entry.
    EXPECT_FALSE(ReadInterfaceEntryFromSysfs(root.filePath("missing").toStdString()).has_value());
}

// Both kernel ICMP type/code pairs and errno values map onto status numbers. ICMP_HOST_ANO shares
// 11003 with host unreachable, and both a redirect and EPERM give 11050.
TEST(IcmpStatusLinux, MapsErrorsToStatusNumbers)
{
    struct Case {
        IcmpStatusMapping::Kind kind;
        int value;
        int code;
        uint32_t status;
    };
    using K = IcmpStatusMapping::Kind;
    const Case cases[] = {
        {K::IcmpMessage, ICMP_DEST_UNREACH, ICMP_NET_UNREACH, 11002},
        {K::IcmpMessage, ICMP_DEST_UNREACH, ICMP_HOST_UNREACH, 11003},
        {K::IcmpMessage, ICMP_DEST_UNREACH, ICMP_PROT_UNREACH, 11004},
        {K::IcmpMessage, ICMP_DEST_UNREACH, ICMP_PORT_UNREACH, 11005},
        {K::IcmpMessage, ICMP_DEST_UNREACH, ICMP_FRAG_NEEDED, 11009},
        {K::IcmpMessage, ICMP_DEST_UNREACH, ICMP_HOST_ANO, 11003},
        {K::IcmpMessage, ICMP_TIME_EXCEEDED, ICMP_EXC_TTL, 11013},
        {K::IcmpMessage, ICMP_TIME_EXCEEDED, ICMP_EXC_FRAGTIME, 11014},
        {K::IcmpMessage, ICMP_PARAMETERPROB, 0, 11015},
        {K::IcmpMessage, ICMP_SOURCE_QUENCH, 0, 11016},
        {K::IcmpMessage, ICMP_REDIRECT, 0, 11050},
        {K::Errno, ENETUNREACH, -1, 11002},
        {K::Errno, EHOSTUNREACH, -1, 11003},
        {K::Errno, EMSGSIZE, -1, 11009},
        {K::Errno, EAFNOSUPPORT, -1, 50},
        {K::Errno, EINVAL, -1, 87},
        {K::Errno, ENOMEM, -1, 8},
        {K::Errno, ENOBUFS, -1, 11006},
        {K::Errno, EWOULDBLOCK, -1, 11006},
        {K::Errno, EPERM, -1, 11050},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.value << "/" << c.code);
        // Errno cases carry -1 as the code because only IcmpStatusFromMessage reads a code.
        uint32_t status = c.kind == K::Errno ? IcmpStatusFromErrno(c.value) : IcmpStatusFromMessage(c.value, c.code);
        EXPECT_EQ(status, c.status);
    }
    // Every number in the table is one users can be shown.
    for (const IcmpStatusMapping &m : IcmpStatusTable()) {
        EXPECT_TRUE(m.status == 8 || m.status == 50 || m.status == 87 || (m.status >= 11002 && m.status <= 11050))
            << m.value;
    }
}

// These errno values report something about a packet already sent, not a broken socket; EBADF,
// ENOTSOCK and EPERM are socket failures.
TEST(IcmpStatusLinux, ReadErrorsAboutASentPacketAreNoSocketFailure)
{
    struct Case {
        int error;
        bool aboutASentPacket;
    };
    const Case cases[] = {
        {EHOSTUNREACH, true}, {ENETUNREACH, true}, {ECONNREFUSED, true}, {EMSGSIZE, true},
        {EREMOTEIO, true},    {EPROTO, true},      {ENONET, true},       {ENOPROTOOPT, true},
        {EBADF, false},       {ENOTSOCK, false},   {EPERM, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IcmpErrnoIsAboutASentPacket(c.error), c.aboutASentPacket) << c.error;
}

// SystemManufacturer reads sys_vendor and SystemProductName reads product_name. Values are trimmed
// and cut at the first NUL; invalid UTF-8 gives an empty string, valid UTF-8 is kept, and a key
// whose file is absent (SystemFamily here) gives an empty string.
TEST(DeviceInfoLinux, FirmwareStrings)
{
    QTemporaryDir dmi;
    writeFile(dmi.filePath("sys_vendor"), "  Vrel Devices Co.  \n");
    writeFile(dmi.filePath("product_name"), QByteArray("Model X\0junk\n", 13));
    EXPECT_EQ(ReadBiosValueFrom(dmi.path().toStdString(), "SystemManufacturer"), "Vrel Devices Co.");
    EXPECT_EQ(ReadBiosValueFrom(dmi.path().toStdString(), "SystemProductName"), "Model X");
    EXPECT_EQ(ReadBiosValueFrom(dmi.path().toStdString(), "SystemFamily"), "");

    writeFile(dmi.filePath("product_name"), "Model \xff\n");
    EXPECT_EQ(ReadBiosValueFrom(dmi.path().toStdString(), "SystemProductName"), "");
    writeFile(dmi.filePath("sys_vendor"), "维尔\n");
    EXPECT_EQ(ReadBiosValueFrom(dmi.path().toStdString(), "SystemManufacturer"), "维尔");

    // Placeholders of the board's maker are no name; a name that holds one is.
    for (const char *placeholder : {"To Be Filled By O.E.M.\n", "System manufacturer", "Default string\n"}) {
        writeFile(dmi.filePath("sys_vendor"), placeholder);
        EXPECT_EQ(ReadBiosValueFrom(dmi.path().toStdString(), "SystemManufacturer"), "") << placeholder;
    }
    writeFile(dmi.filePath("product_name"), "OEM Board 7\n");
    EXPECT_EQ(ReadBiosValueFrom(dmi.path().toStdString(), "SystemProductName"), "OEM Board 7");

    // A folder that can't be read, and names that are folders.
    EXPECT_EQ(ReadBiosValueFrom(dmi.filePath("missing").toStdString(), "SystemManufacturer"), "");
    QDir(dmi.path()).mkpath("dir/sys_vendor");
    EXPECT_EQ(ReadBiosValueFrom(dmi.filePath("dir").toStdString(), "SystemManufacturer"), "");
}

// Only "power-saver" maps to 1; other named profiles give 0, and an empty profile gives -1 for
// unreadable.
TEST(DeviceInfoLinux, PowerProfiles)
{
    EXPECT_EQ(PowerSaveModeFromProfile("power-saver"), 1);
    EXPECT_EQ(PowerSaveModeFromProfile("balanced"), 0);
    EXPECT_EQ(PowerSaveModeFromProfile("performance"), 0);
    EXPECT_EQ(PowerSaveModeFromProfile(""), -1);
}

// Points the system bus at a socket path that does not exist, so no daemon can answer; the
// callback must still arrive within 2000 ms.
TEST(DeviceInfoLinux, PowerSaveModeWithoutADaemonIsUnreadable)
{
    QTemporaryDir dir;
    QByteArray saved = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    bool wasSet = qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + dir.filePath("no-bus").toUtf8());
    std::optional<int32_t> mode;
    ReadPowerSaveMode([&mode](int32_t m) { mode = m; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return mode.has_value(); }, 2000));
    // Restores the variable before the final check, whether or not the wait succeeded, so later
    // tests see the original bus address.
    if (wasSet)
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", saved);
    else
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    EXPECT_EQ(mode, -1);
}

TEST(DeviceInfoLinux, BuildChannelIsTheBuildConstant)
{
    // The channel comes from the VREL_BUILD_CHANNEL build definition.
    EXPECT_EQ(ReadVersionChannel(), std::optional<std::string>(VREL_BUILD_CHANNEL));
}

} // namespace
