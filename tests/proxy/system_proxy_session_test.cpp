/*
 * Tests SystemProxySession and RestoreStaleSystemProxy. The session saves the user's proxy
 * settings in a marker file before pointing the proxy at a loopback core, and puts them back on
 * restore. RestoreStaleSystemProxy restores at start-up what a run that ended left behind. The
 * marker holds the writing process id, the saved snapshot and the target that run set. Forked
 * processes stand for an ended run and for another live instance. The tests expect a restore to
 * act when the current settings still equal the marker's target, and to leave any other settings
 * alone.
 */
#include "proxy_fakes.h"

#include "proxy_plugin/system_proxy_session.h"

#include "platform/program_instance.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using proxy_plugin::ReadSystemProxyMarker;
using proxy_plugin::RestoreStaleSystemProxy;
using proxy_plugin::SystemProxyMarker;
using proxy_plugin::SystemProxySession;
using proxy_plugin::WriteSystemProxyMarker;
using proxy_test::FakeSystemProxy;
using vrel::platform::SystemProxyTarget;
using Settings = std::map<std::string, std::optional<std::string>>;

// A process id that belonged to a process which has ended.
int64_t EndedProcessId()
{
    // The child exits at once and is reaped with waitpid, so the id names neither a running
    // process nor a zombie.
    pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// Another live process of this same program, ended with the object.
class SiblingProcess {
public:
    SiblingProcess()
    {
        // The child is a fork of this test program, so the instance check sees it as another
        // running instance; it waits in pause until killed.
        _pid = ::fork();
        if (_pid == 0) {
            ::pause();
            ::_exit(0);
        }
    }
    // SIGKILL ends the paused child, and waitpid reaps it so no zombie remains.
    ~SiblingProcess()
    {
        ::kill(_pid, SIGKILL);
        int status = 0;
        ::waitpid(_pid, &status, 0);
    }
    int64_t pid() const { return _pid; }

private:
    pid_t _pid;
};

vrel::platform::SystemProxySnapshot UserSnapshot()
{
    // Backend "fake" with the fake's default settings as ordered pairs, the form a marker stores.
    vrel::platform::SystemProxySnapshot snapshot{"fake", {}};
    for (const auto &[key, value] : FakeSystemProxy::userSettings())
        snapshot.values.emplace_back(key, value);
    return snapshot;
}

// Where a run pointed the proxy: its core on loopback.
const SystemProxyTarget kSet{"manual", "127.0.0.1", 11024};

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(temp.isValid()); }

    // Each test gets its own marker file in a fresh temporary folder.
    std::string markerPath() const { return temp.filePath(QStringLiteral("marker.json")).toStdString(); }
    bool markerExists() const { return QFile::exists(QString::fromStdString(markerPath())); }

    // The settings a crashed run left: pointed at its dead core.
    static Settings leftByCrash() { return {{"mode", "manual"}, {"server", "127.0.0.1:11024"}}; }

    QTemporaryDir temp;
    FakeSystemProxy proxy;
};

TEST_F(SessionTest, KeepsTheUsersSettingsInTheMarkerWhileApplied)
{
    SystemProxySession session(proxy, markerPath());
    ASSERT_TRUE(session.apply("127.0.0.1", 11024).ok);
    EXPECT_EQ(proxy.settings()["server"], "127.0.0.1:11024");

    auto marker = ReadSystemProxyMarker(markerPath());
    ASSERT_TRUE(marker.has_value());
    EXPECT_EQ(marker->processId, vrel::platform::CurrentProcessId());
    EXPECT_EQ(marker->saved.backend, "fake");
    EXPECT_EQ(marker->saved.values, UserSnapshot().values);
    EXPECT_EQ(marker->set, kSet);

    ASSERT_TRUE(session.restore().ok);
    EXPECT_EQ(proxy.settings(), FakeSystemProxy::userSettings());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(markerPath())));
    // Nothing left to put back.
    EXPECT_TRUE(session.restore().ok);
    EXPECT_EQ(proxy.restores, 1);
}

