/*
 * Drives SystemProxyController against a fake core and a fake system proxy. It covers the port
 * search and the start, which picks a port, rewrites the configuration, readies the data folder
 * and geo files, runs the core, saves the user's proxy settings in a marker and points the proxy
 * at the core. It also covers the stop that undoes all of this. ControllerBench builds a temporary
 * program folder and data folder and creates the controller lazily, so a test may first change the
 * taken ports, the data-folder lookup or the fakes' answers. The table tests build a fresh bench
 * for each case because a controller and its fakes keep state across calls.
 */
#include "proxy_fakes.h"

#include "proxy_plugin/system_proxy_controller.h"
#include "proxy_plugin/system_proxy_session.h"

#include "platform/free_port.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace {

using proxy_plugin::CorePaths;
using proxy_plugin::SystemProxyController;
using proxy_test::FakeCore;
using proxy_test::FakeSystemProxy;

// The inbound listens on all addresses at port 11024; a start is expected to move it to loopback
// and to the port it found free.
const std::string kControllerConfig =
    R"({"inbounds":[{"tag":"socksIn","port":11024,"listen":"0.0.0.0","protocol":"socks"}],)"
    R"("outbounds":[{"protocol":"freedom"}]})";

// Creates the parent folders first. ASSERT_TRUE in a void helper returns only from the helper, so
// after a failed open the file stays unwritten while the calling test goes on.
void WriteFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Returns the text "<missing>" when the file cannot be opened, so a test can tell a missing file
// from an empty one, which reads as "".
QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

// A program folder with the core library file and the installed geo assets,
// and a per-user data folder whose path is not ASCII.
struct ControllerBench {
    // Must run before controller(), because it fills the paths the controller is built with. The
    // data folder is created only when dataDirectory is called, so a test that swaps in a lookup
    // returning an empty path sees no folder at all.
    void setUp()
    {
        ASSERT_TRUE(temp.isValid());
        exeDir = temp.filePath(QStringLiteral("program"));
        assetFolder = exeDir + QStringLiteral("/data/app_assets");
        // The per-user folder name has a space and non-ASCII characters, which the start must pass
        // unchanged to the core as its data path.
        dataDir = temp.filePath(QStringLiteral("用户 数据/VrelPellora")).toStdString();
        WriteFile(exeDir + QStringLiteral("/libXray.so"), "core");
        WriteFile(assetFolder + QStringLiteral("/assets/geo/geoip.dat"), "installed geoip");
        WriteFile(assetFolder + QStringLiteral("/assets/geo/geosite.dat"), "installed geosite");
        dataDirectory = [this] {
            QDir().mkpath(QString::fromStdString(dataDir));
            return dataDir;
        };
    }

    // Built on first use from the bench's fields at that moment. The data-folder lookup calls
    // through this, so replacing dataDirectory later still takes effect. The port check counts a
    // port as free when it is not in taken.
    SystemProxyController &controller()
    {
        if (!_controller) {
            CorePaths paths{[this] { return dataDirectory(); }, exeDir, assetFolder};
            _controller = std::make_unique<SystemProxyController>(core, proxy, paths,
                                                                  [this](int port) { return !taken.count(port); });
        }
        return *_controller;
    }

    QString dataFile(const char *name) const { return QString::fromStdString(dataDir) + "/" + name; }

    QTemporaryDir temp;
    QString exeDir;
    QString assetFolder;
    std::string dataDir;
    std::function<std::string()> dataDirectory;
    // Ports the controller's port check treats as in use; when empty, every port is free to it.
    std::set<int> taken;
    FakeCore core;
    FakeSystemProxy proxy;

private:
    std::unique_ptr<SystemProxyController> _controller;
};

// Gives TEST_F access to the bench's fields; SetUp forwards to setUp so each test starts with
// fresh folders.
class ControllerTest : public ::testing::Test, public ControllerBench {
protected:
    void SetUp() override { setUp(); }
};

TEST(FreePort, SkipsPortsBoundOnLoopback)
{
    // Holds a real loopback port so that the controller's default check, used because no port
    // function is given, sees it bound.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    int held = holder.serverPort();
    FakeCore core;
    FakeSystemProxy proxy;
    SystemProxyController controller(core, proxy, {});
    EXPECT_FALSE(controller.IsPortFree(held));
    // A count of 1 tries only the start port, so a held start port yields -1.
    EXPECT_EQ(controller.FindFreePort(held, 1), -1);
    // With room to search, it moves past the held port.
    EXPECT_GT(controller.FindFreePort(held, 100), held);
    holder.close();
    // Once the port is released, the start port itself is found free.
    EXPECT_EQ(controller.FindFreePort(held, 100), held);
}

