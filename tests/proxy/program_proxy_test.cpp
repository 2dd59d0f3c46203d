// The program end to end: a connect from the application library brings up the
// real core, whose SOCKS port carries traffic, and points the (key-file backed)
// desktop proxy settings at it; every way out puts both back.
#include "proxy_test_support.h"

#include "fakes/fake_https_server.h"
#include "platform/linux/system_proxy_gsettings.h"
#include "proxy_plugin/system_proxy_session.h"

#include "support/program_environment.h"
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <map>

namespace {

using proxy_test::Accepts;
using proxy_test::ChildProcesses;
using proxy_test::IsRunning;
using vrel::platform::SystemProxySnapshot;
using Values = std::map<std::string, std::optional<std::string>>;

// The user's own proxy settings before the program runs.
const SystemProxySnapshot kUserSettings{
    "gsettings", {{"mode", "'manual'"}, {"http.host", "'corp-proxy.example'"}, {"http.port", "3128"}}};

// A copy of the program with the core library beside it and the proxy probe
// as its application library; per-user data and settings in a temporary folder.
class ProgramRun {
public:
    // Lays out a private install: the program, libXray.so beside it, the probe library as
    // data/libapp.so, and a runtime folder with owner-only permissions, which is the access mode
    // expected of a runtime directory.
    ProgramRun()
    {
        QFile::copy(QStringLiteral(PROGRAM_FILE), program());
        // Owner read, write and execute, so the copy can be started as a program.
        QFile(program()).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::copy(QStringLiteral(CORE_LIBRARY_DIR "/libXray.so"), dir.filePath(QStringLiteral("libXray.so")));
        QDir(dir.path()).mkdir(QStringLiteral("data"));
        QFile::copy(QStringLiteral(PROBE_APP_LIBRARY), dir.filePath(QStringLiteral("data/libapp.so")));
        QDir(dir.path()).mkdir(QStringLiteral("runtime"));
        QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString program() const { return dir.filePath(QStringLiteral("VrelPellora")); }
    std::string keyfile() const
    {
        // The path where GLib's keyfile backend keeps its settings under XDG_CONFIG_HOME, so it
        // matches only while programEnvironment points that variable at xdg-config in this folder.
        return dir.filePath(QStringLiteral("xdg-config/glib-2.0/settings/keyfile")).toStdString();
    }
    QString dataDir() const { return dir.filePath(QStringLiteral("xdg-data/VrelPellora")); }
    // The marker the tests expect in the data folder while the program has the desktop proxy set,
    // and expect to be gone once the settings are put back.
    QString marker() const { return dataDir() + "/" + proxy_plugin::kSystemProxyMarkerName; }

    // Reads through a new GSettings proxy on the program's key file and turns the pairs into a
    // map, so a whole state compares with ==.
    Values settings() const
    {
        SystemProxySnapshot snapshot;
        EXPECT_TRUE(vrel::platform::CreateGSettingsSystemProxy(keyfile())->snapshot(snapshot).ok);
        return Values(snapshot.values.begin(), snapshot.values.end());
    }

    void setUserSettings(const SystemProxySnapshot &settings = kUserSettings) const
    {
        ASSERT_TRUE(vrel::platform::CreateGSettingsSystemProxy(keyfile())->restore(settings).ok);
    }

    // A missing file, as before the probe has written anything, reads as no lines.
    QList<QByteArray> lines() const
    {
        QFile f(dir.filePath(QStringLiteral("probe.txt")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return f.readAll().split('\n');
    }

    // Starts the program; with a port, the probe asks for a boost on it.
    void start(QProcess &process, int port)
    {
        QProcessEnvironment env = programEnvironment(QDir(dir.path()), QStringLiteral(PROGRAM_DIR));
        // The desktop's session, with its settings in a key file of the test's own.
        env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), desktop);
        // Removed from the inherited environment so that a KDE session on the test machine does
        // not reach the run; only the desktop named above is given.
        env.remove(QStringLiteral("KDE_FULL_SESSION"));
        // Makes GLib store settings in the key file instead of the desktop's real settings
        // database.
        env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
        env.insert(QStringLiteral("VREL_PROBE_OUT"), dir.filePath(QStringLiteral("probe.txt")));
        // askToClose creates this file to end the run.
        env.insert(QStringLiteral("VREL_PROXY_CLOSE_FILE"), dir.filePath(QStringLiteral("close-now")));
        // With port 0 the run gets neither a config nor a port, so it only shows the window and
        // does whatever the start itself does.
        if (port > 0) {
            QString config = dir.filePath(QStringLiteral("core-config.json"));
            QFile file(config);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // The node asks for every address; the program keeps it on loopback.
            std::string text = proxy_test::SocksConfig(port);
            size_t listen = text.find("\"127.0.0.1\"");
            text.replace(listen, 11, "\"0.0.0.0\"");
            file.write(text.data(), static_cast<qint64>(text.size()));
            env.insert(QStringLiteral("VREL_PROXY_CONFIG"), config);
            env.insert(QStringLiteral("VREL_PROXY_PORT"), QString::number(port));
        }
        // Clears earlier output so that waits on lines() see only this run; the crash tests start
        // twice in one folder.
        QFile::remove(dir.filePath(QStringLiteral("probe.txt")));
        process.setProcessEnvironment(env);
        // The program's output goes straight to the test's own stdout and stderr.
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(program(), {});
        // Only the start of the process is awaited here; readiness comes later from the probe's
        // lines.
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    void askToClose() const
    {
        QFile file(dir.filePath(QStringLiteral("close-now")));
        // Opening for writing creates the file empty; its existence is the signal.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    QTemporaryDir dir;
    // The desktop reported to the program; a test may change it before start.
    QString desktop = QStringLiteral("GNOME");
};

// Connects, checks that the core carries traffic and that the settings point
// at it; gives the core's process id.
pid_t ConnectAndCheck(ProgramRun &run, QProcess &process, int port)
{
    run.start(process, port);
    // The probe writes "answered" once the boost request is done; the status line that follows
    // must be the connected one.
    EXPECT_TRUE(QTest::qWaitFor([&] { return run.lines().contains("answered"); }, 30000));
    EXPECT_TRUE(run.lines().contains("status:proxyConnected:3"));
    pid_t core = 0;
    // The core is looked up as a child named v2ray. If several match, the last one's id is kept,
    // and 0 means none was found.
    for (const auto &child : ChildProcesses(static_cast<pid_t>(process.processId())))
        if (child.name == "v2ray")
            core = child.pid;
    EXPECT_GT(core, 0);

    Values during = run.settings();
    EXPECT_EQ(during["mode"], "'manual'");
    EXPECT_EQ(during["socks.host"], "'127.0.0.1'");
    // socks.port is stored unquoted, so it compares with the plain decimal text.
    EXPECT_EQ(during["socks.port"], std::to_string(port));
    // The user's HTTP host is blanked while connected.
    EXPECT_EQ(during["http.host"], "''");
    EXPECT_TRUE(QFile::exists(run.marker()));

    // A plain HTTP server whose reply must come back through the core's SOCKS port, which proves
    // that traffic passes through the core.
    FakeHttpsServer web(FakeHttpsServer::Scheme::Http);
    web.on(QStringLiteral("/"), [](const FakeRequest &) { return FakeReply::json("{\"via\":\"core\"}"); });
    EXPECT_TRUE(web.start());
    // The fetch runs on its own thread while qWaitFor keeps this thread processing events, so the
    // wait does not block the test thread.
    auto fetch = std::async(std::launch::async, [&] { return proxy_test::FetchThroughSocks(port, web.port(), "/"); });
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return fetch.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 15000));
    EXPECT_NE(fetch.get().find("{\"via\":\"core\"}"), std::string::npos);
    return core;
}

void ExpectEverythingPutBack(const ProgramRun &run, pid_t core, int port)
{
    // After any way out, exactly the user's three values are back and the six other protocol keys
    // are absent, neither blank nor pointing at the core.
    EXPECT_EQ(run.settings(), (Values{{"mode", "'manual'"},
                                      {"http.host", "'corp-proxy.example'"},
                                      {"http.port", "3128"},
                                      {"socks.host", std::nullopt},
                                      {"socks.port", std::nullopt},
                                      {"https.host", std::nullopt},
                                      {"https.port", std::nullopt},
                                      {"ftp.host", std::nullopt},
                                      {"ftp.port", std::nullopt}}));
    EXPECT_FALSE(QFile::exists(run.marker()));
    // The core must end with the program, and its port must stop accepting connections.
    EXPECT_FALSE(IsRunning(core)) << "the core outlived the program";
    EXPECT_FALSE(Accepts(port));
}

TEST(ProgramProxy, ClosingTheWindowStopsTheCoreAndRestoresTheSettings)
{
    ProgramRun run;
    run.setUserSettings();
    int port = proxy_test::FreeLoopbackPort();
    QProcess process;
    pid_t core = ConnectAndCheck(run, process, port);
    // Closes through the file the probe watches, the normal quit path, so exit code 0 is expected.
    run.askToClose();
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    ExpectEverythingPutBack(run, core, port);
}

TEST(ProgramProxy, TerminationSignalStopsTheCoreAndRestoresTheSettings)
{
    ProgramRun run;
    run.setUserSettings();
    int port = proxy_test::FreeLoopbackPort();
    QProcess process;
    pid_t core = ConnectAndCheck(run, process, port);
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0);
    ExpectEverythingPutBack(run, core, port);
}

TEST(ProgramProxy, AfterACrashTheCoreEndsAndTheNextStartRestoresTheSettings)
{
    ProgramRun run;
    run.setUserSettings();
    int port = proxy_test::FreeLoopbackPort();
    QProcess crashed;
    pid_t core = ConnectAndCheck(run, crashed, port);
    ::kill(static_cast<pid_t>(crashed.processId()), SIGKILL);
    ASSERT_TRUE(crashed.waitForFinished(30000));
    // The core follows its program; the settings still point at it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !IsRunning(core); }, 10000));
    EXPECT_EQ(run.settings()["socks.host"], "'127.0.0.1'");
    EXPECT_TRUE(QFile::exists(run.marker()));

    QProcess next;
    // Port 0: the next run asks for no connection, and by "shown" the leftovers of the crash must
    // already be undone.
    run.start(next, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.lines().contains("shown"); }, 30000));
    ExpectEverythingPutBack(run, core, port);
    run.askToClose();
    ASSERT_TRUE(next.waitForFinished(30000));
    EXPECT_EQ(next.exitCode(), 0);
    // The restored user settings survive this second run's own exit.
    EXPECT_EQ(run.settings()["http.host"], "'corp-proxy.example'");
}

