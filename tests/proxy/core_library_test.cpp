// The binding against the core library stand-in, which runs the real v2ray,
// and against fake libraries that lack entry points.
#include "proxy_test_support.h"

#include "fakes/fake_https_server.h"
#include "proxy_plugin/lib_xray.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <future>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

using proxy_plugin::Base64Encode;
using proxy_plugin::LibXray;
using proxy_plugin::parseFromBase64;
using proxy_plugin::XrayCoreResponse;
using proxy_test::Accepts;
using proxy_test::ChildProcesses;
using proxy_test::FreeLoopbackPort;
using proxy_test::SocksConfig;

// Sets an environment value for the life of the object.
class ScopedEnv {
public:
    // The value overwrites any existing one, and the destructor unsets the variable rather than
    // restoring an earlier value. Only the name pointer is kept, so the name must outlive the
    // object; every use here passes a literal.
    ScopedEnv(const char *name, const std::string &value) : _name(name) { ::setenv(name, value.c_str(), 1); }
    ~ScopedEnv() { ::unsetenv(_name); }

private:
    const char *_name;
};

// Each test gets a fresh temporary folder as the core's data directory and a library that has
// already loaded. TearDown stops and unloads it, then requires that this process has no child
// left, so every test also checks cleanup.
class CoreLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        ASSERT_TRUE(core.LoadLibXray());
    }

    void TearDown() override
    {
        // This also runs after tests that have already stopped the core themselves.
        core.StopXray();
        core.UnloadLibXray();
        EXPECT_TRUE(ChildProcesses(::getpid()).empty()) << "a core process was left behind";
    }

    // The temporary folder serves as the data directory for every start.
    std::string datDir() const { return temp.path().toStdString(); }

    // An executable shell script in the test's folder.
    std::string script(const QString &name, const QByteArray &text)
    {
        // The script gets a "#!/bin/sh" first line and owner-only read, write and execute rights,
        // and its path is returned so it can be set as VREL_V2RAY_PATH.
        QString path = temp.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + text);
        file.close();
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path.toStdString();
    }

    QTemporaryDir temp;
    LibXray core{QStringLiteral(CORE_LIBRARY_DIR)};
};

TEST_F(CoreLibraryTest, RunningCoreCarriesTrafficAndStopsCleanly)
{
    FakeHttpsServer web(FakeHttpsServer::Scheme::Http);
    web.on(QStringLiteral("/hello"), [](const FakeRequest &) {
        FakeReply reply = FakeReply::json("through the core");
        reply.contentType = "text/plain";
        return reply;
    });
    ASSERT_TRUE(web.start());
    int port = FreeLoopbackPort();

    XrayCoreResponse started = core.RunXrayFromJSON(datDir(), SocksConfig(port));
    ASSERT_TRUE(started.success) << started.error;
    // A successful start reports the core's process id as decimal text in data.
    pid_t pid = std::atoi(started.data.c_str());
    auto children = ChildProcesses(::getpid());
    // Exactly one child process, named v2ray, has to run for one start.
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].pid, pid);
    EXPECT_EQ(children[0].name, "v2ray");
    EXPECT_TRUE(Accepts(port));

    // The fetch blocks on its own thread, while qWaitFor keeps this thread's event loop turning
    // for up to 15 s until the future is ready.
    auto fetch =
        std::async(std::launch::async, [&] { return proxy_test::FetchThroughSocks(port, web.port(), "/hello"); });
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return fetch.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 15000));
    std::string response = fetch.get();
    EXPECT_NE(response.find("200"), std::string::npos) << response;
    EXPECT_NE(response.find("through the core"), std::string::npos) << response;
    EXPECT_EQ(web.requestsTo(QStringLiteral("/hello")).size(), 1u);

    XrayCoreResponse stopped = core.StopXray();
    EXPECT_TRUE(stopped.success) << stopped.error;
    // After a stop, the port is closed, the process has ended and no child is left.
    EXPECT_FALSE(Accepts(port));
    EXPECT_FALSE(proxy_test::IsRunning(pid));
    EXPECT_TRUE(ChildProcesses(::getpid()).empty());
}

// A second start without a stop ends the first core and closes its port, so only the second port
// accepts and one child remains.
TEST_F(CoreLibraryTest, ANewStartReplacesTheRunningCore)
{
    int first = FreeLoopbackPort();
    XrayCoreResponse a = core.RunXrayFromJSON(datDir(), SocksConfig(first));
    ASSERT_TRUE(a.success) << a.error;
    int second = FreeLoopbackPort();
    XrayCoreResponse b = core.RunXrayFromJSON(datDir(), SocksConfig(second));
    ASSERT_TRUE(b.success) << b.error;
    EXPECT_FALSE(proxy_test::IsRunning(std::atoi(a.data.c_str())));
    EXPECT_FALSE(Accepts(first));
    EXPECT_TRUE(Accepts(second));
    EXPECT_EQ(ChildProcesses(::getpid()).size(), 1u);
}