TEST_F(SessionTest, AFailedApplyLeavesTheSettingsAsTheyWere)
{
    // The apply fails at the proxy; no marker may remain and the session must hold no saved
    // settings.
    proxy.failApply = true;
    SystemProxySession session(proxy, markerPath());
    EXPECT_FALSE(session.apply("127.0.0.1", 11024).ok);
    EXPECT_EQ(proxy.settings(), FakeSystemProxy::userSettings());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(markerPath())));
    EXPECT_FALSE(session.holdsSavedSettings());
}

TEST_F(SessionTest, AFailedRestoreKeepsWhatItMustPutBack)
{
    SystemProxySession session(proxy, markerPath());
    ASSERT_TRUE(session.apply("127.0.0.1", 11024).ok);
    // A failed restore keeps both the saved settings and the marker, so a second restore succeeds
    // once the proxy works again.
    proxy.failRestore = true;
    EXPECT_FALSE(session.restore().ok);
    EXPECT_TRUE(session.holdsSavedSettings());
    EXPECT_TRUE(QFile::exists(QString::fromStdString(markerPath())));
    proxy.failRestore = false;
    EXPECT_TRUE(session.restore().ok);
    EXPECT_EQ(proxy.settings(), FakeSystemProxy::userSettings());
}

TEST_F(SessionTest, SettingsLeftByACrashedRunCountAsTheUsersOwn)
{
    // A marker from an ended run, with the proxy still at that run's target. The apply reuses the
    // marker's saved settings instead of snapshotting the crash's leftovers, and rewrites the
    // marker under this process's id.
    ASSERT_TRUE(WriteSystemProxyMarker(markerPath(), {EndedProcessId(), UserSnapshot(), kSet}));
    proxy.setSettings(leftByCrash());
    SystemProxySession session(proxy, markerPath());
    ASSERT_TRUE(session.apply("127.0.0.1", 12000).ok);
    EXPECT_EQ(proxy.snapshots, 0);
    EXPECT_EQ(ReadSystemProxyMarker(markerPath())->processId, vrel::platform::CurrentProcessId());
    ASSERT_TRUE(session.restore().ok);
    EXPECT_EQ(proxy.settings(), FakeSystemProxy::userSettings());
}

TEST_F(SessionTest, StartUpPutsBackWhatAnEndedRunLeft)
{
    struct Case {
        const char *name;
        int64_t pid;
    };
    const Case cases[] = {
        {"ended process", EndedProcessId()},
        // After a reboot the id in the marker may be this very process's.
        {"own id", vrel::platform::CurrentProcessId()},
    };
    // Neither id counts as another live instance, so each case restores the user's settings and
    // deletes the marker.
    for (const Case &c : cases) {
        ASSERT_TRUE(WriteSystemProxyMarker(markerPath(), {c.pid, UserSnapshot(), kSet}));
        proxy.setSettings(leftByCrash());
        RestoreStaleSystemProxy(proxy, markerPath());
        EXPECT_EQ(proxy.settings(), FakeSystemProxy::userSettings()) << c.name;
        EXPECT_FALSE(QFile::exists(QString::fromStdString(markerPath()))) << c.name;
    }
}

TEST_F(SessionTest, StartUpLeavesAnotherRunningInstanceAlone)
{
    // The marker belongs to a live instance, so start-up neither restores nor removes it.
    SiblingProcess sibling;
    ASSERT_TRUE(vrel::platform::IsAnotherInstanceRunning(sibling.pid()));
    ASSERT_TRUE(WriteSystemProxyMarker(markerPath(), {sibling.pid(), UserSnapshot(), kSet}));
    proxy.setSettings(leftByCrash());
    RestoreStaleSystemProxy(proxy, markerPath());
    EXPECT_EQ(proxy.restores, 0);
    EXPECT_EQ(proxy.settings(), leftByCrash());
    EXPECT_TRUE(QFile::exists(QString::fromStdString(markerPath())));
}