TEST(ProgramProxy, AfterACrashTheNextStartKeepsAChangeTheUserMadeMeanwhile)
{
    ProgramRun run;
    run.setUserSettings();
    int port = proxy_test::FreeLoopbackPort();
    QProcess crashed;
    pid_t core = ConnectAndCheck(run, crashed, port);
    ::kill(static_cast<pid_t>(crashed.processId()), SIGKILL);
    ASSERT_TRUE(crashed.waitForFinished(30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !IsRunning(core); }, 10000));
    // The user finds no network and switches the proxy off.
    run.setUserSettings({"gsettings", {{"mode", "'none'"}}});

    QProcess next;
    run.start(next, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.lines().contains("shown"); }, 30000));
    Values after = run.settings();
    EXPECT_EQ(after["mode"], "'none'");
    // The program's leftover socks.port stays, because the next start leaves the settings alone
    // once the user has changed them.
    EXPECT_EQ(after["socks.port"], std::to_string(port));
    // The marker is removed all the same, so the crash is dealt with once.
    EXPECT_FALSE(QFile::exists(run.marker()));
    run.askToClose();
    ASSERT_TRUE(next.waitForFinished(30000));
    EXPECT_EQ(next.exitCode(), 0);
    EXPECT_EQ(run.settings()["mode"], "'none'");
}