TEST_F(CoreLibraryTest, UnsetTextsInTheConfigurationStillStart)
{
    // Two ports held at once, so they differ.
    QTcpServer first;
    QTcpServer second;
    // Both servers hold their ports at the same time, so port 0 yields two different free ports;
    // closing them frees both for the core.
    ASSERT_TRUE(first.listen(QHostAddress::LocalHost, 0) && second.listen(QHostAddress::LocalHost, 0));
    int other = first.serverPort();
    int port = second.serverPort();
    first.close();
    second.close();
    // The core reads a null text as unset; an inbound like that comes before "socksIn".
    nlohmann::json unset = {{"tag", nullptr},
                            {"port", other},
                            {"listen", "127.0.0.1"},
                            {"protocol", "socks"},
                            {"settings", {{"auth", "noauth"}}}};
    auto config = nlohmann::json::parse(SocksConfig(port));
    // The unset inbound is placed first, so the socksIn lookup has to pass over an inbound whose
    // tag is null.
    config["inbounds"].insert(config["inbounds"].begin(), unset);
    XrayCoreResponse started = core.RunXrayFromJSON(datDir(), config.dump());
    ASSERT_TRUE(started.success) << started.error;
    EXPECT_TRUE(Accepts(port));
    EXPECT_EQ(ChildProcesses(::getpid()).size(), 1u);
}

// Each failure carries the core's own message and leaves no child process behind.
TEST_F(CoreLibraryTest, FailedStartsReportTheCoresOwnError)
{
    QTcpServer holder;
    // The holder keeps a port bound for the whole loop, so the "port taken" case finds it in use.
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    struct Case {
        const char *name;
        std::string config;
        std::string error;
    };
    const Case cases[] = {
        {"bad port", R"({"inbounds":[{"tag":"socksIn","port":"x","protocol":"socks"}]})", "invalid port range"},
        {"not JSON", "{inbounds", "failed to read config"},
        {"port taken", SocksConfig(holder.serverPort()), "address already in use"},
        {"empty", "", "empty configuration"},
    };
    for (const Case &c : cases) {
        XrayCoreResponse r = core.RunXrayFromJSON(datDir(), c.config);
        EXPECT_FALSE(r.success) << c.name;
        EXPECT_NE(r.error.find(c.error), std::string::npos) << c.name << ": " << r.error;
        EXPECT_TRUE(ChildProcesses(::getpid()).empty()) << c.name;
    }
}

TEST_F(CoreLibraryTest, CoreThatNeverOpensItsInboundIsEndedWithinTheLimit)
{
    QString script = temp.filePath(QStringLiteral("silent-core"));
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The script reads all of its input and exits 0 when called with -test. Otherwise it
        // sleeps 600 s without ever listening, so the start can only end through the readiness
        // limit.
        file.write("#!/bin/sh\ncat >/dev/null\n[ \"$1\" = \"-test\" ] && exit 0\nexec sleep 600\n");
    }
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ScopedEnv program("VREL_V2RAY_PATH", script.toStdString());
    // A limit of 300 ms keeps the test short; the core still has to be ended, since no child may
    // remain.
    ScopedEnv limit("VREL_CORE_READY_TIMEOUT_MS", "300");
    XrayCoreResponse r = core.RunXrayFromJSON(datDir(), SocksConfig(FreeLoopbackPort()));
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.error, "core did not open its inbound in time");
    EXPECT_TRUE(ChildProcesses(::getpid()).empty());
}