// A port whose last connection was closed from this side waits in TIME_WAIT:
// the core's listener (and the library's check, a listener that reuses the
// address) can take it at once, so the program counts it free as well and
// does not move the core to another port than the library's.
TEST(FreePort, APortInTimeWaitIsFreeAsForTheCoresListener)
{
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    const quint16 port = listener.serverPort();
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(client.waitForConnected(5000));
    ASSERT_TRUE(listener.waitForNewConnection(5000));
    QTcpSocket *accepted = listener.nextPendingConnection();
    ASSERT_NE(accepted, nullptr);
    listener.close();
    accepted->disconnectFromHost(); // the active close: TIME_WAIT on this port
    // The client may already have seen the close; otherwise wait for it, so the closing side's
    // socket is in TIME_WAIT before the checks.
    ASSERT_TRUE(client.state() == QAbstractSocket::UnconnectedState || client.waitForDisconnected(5000));
    client.close();
    delete accepted;

    QTcpServer reusing; // as the library checks, as the core listens
    // Confirms the port can be listened on again before the library and the controller are asked.
    ASSERT_TRUE(reusing.listen(QHostAddress::LocalHost, port));
    reusing.close();
    EXPECT_TRUE(vrel::platform::IsLoopbackTcpPortFree(port));
    FakeCore core;
    FakeSystemProxy proxy;
    SystemProxyController controller(core, proxy, {});
    EXPECT_EQ(controller.FindFreePort(port, 100), port);
}

TEST(FreePort, SearchStaysWithinValidPorts)
{
    std::vector<int> tried;
    FakeCore core;
    FakeSystemProxy proxy;
    // Every port is reported taken and each one tried is recorded, so the list shows exactly where
    // the search runs.
    SystemProxyController controller(core, proxy, {}, [&](int port) {
        tried.push_back(port);
        return false;
    });
    // From 65530 with a count of 100, only six ports exist up to 65535, so the search stops there
    // instead of running past the range.
    EXPECT_EQ(controller.FindFreePort(65530, 100), -1);
    EXPECT_EQ(tried, (std::vector<int>{65530, 65531, 65532, 65533, 65534, 65535}));
    tried.clear();
    // Starts outside 1 to 65535 fail at once without calling the port check.
    for (int start : {0, -5, 65536}) {
        EXPECT_EQ(controller.FindFreePort(start, 100), -1) << start;
        EXPECT_TRUE(tried.empty()) << start;
    }
}

TEST_F(ControllerTest, StartRunsTheCoreOnTheChosenPortAndPointsTheProxyThere)
{
    // Taking 11024 makes the search move one up, so 11025 must appear in the rewritten inbound, in
    // the proxy server and in currentPort.
    taken = {11024};
    ASSERT_TRUE(controller().StartV2RayAndSetProxy(11024, kControllerConfig));

    ASSERT_EQ(core.runs.size(), 1u);
    EXPECT_EQ(core.runs[0].datDir, dataDir);
    auto config = nlohmann::json::parse(core.runs[0].config);
    EXPECT_EQ(config["inbounds"][0]["port"], 11025);
    EXPECT_EQ(config["inbounds"][0]["listen"], "127.0.0.1");
    EXPECT_EQ(proxy.settings()["server"], "127.0.0.1:11025");
    EXPECT_EQ(proxy.settings()["mode"], "manual");
    EXPECT_EQ(controller().currentPort(), 11025);
    EXPECT_TRUE(controller().isCoreRunning());
    // The geo files went to the data folder the core reads them from.
    EXPECT_EQ(ReadFile(dataFile("geoip.dat")), "installed geoip");
    EXPECT_EQ(ReadFile(dataFile("geosite.dat")), "installed geosite");
    // The user's settings are kept where a later start finds them after a crash.
    auto marker = proxy_plugin::ReadSystemProxyMarker(dataDir + "/" + proxy_plugin::kSystemProxyMarkerName);
    ASSERT_TRUE(marker.has_value());
    EXPECT_EQ(marker->saved.values.size(), FakeSystemProxy::userSettings().size());

    // Stopping stops the core once, puts the fake's settings back to the user's and deletes the
    // marker.
    controller().StopProxyAndCleanup();
    EXPECT_EQ(core.stops, 1);
    EXPECT_FALSE(controller().isCoreRunning());
    EXPECT_EQ(proxy.settings(), FakeSystemProxy::userSettings());
    EXPECT_FALSE(QFile::exists(dataFile(proxy_plugin::kSystemProxyMarkerName)));
}