TEST(ProgramProxy, OnADesktopWhoseProxyCannotBeSetTheConnectFailsAndNothingStaysRunning)
{
    ProgramRun run;
    run.setUserSettings();
    // On this desktop the program cannot set the proxy, so the connect must fail after the core
    // has been started.
    run.desktop = QStringLiteral("XFCE");
    int port = proxy_test::FreeLoopbackPort();
    QProcess process;
    run.start(process, port);
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.lines().contains("answered"); }, 30000));
    QList<QByteArray> lines = run.lines();
    EXPECT_TRUE(lines.contains("status:proxyConnecting:2"));
    EXPECT_TRUE(lines.contains("status:proxyDisconnected:1"));
    EXPECT_FALSE(lines.contains("status:proxyConnected:3"));
    // Waits until the program has no v2ray child left.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto &child : ChildProcesses(static_cast<pid_t>(process.processId())))
                if (child.name == "v2ray")
                    return false;
            return true;
        },
        10000));
    EXPECT_FALSE(Accepts(port));
    // The settings were never changed: there is no SOCKS host, the user's HTTP host is intact, and
    // no marker is left.
    EXPECT_EQ(run.settings()["socks.host"], std::nullopt);
    EXPECT_EQ(run.settings()["http.host"], "'corp-proxy.example'");
    EXPECT_FALSE(QFile::exists(run.marker()));
    run.askToClose();
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0);
}

TEST(ProgramProxy, ACoreThatEndsOnItsOwnIsReportedAndTheSettingsGoBack)
{
    ProgramRun run;
    run.setUserSettings();
    int port = proxy_test::FreeLoopbackPort();
    QProcess process;
    pid_t core = ConnectAndCheck(run, process, port);
    ::kill(core, SIGKILL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.lines().contains("status:proxyDisconnected:1"); }, 15000));
    ExpectEverythingPutBack(run, core, port);
    // The program is still running after it reports the loss.
    EXPECT_EQ(process.state(), QProcess::Running);
    run.askToClose();
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0);
    // Closing afterwards finds nothing left to undo and leaves the same state.
    ExpectEverythingPutBack(run, core, port);
}

} // namespace