TEST_F(CoreLibraryTest, AStartRunsTheCoreOnceWhetherItRunsOrRefuses)
{
    // The real core behind a script that notes every run's arguments.
    const QByteArray v2ray = QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("v2ray")));
    ASSERT_FALSE(v2ray.isEmpty());
    QString runs = temp.filePath(QStringLiteral("runs.txt"));
    // The script appends its arguments to runs.txt and then hands over to the real v2ray with the
    // same arguments.
    ScopedEnv program("VREL_V2RAY_PATH",
                      script(QStringLiteral("noting-core"),
                             "echo \"$*\" >>'" + QFile::encodeName(runs) + "'\nexec '" + v2ray + "' \"$@\"\n"));
    // Each reading removes the file, so every check sees only the runs since the previous one.
    auto noted = [&] {
        QFile file(runs);
        QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        QFile::remove(runs);
        return text;
    };
    XrayCoreResponse started = core.RunXrayFromJSON(datDir(), SocksConfig(FreeLoopbackPort()));
    ASSERT_TRUE(started.success) << started.error;
    // A single "-config stdin:" line shows that the configuration was passed on standard input and
    // that no separate check run came first.
    EXPECT_EQ(noted(), "-config stdin:\n");

    XrayCoreResponse refused =
        core.RunXrayFromJSON(datDir(), R"({"inbounds":[{"tag":"socksIn","port":"x","protocol":"socks"}]})");
    EXPECT_FALSE(refused.success);
    EXPECT_NE(refused.error.find("invalid port range"), std::string::npos) << refused.error;
    // A refused configuration is also one run, so the error comes from that run itself.
    EXPECT_EQ(noted(), "-config stdin:\n");
}

TEST_F(CoreLibraryTest, CoresThatKeepTheirLogFromTheirOutputStillStart)
{
    struct Case {
        const char *name;
        nlohmann::json log;
    };
    // In these logging setups the core prints little or nothing, so a successful start cannot
    // depend on the core writing a start line.
    const Case cases[] = {
        {"no log section", nullptr},
        {"errors only", {{"loglevel", "error"}}},
        {"no log at all", {{"loglevel", "None"}}},
        {"error log in a file", {{"loglevel", "warning"}, {"error", temp.filePath("core-error.log").toStdString()}}},
    };
    for (const Case &c : cases) {
        int port = FreeLoopbackPort();
        auto config = nlohmann::json::parse(SocksConfig(port));
        // The null case removes the log section entirely.
        if (c.log.is_null())
            config.erase("log");
        else
            config["log"] = c.log;
        XrayCoreResponse started = core.RunXrayFromJSON(datDir(), config.dump());
        ASSERT_TRUE(started.success) << c.name << ": " << started.error;
        EXPECT_TRUE(Accepts(port)) << c.name;
        // Each case stops its core so the next case starts with no child running.
        EXPECT_TRUE(core.StopXray().success) << c.name;
    }
}

TEST_F(CoreLibraryTest, ACoreThatSaysItStartedButDoesNotListenIsAFailedStart)
{
    // The script prints a start message but never listens, so success has to depend on the inbound
    // actually opening.
    ScopedEnv program("VREL_V2RAY_PATH",
                      script(QStringLiteral("boasting-core"),
                             "cat >/dev/null\necho '2026/01/01 00:00:00 [Warning] v2ray.com/core: V2Ray 4.34.0 "
                             "started'\nexec sleep 600\n"));
    XrayCoreResponse r = core.RunXrayFromJSON(datDir(), SocksConfig(FreeLoopbackPort()));
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.error, "core did not open its inbound in time");
    EXPECT_TRUE(ChildProcesses(::getpid()).empty());
}

// The core has to survive the exit of the thread that started it.
TEST_F(CoreLibraryTest, TheCoreOutlivesTheThreadThatStartedIt)
{
    // The core follows this process when it dies, not the caller's thread: a
    // pool thread that started it may end long before the boost does.
    int port = FreeLoopbackPort();
    XrayCoreResponse started;
    pid_t caller = 0;
    std::thread starter([&] {
        // SYS_gettid gives the kernel's id for the thread, which names its entry under
        // /proc/self/task; joining the thread alone does not show that the kernel has finished
        // ending it.
        caller = static_cast<pid_t>(::syscall(SYS_gettid));
        started = core.RunXrayFromJSON(datDir(), SocksConfig(port));
    });
    starter.join();
    ASSERT_TRUE(started.success) << started.error;
    const pid_t pid = std::atoi(started.data.c_str());
    // Gone from the task list once the kernel has ended it, parent-death signals sent.
    const QString task = QStringLiteral("/proc/self/task/%1").arg(caller);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(task); }, 5000));
    // A SIGTERM would end the core within this time.
    QTest::qWait(300);
    EXPECT_TRUE(proxy_test::IsRunning(pid));
    EXPECT_TRUE(Accepts(port));
}

// The core is killed from outside, with no StopXray call.
TEST_F(CoreLibraryTest, ACoreThatEndsOnItsOwnIsReapedAtOnce)
{
    int port = FreeLoopbackPort();
    XrayCoreResponse started = core.RunXrayFromJSON(datDir(), SocksConfig(port));
    ASSERT_TRUE(started.success) << started.error;
    ::kill(std::atoi(started.data.c_str()), SIGKILL);
    // No zombie stays behind, and the next start needs no stop first.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ChildProcesses(::getpid()).empty(); }, 5000));
    XrayCoreResponse again = core.RunXrayFromJSON(datDir(), SocksConfig(port));
    ASSERT_TRUE(again.success) << again.error;
    EXPECT_TRUE(Accepts(port));
}