TEST(Controller, EachFailedStepEndsTheStartWithNothingRunning)
{
    struct Case {
        const char *name;
        std::function<void(ControllerBench &)> arrange;
        std::string config;
        size_t coreRuns;
        int stops;
    };
    // Each case breaks one step, and coreRuns and stops show how far the start got. "core refuses"
    // ran the core once and has nothing to stop. "system proxy refused" ran the core and then
    // stopped it once.
    const Case cases[] = {
        {"no free port",
         [](ControllerBench &t) {
             // Takes all hundred ports from 11024 to 11123, so a search from 11024 across that
             // span finds none.
             for (int port = 11024; port < 11124; ++port)
                 t.taken.insert(port);
         },
         kControllerConfig, 0, 0},
        {"library does not load", [](ControllerBench &t) { t.core.loadSucceeds = false; }, kControllerConfig, 0, 0},
        {"no data folder", [](ControllerBench &t) { t.dataDirectory = [] { return std::string(); }; },
         kControllerConfig, 0, 0},
        {"empty configuration", [](ControllerBench &) {}, "", 0, 0},
        {"core refuses",
         [](ControllerBench &t) {
             t.core.runAnswer = {false, "bad config", {}, {}};
         },
         kControllerConfig, 1, 0},
        {"system proxy refused", [](ControllerBench &t) { t.proxy.failApply = true; }, kControllerConfig, 1, 1},
    };
    for (const Case &c : cases) {
        // A fresh bench for each case, so no fake state or data folder carries over.
        ControllerBench t;
        t.setUp();
        c.arrange(t);
        SystemProxyController &controller = t.controller();
        EXPECT_FALSE(controller.StartV2RayAndSetProxy(11024, c.config)) << c.name;
        EXPECT_EQ(t.core.runs.size(), c.coreRuns) << c.name;
        EXPECT_EQ(t.core.stops, c.stops) << c.name;
        EXPECT_FALSE(controller.isCoreRunning()) << c.name;
        // Whichever step failed, the user's settings stay as they were and no marker is left.
        EXPECT_EQ(t.proxy.settings(), FakeSystemProxy::userSettings()) << c.name;
        EXPECT_FALSE(QFile::exists(t.dataFile(proxy_plugin::kSystemProxyMarkerName))) << c.name;
    }
}

TEST_F(ControllerTest, EmptyConfigurationFailsAfterTheDataFolderAndGeoFilesAreReady)
{
    // An empty configuration fails only after the geo files were copied, so the data-folder and
    // geo steps come before the configuration is used.
    EXPECT_FALSE(controller().StartV2RayAndSetProxy(11024, ""));
    EXPECT_TRUE(core.runs.empty());
    EXPECT_EQ(ReadFile(dataFile("geoip.dat")), "installed geoip");
}

TEST_F(ControllerTest, RefusedCoreStopStillPutsTheSettingsBack)
{
    ASSERT_TRUE(controller().StartV2RayAndSetProxy(11024, kControllerConfig));
    // The core's stop is made to fail; the settings must still be put back.
    core.stopAnswer = {false, "core busy", {}, {}};
    controller().StopProxyAndCleanup();
    EXPECT_EQ(core.stops, 1);
    EXPECT_EQ(proxy.settings(), FakeSystemProxy::userSettings());
}

TEST_F(ControllerTest, StopWithoutAnyStartLeavesTheUsersSettingsAlone)
{
    // Settings the user chose without any start; with nothing saved, the stop must not touch them.
    proxy.setSettings({{"mode", "manual"}, {"server", "corp-proxy.example:3128"}});
    controller().StopProxyAndCleanup();
    EXPECT_EQ(proxy.restores, 0);
    EXPECT_EQ(proxy.settings()["server"], "corp-proxy.example:3128");
}

TEST_F(ControllerTest, ANewerStartKeepsTheFirstSavedSettings)
{
    ASSERT_TRUE(controller().StartV2RayAndSetProxy(11024, kControllerConfig));
    // A second start while running takes no new snapshot, so the stop returns to the settings from
    // before the first start, not to those pointing at the first core.
    ASSERT_TRUE(controller().StartV2RayAndSetProxy(12000, kControllerConfig));
    EXPECT_EQ(proxy.snapshots, 1);
    EXPECT_EQ(proxy.settings()["server"], "127.0.0.1:12000");
    controller().StopProxyAndCleanup();
    EXPECT_EQ(proxy.settings(), FakeSystemProxy::userSettings());
}