TEST_F(SessionTest, StartUpWithoutAUsableMarkerChangesNothing)
{
    // First runs with no marker file at all, then with each unusable one: text that is not JSON, a
    // pid that is not a number, a value pair with one element, no target, and a target without
    // host and port.
    RestoreStaleSystemProxy(proxy, markerPath());
    const QByteArray set = R"("set":{"mode":"manual","host":"127.0.0.1","port":11024})";
    for (QByteArray junk : {QByteArray("not json"), R"({"pid":"x","backend":"fake","values":[],)" + set + "}",
                            R"({"pid":1,"backend":"fake","values":[["mode"]],)" + set + "}",
                            QByteArray(R"({"pid":1,"backend":"fake","values":[]})"),
                            QByteArray(R"({"pid":1,"backend":"fake","values":[],"set":{"mode":"manual"}})")}) {
        QFile file(QString::fromStdString(markerPath()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(junk);
        file.close();
        RestoreStaleSystemProxy(proxy, markerPath());
    }
    // None of these led to a restore.
    EXPECT_EQ(proxy.restores, 0);
    EXPECT_EQ(proxy.settings(), FakeSystemProxy::userSettings());
}

TEST_F(SessionTest, MarkerRoundTripsUnsetValues)
{
    // An unset value is kept as std::nullopt and must come back unset, not as an empty string.
    vrel::platform::SystemProxySnapshot snapshot{"gsettings", {{"mode", "'none'"}, {"socks.host", std::nullopt}}};
    ASSERT_TRUE(WriteSystemProxyMarker(markerPath(), {4242, snapshot, kSet}));
    auto read = ReadSystemProxyMarker(markerPath());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->processId, 4242);
    EXPECT_EQ(read->saved.backend, "gsettings");
    EXPECT_EQ(read->saved.values, snapshot.values);
    EXPECT_EQ(read->set, kSet);
}

// What the user may have done to the proxy after a run pointed it at its core.
struct UserChange {
    const char *name;
    Settings settings;
};
// Each differs from kSet in the mode, the port or the host, or has no server, so none of them
// still points at the crashed core.
const UserChange kUserChanges[] = {
    {"switched off", {{"mode", "none"}, {"server", "127.0.0.1:11024"}}},
    {"another port", {{"mode", "manual"}, {"server", "127.0.0.1:11025"}}},
    {"another host", {{"mode", "manual"}, {"server", "10.1.1.1:11024"}}},
    {"automatic", {{"mode", "auto"}, {"server", std::nullopt}}},
};

TEST_F(SessionTest, StartUpKeepsAChangeTheUserMadeAfterTheCrash)
{
    for (const UserChange &change : kUserChanges) {
        // A fresh ended-run marker for each change; start-up keeps the user's change and only
        // drops the marker.
        ASSERT_TRUE(WriteSystemProxyMarker(markerPath(), {EndedProcessId(), UserSnapshot(), kSet}));
        proxy.setSettings(change.settings);
        RestoreStaleSystemProxy(proxy, markerPath());
        EXPECT_EQ(proxy.settings(), change.settings) << change.name;
        EXPECT_FALSE(markerExists()) << change.name;
    }
    EXPECT_EQ(proxy.restores, 0);
}

TEST_F(SessionTest, StartUpThatCannotReadTheProxyKeepsTheMarkerForLater)
{
    ASSERT_TRUE(WriteSystemProxyMarker(markerPath(), {EndedProcessId(), UserSnapshot(), kSet}));
    proxy.setSettings(leftByCrash());
    // When the current settings cannot be read, nothing is restored and the marker stays so that
    // the next start-up can retry.
    proxy.failCurrent = true;
    RestoreStaleSystemProxy(proxy, markerPath());
    EXPECT_EQ(proxy.restores, 0);
    EXPECT_TRUE(markerExists());
    proxy.failCurrent = false;
    RestoreStaleSystemProxy(proxy, markerPath());
    EXPECT_EQ(proxy.settings(), FakeSystemProxy::userSettings());
    EXPECT_FALSE(markerExists());
}

TEST_F(SessionTest, RestoreKeepsAChangeTheUserMadeWhileApplied)
{
    for (const UserChange &change : kUserChanges) {
        // Each round starts from the user's settings with a new session. A change made while
        // applied is kept, restore reports ok and the session lets go of the saved settings.
        proxy.setSettings(FakeSystemProxy::userSettings());
        SystemProxySession session(proxy, markerPath());
        ASSERT_TRUE(session.apply("127.0.0.1", 11024).ok);
        proxy.setSettings(change.settings);
        EXPECT_TRUE(session.restore().ok) << change.name;
        EXPECT_EQ(proxy.settings(), change.settings) << change.name;
        EXPECT_FALSE(session.holdsSavedSettings()) << change.name;
        EXPECT_FALSE(markerExists()) << change.name;
    }
    EXPECT_EQ(proxy.restores, 0);
}

TEST_F(SessionTest, RestoreThatCannotReadTheProxyKeepsWhatItMustPutBack)
{
    SystemProxySession session(proxy, markerPath());
    ASSERT_TRUE(session.apply("127.0.0.1", 11024).ok);
    // When it cannot read the current settings, restore fails and keeps what it must put back; the
    // retry then succeeds.
    proxy.failCurrent = true;
    EXPECT_FALSE(session.restore().ok);
    EXPECT_TRUE(session.holdsSavedSettings());
    EXPECT_TRUE(markerExists());
    proxy.failCurrent = false;
    EXPECT_TRUE(session.restore().ok);
    EXPECT_EQ(proxy.settings(), FakeSystemProxy::userSettings());
}

TEST_F(SessionTest, NeverTakesAnotherRunningInstancesProxyForTheUsersOwn)
{
    SiblingProcess sibling;
    ASSERT_TRUE(vrel::platform::IsAnotherInstanceRunning(sibling.pid()));
    // The sibling has the proxy pointed at its core.
    ASSERT_TRUE(WriteSystemProxyMarker(markerPath(), {sibling.pid(), UserSnapshot(), kSet}));
    proxy.setSettings(leftByCrash());

    SystemProxySession session(proxy, markerPath());
    // The proxy shows the sibling's target, so the apply takes the user's settings from the
    // sibling's marker instead of snapshotting, then writes its own id and its target 11025.
    ASSERT_TRUE(session.apply("127.0.0.1", 11025).ok);
    EXPECT_EQ(proxy.snapshots, 0);
    auto marker = ReadSystemProxyMarker(markerPath());
    ASSERT_TRUE(marker.has_value());
    EXPECT_EQ(marker->processId, vrel::platform::CurrentProcessId());
    EXPECT_EQ(marker->saved.values, UserSnapshot().values);
    EXPECT_EQ(marker->set, (SystemProxyTarget{"manual", "127.0.0.1", 11025}));

    ASSERT_TRUE(session.restore().ok);
    EXPECT_EQ(proxy.settings(), FakeSystemProxy::userSettings());
    EXPECT_FALSE(markerExists());
}

TEST_F(SessionTest, AProxyAnotherInstanceTookOverIsLeftToItWithItsMarker)
{
    SystemProxySession session(proxy, markerPath());
    ASSERT_TRUE(session.apply("127.0.0.1", 11024).ok);
    // Another instance points the proxy at its own core and keeps the marker.
    SiblingProcess sibling;
    const Settings taken{{"mode", "manual"}, {"server", "127.0.0.1:11025"}};
    // The sibling's marker now names its pid and its target 11025, matching the settings set
    // below.
    ASSERT_TRUE(WriteSystemProxyMarker(markerPath(), {sibling.pid(), UserSnapshot(), {"manual", "127.0.0.1", 11025}}));
    proxy.setSettings(taken);

    // Restore finds neither its own target nor its own marker, reports ok and changes nothing,
    // leaving the marker to the sibling.
    EXPECT_TRUE(session.restore().ok);
    EXPECT_EQ(proxy.settings(), taken);
    ASSERT_TRUE(markerExists());
    EXPECT_EQ(ReadSystemProxyMarker(markerPath())->processId, sibling.pid());
}

} // namespace