TEST_F(CoreLibraryTest, MissingCoreProgramIsAFailedStart)
{
    // The path points into the test's folder, where nothing by that name is created.
    ScopedEnv program("VREL_V2RAY_PATH", temp.filePath(QStringLiteral("no-such-core")).toStdString());
    XrayCoreResponse r = core.RunXrayFromJSON(datDir(), SocksConfig(FreeLoopbackPort()));
    EXPECT_FALSE(r.success);
    // The error carries the system's text for the missing program, and XrayVersion, which uses the
    // same program, gives an empty string.
    EXPECT_NE(r.error.find("No such file"), std::string::npos) << r.error;
    EXPECT_EQ(core.XrayVersion(), "");
}

TEST_F(CoreLibraryTest, VersionIsTheCoresFirstLine)
{
    std::string version = core.XrayVersion();
    // The version has to start with "V2Ray 4." and contain no newline, so only the first line of
    // output is kept.
    EXPECT_EQ(version.rfind("V2Ray 4.", 0), 0u) << version;
    EXPECT_EQ(version.find('\n'), std::string::npos);
}

// Log paths go in as base64 and answers come back as base64 JSON read by parseFromBase64. The
// backup is the log path with ".backup" appended, and merges copy only whole lines that have not
// been copied before.
TEST_F(CoreLibraryTest, MergeAppendsWholeNewLinesAndClearEmptiesTheBackup)
{
    QString log = temp.filePath(QStringLiteral("vrelLogs/h-access.log"));
    QDir().mkpath(QFileInfo(log).absolutePath());
    QString backup = log + QStringLiteral(".backup");
    auto append = [&](const QByteArray &bytes) {
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(bytes);
    };
    auto merge = [&] {
        XrayCoreResponse r;
        auto answer = core.MergeNewLogToBackupWithPath(Base64Encode(log.toStdString()));
        EXPECT_TRUE(answer && parseFromBase64(*answer, r));
        return r;
    };
    auto backupText = [&] {
        QFile file(backup);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    };

    // No log yet (no boost ran): nothing to merge, and no failure.
    XrayCoreResponse missing = merge();
    EXPECT_TRUE(missing.success) << missing.error;
    EXPECT_EQ(missing.data, "");
    EXPECT_FALSE(QFile::exists(backup));

    append("a direct]\nb block]\n");
    XrayCoreResponse first = merge();
    EXPECT_TRUE(first.success) << first.error;
    // On a merge that copies lines, data names the backup file.
    EXPECT_EQ(first.data, backup.toStdString());
    EXPECT_EQ(backupText(), "a direct]\nb block]\n");

    // With "c direct]\nhalf a li" appended, only "c direct]\n" is copied; the partial line waits
    // until "ne]\n" completes it and is then copied whole.
    append("c direct]\nhalf a li");
    merge();
    EXPECT_EQ(backupText(), "a direct]\nb block]\nc direct]\n");
    append("ne]\n");
    merge();
    EXPECT_EQ(backupText(), "a direct]\nb block]\nc direct]\nhalf a line]\n");

    XrayCoreResponse cleared;
    // Clearing empties the backup but keeps the position reached in the log, so the next merge
    // copies nothing.
    auto answer = core.ClearBackupLogWithPath(Base64Encode(log.toStdString()));
    ASSERT_TRUE(answer && parseFromBase64(*answer, cleared));
    EXPECT_TRUE(cleared.success);
    EXPECT_EQ(backupText(), "");
    // Lines merged before are not merged again.
    EXPECT_TRUE(merge().success);
    EXPECT_EQ(backupText(), "");

    // A new log file (the core started over) is read from its beginning.
    QFile::remove(log);
    append("d direct]\n");
    merge();
    EXPECT_EQ(backupText(), "d direct]\n");

    // The log gone while its backup still holds lines: those stay to report.
    QFile::remove(log);
    XrayCoreResponse gone = merge();
    EXPECT_TRUE(gone.success) << gone.error;
    EXPECT_EQ(gone.data, backup.toStdString());
    EXPECT_EQ(backupText(), "d direct]\n");
}