TEST_F(ControllerTest, AFailedStartAfterARunningOneLeavesNothingRunning)
{
    ASSERT_TRUE(controller().StartV2RayAndSetProxy(11024, kControllerConfig));
    // The second start's core fails; the first core is stopped and the user's settings are put
    // back.
    core.runAnswer = {false, "bad config", {}, {}};
    EXPECT_FALSE(controller().StartV2RayAndSetProxy(12000, kControllerConfig));
    EXPECT_EQ(core.stops, 1);
    EXPECT_FALSE(controller().isCoreRunning());
    EXPECT_EQ(proxy.settings(), FakeSystemProxy::userSettings());
}

TEST_F(ControllerTest, UnreadableSettingsAreNotOverwritten)
{
    // When the current settings cannot be read, the proxy is never applied and the core that ran
    // is stopped once.
    proxy.failSnapshot = true;
    EXPECT_FALSE(controller().StartV2RayAndSetProxy(11024, kControllerConfig));
    EXPECT_EQ(proxy.applies, 0);
    EXPECT_EQ(core.stops, 1);
    EXPECT_EQ(proxy.settings(), FakeSystemProxy::userSettings());
}

TEST(Controller, GeoAssetsAreCopiedOnlyWhenMissingAndNeverReplaced)
{
    struct Case {
        const char *name;
        std::function<void(ControllerBench &)> arrange;
        bool result;
        QByteArray geoip;
        QByteArray geosite;
    };
    // result is what EnsureGeoAssets answers; geoip and geosite are the data folder's files
    // afterwards, "<missing>" when absent.
    const Case cases[] = {
        {"both missing", [](ControllerBench &) {}, true, "installed geoip", "installed geosite"},
        {"geoip present", [](ControllerBench &t) { WriteFile(t.dataFile("geoip.dat"), "user geoip"); }, true,
         "user geoip", "installed geosite"},
        {"both present, one empty",
         [](ControllerBench &t) {
             // An existing empty file still counts as present and is not replaced.
             WriteFile(t.dataFile("geoip.dat"), "");
             WriteFile(t.dataFile("geosite.dat"), "user geosite");
         },
         true, "", "user geosite"},
        {"geoip source missing", [](ControllerBench &t) { QFile::remove(t.assetFolder + "/assets/geo/geoip.dat"); },
         false, "<missing>", "<missing>"},
        {"geosite source missing", [](ControllerBench &t) { QFile::remove(t.assetFolder + "/assets/geo/geosite.dat"); },
         false, "installed geoip", "<missing>"},
        {"no core library", [](ControllerBench &t) { QFile::remove(t.exeDir + "/libXray.so"); }, false, "<missing>",
         "<missing>"},
    };
    // A missing geoip source fails before anything is copied, a missing geosite source fails after
    // geoip was copied, and a missing core library fails with nothing copied.
    for (const Case &c : cases) {
        ControllerBench t;
        t.setUp();
        // The data folder is made before arrange so that cases can write user files into it.
        QDir().mkpath(QString::fromStdString(t.dataDir));
        c.arrange(t);
        EXPECT_EQ(t.controller().EnsureGeoAssets(), c.result) << c.name;
        EXPECT_EQ(ReadFile(t.dataFile("geoip.dat")), c.geoip) << c.name;
        EXPECT_EQ(ReadFile(t.dataFile("geosite.dat")), c.geosite) << c.name;
    }
}

TEST_F(ControllerTest, MissingGeoAssetsDoNotStopTheStart)
{
    // With no installed geo files, the start still runs the core and the geo files simply stay
    // absent.
    QDir(assetFolder).removeRecursively();
    ASSERT_TRUE(controller().StartV2RayAndSetProxy(11024, kControllerConfig));
    EXPECT_EQ(core.runs.size(), 1u);
    EXPECT_FALSE(QFile::exists(dataFile("geoip.dat")));
}

TEST_F(ControllerTest, NoDataFolderFailsTheGeoCheck)
{
    // An empty data-folder path makes the geo check fail.
    dataDirectory = [] { return std::string(); };
    EXPECT_FALSE(controller().EnsureGeoAssets());
}

} // namespace