// Paths that decode go on to a failed open, so the error shows the decoded text.
// "L2Rldi9udWxsL2FiY" has 17 characters, and 17 mod 4 leaves one, which cannot encode a byte.
// Input that decodes to nothing, whether empty or only white space and padding, is reported as an
// empty path.
TEST_F(CoreLibraryTest, BackupPathsDecodeFromBase64AndAnswersKeepTheirPadding)
{
    // "/dev/null/abc" cannot be opened (its folder is no folder): the failed
    // open names the decoded path.
    const std::string decoded = "cannot open access log /dev/null/abc: Not a directory";
    const std::string refused = "path is not base64";
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"L2Rldi9udWxsL2FiYw==", decoded},
        {" L2Rl\tdi9u\r\ndWxs L2FiYw = = ", decoded}, // white space anywhere
        {"L2Rldi9udWxsL2FiYw", decoded},              // padding may be left out
        {"L2Rldi9udWxsL2FiYw===", decoded},           // or be too long
        {"L2Rldi9udWxsL2FiYx==", decoded},            // unused low bits are ignored
        {"", "empty log path"},
        {" \n==", "empty log path"},
        {"L2Rldi9udWxsL2FiYw=A", refused}, // data after padding
        {"L2Rldi9udWxsL2FiY", refused},    // one character left over
        {"L2Rldi9udWxsL2Fi*Yw==", refused},
        {"L2Rldi9udWxsL2Fi-_Yw==", refused}, // the URL alphabet is not read
        {"L2Rldi9udWxsL2Fi\xc3\xa9Yw==", refused},
    };
    for (const Case &c : cases) {
        XrayCoreResponse r;
        auto answer = core.MergeNewLogToBackupWithPath(c.text);
        ASSERT_TRUE(answer && parseFromBase64(*answer, r)) << c.text;
        EXPECT_FALSE(r.success) << c.text;
        EXPECT_EQ(r.error, c.error) << c.text;
    }

    // Answers are standard base64 with their padding, one "=" or two.
    EXPECT_EQ(core.MergeNewLogToBackupWithPath("*"),
              "eyJzdWNjZXNzIjpmYWxzZSwiZXJyb3IiOiJwYXRoIGlzIG5vdCBiYXNlNjQiLCJtc2ciOiIiLCJkYXRhIjoiIn0=");
    EXPECT_EQ(core.MergeNewLogToBackupWithPath(""),
              "eyJzdWNjZXNzIjpmYWxzZSwiZXJyb3IiOiJlbXB0eSBsb2cgcGF0aCIsIm1zZyI6IiIsImRhdGEiOiIifQ==");
}

// Fake libraries that differ in their entry points. "full" has all of them. "minimal" loads
// without the version and backup entry points, so those give an empty string or no value.
// "no_stop" lacks the stop entry point and does not load at all, and "missing" does not exist.
TEST(CoreLibraryLoad, RequiredEntryPointsDecideTheLoad)
{
    struct Case {
        const char *variant;
        bool loads;
        std::string version;
        bool backups;
    };
    const Case cases[] = {
        {"full", true, "fake-core 1.0", true},
        {"minimal", true, "", false},
        {"no_stop", false, "", false},
        {"missing", false, "", false},
    };
    for (const Case &c : cases) {
        LibXray core(QStringLiteral(FAKE_CORES_DIR "/") + c.variant);
        EXPECT_EQ(core.LoadLibXray(), c.loads) << c.variant;
        EXPECT_EQ(core.IsLibXrayLoaded(), c.loads) << c.variant;
        EXPECT_EQ(core.XrayVersion(), c.version) << c.variant;
        // No value means that the backup entry point is absent or that the library did not load.
        EXPECT_EQ(core.MergeNewLogToBackupWithPath(Base64Encode("/x")).has_value(), c.backups) << c.variant;
        EXPECT_EQ(core.ClearBackupLogWithPath(Base64Encode("/x")).has_value(), c.backups) << c.variant;
        // A loaded fake accepts "{}" as its configuration; an unloaded one reports the same error
        // for both run and stop.
        XrayCoreResponse run = core.RunXrayFromJSON("/data", "{}");
        EXPECT_EQ(run.success, c.loads) << c.variant;
        if (!c.loads) {
            EXPECT_EQ(run.error, "LibXray DLL not loaded") << c.variant;
            EXPECT_EQ(core.StopXray().error, "LibXray DLL not loaded") << c.variant;
        }
        // A second load changes nothing.
        EXPECT_EQ(core.LoadLibXray(), c.loads) << c.variant;
        // Unloading leaves the object reporting that nothing is loaded.
        core.UnloadLibXray();
        EXPECT_FALSE(core.IsLibXrayLoaded()) << c.variant;
    }
    // An empty folder path cannot load.
    LibXray unknown{QString()};
    EXPECT_FALSE(unknown.LoadLibXray());
}

} // namespace
