// The desktop's proxy on Linux beyond GNOME: which settings store a session
// gets, the KDE Plasma backend against a private config folder, and the
// backend of a desktop whose proxy cannot be set.
#include "platform/linux/system_proxy_choice.h"
#include "platform/linux/system_proxy_kde.h"
#include "proxy_plugin/system_proxy_session.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

using namespace vrel::platform;

// Notes each reparseSlaveConfiguration signal with the protocol it names.
class KioSchedulerListener : public QObject {
    Q_OBJECT
public:
    // The listener keeps a reference to the caller's list, so that list must outlive it; the test
    // declares its list outside the block that holds the listener.
    explicit KioSchedulerListener(QStringList &heard) : _heard(heard) {}

public slots:
    // An empty protocol is appended as is. The bus test relies on this to see that a signal named
    // no protocol.
    void reparse(const QString &protocol) { _heard.append(protocol); }

private:
    // This is a reference rather than a copy, so signals delivered during the event loop show up
    // in the list the test checks.
    QStringList &_heard;
};

namespace {

using Values = std::map<std::string, std::optional<std::string>>;

// A std::map sorts by key, so two snapshots compare equal whatever order their entries have. It
// keeps only the first of any duplicate keys, which is why one test also checks the raw entry
// count.
Values AsMap(const SystemProxySnapshot &snapshot)
{
    return Values(snapshot.values.begin(), snapshot.values.end());
}

// Each row passes the current desktop, the KDE full-session value and whether the GNOME proxy
// schemas exist. GNOME-based names need the schemas to get GSettings; KDE matches in any case and
// without schemas. A full-session value of "true" picks KDE only when the desktop name decides
// nothing. A bare "ubuntu" picks nothing, unlike "ubuntu:GNOME".
TEST(DesktopProxyChoice, DesktopVariablesPickTheSettingsStore)
{
    // The fields are in the order they are passed to ChooseDesktopProxyStore in the loop below.
    struct Case {
        const char *currentDesktop;
        const char *kdeFullSession;
        bool gnomeProxySchemas;
        DesktopProxyStore store;
    };
    using S = DesktopProxyStore;
    const Case cases[] = {
        {"GNOME", "", true, S::GSettings},
        {"ubuntu:GNOME", "", true, S::GSettings},
        {"GNOME-Classic:GNOME", "", true, S::GSettings},
        {"GNOME-Flashback:GNOME", "", true, S::GSettings},
        {"Unity:Unity7:ubuntu", "", true, S::GSettings},
        {"X-Cinnamon", "", true, S::GSettings},
        {"Budgie:GNOME", "", true, S::GSettings},
        {"MATE", "", true, S::GSettings},
        {"GNOME", "", false, S::None}, // the schemas are not installed
        {"MATE", "", false, S::None},
        {"KDE", "", false, S::Kde},
        {"kde", "", true, S::Kde},
        {"KDE", "true", true, S::Kde},
        {"", "true", false, S::Kde},
        {"GNOME", "true", true, S::GSettings}, // the desktop's own name decides
        {"XFCE", "true", true, S::None},
        {"XFCE", "", true, S::None},
        {"LXQt", "", true, S::None},
        {"sway", "", true, S::None},
        {"", "", true, S::None},
        {"", "false", true, S::None},
        {"ubuntu", "", true, S::None},
    };
    for (const Case &c : cases) {
        // The trace labels a failed expectation with the row's three inputs, since the table alone
        // would not show which row failed.
        SCOPED_TRACE(std::string(c.currentDesktop) + " / " + c.kdeFullSession + " / " +
                     (c.gnomeProxySchemas ? "schemas" : "no schemas"));
        EXPECT_EQ(ChooseDesktopProxyStore({c.currentDesktop, c.kdeFullSession, c.gnomeProxySchemas}), c.store);
    }
}

// DeferredSystemProxy must not call its factory when it is built, and must call it exactly once
// however many threads race to use it first.
TEST(DesktopProxyChoice, TheBackendIsMadeOnceAtItsFirstUse)
{
    // The counter is atomic because the factory runs on whichever worker thread gets there first.
    std::atomic<int> made{0};
    DeferredSystemProxy proxy([&made] {
        ++made;
        return CreateSystemProxyFor({"XFCE", "", false});
    });
    EXPECT_EQ(made, 0);

    // Calls from several threads at once share the one backend.
    std::vector<std::thread> callers;
    std::vector<SystemProxyResult> results(4);
    // Four threads call apply at once. If the first use were not guarded, made could reach 2 or
    // more, and results could come from different backends.
    for (size_t i = 0; i < results.size(); ++i)
        callers.emplace_back([&proxy, &results, i] { results[i] = proxy.apply("127.0.0.1", 11024); });
    for (std::thread &caller : callers)
        caller.join();
    EXPECT_EQ(made, 1);
    for (const SystemProxyResult &result : results)
        EXPECT_NE(result.error.find("XFCE"), std::string::npos) << result.error;
    SystemProxyTarget target;
    // These later calls on the same object reuse the backend made during the apply calls, so the
    // count stays at 1.
    EXPECT_FALSE(proxy.current(target).ok);
    EXPECT_EQ(proxy.backendName(), "none");
    EXPECT_EQ(made, 1);
}

// A desktop outside GNOME and KDE gets the "none" backend even with the GNOME schemas installed.
// Each of its four calls fails with the same reason.
TEST(DesktopProxyChoice, AnUnsupportedDesktopFailsEveryCallWithTheReason)
{
    QTemporaryDir temp;
    auto proxy = CreateSystemProxyFor({"XFCE", "", true});
    EXPECT_EQ(proxy->backendName(), "none");
    SystemProxySnapshot snapshot;
    SystemProxyTarget target;
    const SystemProxyResult results[] = {
        proxy->snapshot(snapshot),
        proxy->current(target),
        proxy->apply("127.0.0.1", 11024),
        proxy->restore({"none", {}}),
    };
    for (const SystemProxyResult &result : results) {
        EXPECT_FALSE(result.ok);
        // rfind with position 0 only matches at the start, so this checks that the error begins
        // with kUnsupportedDesktopText.
        EXPECT_EQ(result.error.rfind(kUnsupportedDesktopText, 0), 0u) << result.error;
        EXPECT_NE(result.error.find("XFCE"), std::string::npos) << result.error;
    }

    // A boost on it fails and leaves no marker; there is nothing to put back.
    const std::string marker = temp.filePath(QStringLiteral("marker.json")).toStdString();
    // The session wraps the backend and writes its marker under the temporary folder, which is
    // removed with the test.
    proxy_plugin::SystemProxySession session(*proxy, marker);
    SystemProxyResult applied = session.apply("127.0.0.1", 11024);
    EXPECT_FALSE(applied.ok);
    EXPECT_NE(applied.error.find(kUnsupportedDesktopText), std::string::npos) << applied.error;
    // Because apply failed, the session holds no saved settings and never creates the marker file.
    // Its restore then has nothing to put back and succeeds.
    EXPECT_FALSE(session.holdsSavedSettings());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(marker)));
    EXPECT_TRUE(session.restore().ok);
}

// The user's own KDE proxy: a manual HTTP proxy with a bypass list, next to
// settings of another group.
constexpr const char *kUserSettings = "[Cache]\n"
                                      "CacheSize=1024\n"
                                      "\n"
                                      "[Proxy Settings]\n"
                                      "NoProxyFor=localhost,127.0.0.1,.corp.example\n"
                                      "ProxyType=1\n"
                                      "ReversedException=false\n"
                                      "httpProxy=http://corp-proxy.example 3128\n"
                                      "httpsProxy=http://corp-proxy.example 3128\n";

// A config folder and a D-Bus address of a temporary folder: the desktop's own
// settings and session bus are never touched. The real KConfig tools are used
// where installed, else a stand-in on PATH.
class KdeProxyTest : public ::testing::Test {
protected:
    // SetUp points the backend at empty config folders inside the temporary directory. When no
    // kwriteconfig5 or kwriteconfig6 is installed, it links the FAKE_KCONFIG_TOOL program under
    // the two names the backend and readKey look for.
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        QDir(temp.path()).mkpath(QStringLiteral("config"));
        QDir(temp.path()).mkpath(QStringLiteral("config-dirs"));
        QString path = qEnvironmentVariable("PATH");
        if (QStandardPaths::findExecutable(QStringLiteral("kwriteconfig5")).isEmpty() &&
            QStandardPaths::findExecutable(QStringLiteral("kwriteconfig6")).isEmpty()) {
            QDir(temp.path()).mkpath(QStringLiteral("bin"));
            for (const char *name : {"kreadconfig5", "kwriteconfig5"})
                ASSERT_TRUE(QFile::link(QStringLiteral(FAKE_KCONFIG_TOOL),
                                        temp.filePath(QStringLiteral("bin/") + QLatin1String(name))));
            // The bin folder goes first on PATH so these links are found before anything else with
            // the same name.
            path = temp.filePath(QStringLiteral("bin")) + u':' + path;
            RecordProperty("kconfig_tools", "stand-in");
        }
        // These pairs are handed to the backend and to child processes only; the test process's
        // own environment is left unchanged.
        environment = {
            {"XDG_CONFIG_HOME", temp.filePath(QStringLiteral("config")).toStdString()},
            // No system-wide kioslaverc shows through.
            {"XDG_CONFIG_DIRS", temp.filePath(QStringLiteral("config-dirs")).toStdString()},
            {"PATH", path.toStdString()},
            {"DBUS_SESSION_BUS_ADDRESS", noBus()},
        };
    }

    std::string noBus() const { return "unix:path=" + temp.filePath(QStringLiteral("no-bus")).toStdString(); }

    // An empty address falls back to the unreachable bus. Only the bus test passes a real one.
    std::unique_ptr<SystemProxy> backend(std::string busAddress = {}) const
    {
        return CreateKdeSystemProxy({environment, busAddress.empty() ? noBus() : busAddress});
    }

    // This is the file the KConfig tools resolve when given "--file kioslaverc" with
    // XDG_CONFIG_HOME set as above.
    QString kioslaverc() const { return temp.filePath(QStringLiteral("config/kioslaverc")); }

    // The file is overwritten with kUserSettings byte for byte, so a later byte comparison can
    // prove nothing was written.
    void writeUserSettings() const
    {
        QFile file(kioslaverc());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kUserSettings);
    }

    // A missing file gives an empty array, so contains checks on it are false rather than an
    // error.
    QByteArray fileText() const
    {
        QFile file(kioslaverc());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A fresh backend reads each time, so the values come from the file and not from state an
    // earlier backend kept. EXPECT is used here because ASSERT only works in functions returning
    // void.
    Values read() const
    {
        SystemProxySnapshot snapshot;
        SystemProxyResult result = backend()->snapshot(snapshot);
        EXPECT_TRUE(result.ok) << result.error;
        return AsMap(snapshot);
    }

    // One key of the file through the reader the backend uses.
    std::string readKey(const QString &group, const QString &key) const
    {
        // The reader runs with the same XDG folders and PATH as the backend, preferring
        // kreadconfig5, then kreadconfig6. Its output is trimmed of the trailing newline.
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto &[name, value] : environment)
            env.insert(QString::fromStdString(name), QString::fromStdString(value));
        tool.setProcessEnvironment(env);
        QString reader = QStandardPaths::findExecutable(QStringLiteral("kreadconfig5"),
                                                        env.value(QStringLiteral("PATH")).split(u':'));
        if (reader.isEmpty())
            reader = QStandardPaths::findExecutable(QStringLiteral("kreadconfig6"),
                                                    env.value(QStringLiteral("PATH")).split(u':'));
        tool.start(reader, {"--file", "kioslaverc", "--group", group, "--key", key});
        EXPECT_TRUE(tool.waitForFinished(10000));
        return tool.readAllStandardOutput().trimmed().toStdString();
    }

    // These are the keys the backend must never change: the bypass list, the exception flag and a
    // key of another group.
    void expectTheUsersOtherSettingsKept() const
    {
        EXPECT_EQ(readKey("Proxy Settings", "NoProxyFor"), "localhost,127.0.0.1,.corp.example");
        EXPECT_EQ(readKey("Proxy Settings", "ReversedException"), "false");
        EXPECT_EQ(readKey("Cache", "CacheSize"), "1024");
    }

    // QTemporaryDir removes the folder with everything in it when the fixture is destroyed.
    QTemporaryDir temp;
    // The pairs keep their order. The test without the KConfig tools appends a second PATH and
    // expects it to be the one in effect.
    std::vector<std::pair<std::string, std::string>> environment;
};

// The snapshot holds exactly ProxyType and the four protocol keys. Keys absent from the file come
// back as nullopt, so restore knows to delete rather than blank them.
TEST_F(KdeProxyTest, AppliesSocksForEveryProtocolAndRestoresTheUsersManualProxy)
{
    writeUserSettings();
    auto proxy = backend();
    EXPECT_EQ(proxy->backendName(), "kde");
    SystemProxySnapshot saved;
    SystemProxyResult result = proxy->snapshot(saved);
    ASSERT_TRUE(result.ok) << result.error;
    const Values before = AsMap(saved);
    const Values expected = {
        {"ProxyType", "1"},
        {"httpProxy", "http://corp-proxy.example 3128"},
        {"httpsProxy", "http://corp-proxy.example 3128"},
        {"ftpProxy", std::nullopt},
        {"socksProxy", std::nullopt},
    };
    EXPECT_EQ(before, expected);
    // AsMap would fold duplicate keys, so the raw size confirms five distinct entries.
    EXPECT_EQ(saved.values.size(), 5u);
    SystemProxyTarget target;
    ASSERT_TRUE(proxy->current(target).ok);
    // current reads only the socks key. The user's HTTP proxy gives host "" and port 0 even though
    // the type is manual.
    EXPECT_EQ(target, (SystemProxyTarget{"manual", "", 0}));

    result = proxy->apply("127.0.0.1", 11024);
    ASSERT_TRUE(result.ok) << result.error;
    // A second backend reads the result, so it is checked from the file, not from what the first
    // backend remembers.
    ASSERT_TRUE(backend()->current(target).ok);
    EXPECT_EQ(target, (SystemProxyTarget{"manual", "127.0.0.1", 11024}));
    const Values during = read();
    EXPECT_EQ(during.at("ProxyType"), "1");
    // The other protocol keys are set empty rather than removed, so only the SOCKS entry is used
    // while the proxy is applied.
    for (const char *key : {"httpProxy", "httpsProxy", "ftpProxy"})
        EXPECT_EQ(during.at(key), "") << key;
    // As the settings dialog writes it, which is how other programs read it.
    EXPECT_TRUE(fileText().contains("\nsocksProxy=socks://127.0.0.1 11024\n")) << fileText().toStdString();
    expectTheUsersOtherSettingsKept();

    result = proxy->restore(saved);
    ASSERT_TRUE(result.ok) << result.error;
    // The comparison includes the nullopt entries, so keys that were absent must be absent again.
    EXPECT_EQ(read(), before);
    expectTheUsersOtherSettingsKept();
    // Keys the user never set are gone again, not left empty.
    EXPECT_FALSE(fileText().contains("socksProxy")) << fileText().toStdString();
    EXPECT_FALSE(fileText().contains("ftpProxy")) << fileText().toStdString();
}

TEST_F(KdeProxyTest, ReadsTheProxyTypesAndAddressFormsTheDesktopWrites)
{
    struct Case {
        const char *lines;
        SystemProxyTarget target;
    };
    // Types 0 to 4 map to none, manual-free auto, wpad and environment; type 4 reports the
    // variable name as host with port 0. A manual address may give its port after a space or a
    // colon, may be a bracketed IPv6 host, and yields port 0 when the port is missing or not a
    // number.
    const Case cases[] = {
        {"", {"none", "", 0}},
        {"ProxyType=0\n", {"none", "", 0}},
        {"ProxyType=2\nProxy Config Script=http://wpad.example/proxy.pac\n", {"auto", "", 0}},
        {"ProxyType=3\n", {"wpad", "", 0}},
        {"ProxyType=4\nsocksProxy=SOCKS_PROXY\n", {"environment", "SOCKS_PROXY", 0}},
        {"ProxyType=1\nsocksProxy=socks://10.0.0.2 1080\n", {"manual", "10.0.0.2", 1080}},
        {"ProxyType=1\nsocksProxy=socks://10.0.0.2:1081\n", {"manual", "10.0.0.2", 1081}},
        {"ProxyType=1\nsocksProxy=socks://[::1]:1082\n", {"manual", "[::1]", 1082}},
        {"ProxyType=1\nsocksProxy=socks://[::1]\n", {"manual", "[::1]", 0}},
        {"ProxyType=1\nsocksProxy=socks://10.0.0.2 port\n", {"manual", "10.0.0.2", 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines);
        QFile file(kioslaverc());
        // Truncate makes each case replace the previous case's file instead of adding to it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray("[Proxy Settings]\n") + c.lines);
        // Closing flushes the write before the backend's tools read the file.
        file.close();
        SystemProxyTarget target;
        SystemProxyResult result = backend()->current(target);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(target, c.target);
    }
}

TEST_F(KdeProxyTest, RefusesWhatItCannotPutBack)
{
    writeUserSettings();
    struct Case {
        const char *name;
        SystemProxySnapshot snapshot;
        const char *named; // what the error names
    };
    // Each snapshot is refused for a different reason: another backend's name, a key outside the
    // five it manages, or a ProxyType that is not a number. The error must name the offending
    // item.
    const Case cases[] = {
        {"another backend's snapshot", {"gsettings", {{"mode", "'none'"}}}, "gsettings"},
        {"a key it does not change", {"kde", {{"NoProxyFor", "everything"}}}, "NoProxyFor"},
        {"a proxy type that is no number", {"kde", {{"ProxyType", "manual"}}}, "ProxyType"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SystemProxyResult result = backend()->restore(c.snapshot);
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.error.find(c.named), std::string::npos) << result.error;
    }
    // The file still equals kUserSettings byte for byte, so none of the refused snapshots caused a
    // partial write.
    EXPECT_EQ(fileText(), QByteArray(kUserSettings));
}

TEST_F(KdeProxyTest, WithoutTheKConfigToolsEveryCallFailsAndNothingIsWritten)
{
    // The config-dirs folder holds no programs, so neither tool can be found on this PATH.
    environment.push_back({"PATH", temp.filePath(QStringLiteral("config-dirs")).toStdString()});
    auto proxy = backend();
    SystemProxySnapshot snapshot;
    SystemProxyTarget target;
    const SystemProxyResult results[] = {
        proxy->snapshot(snapshot),
        proxy->current(target),
        proxy->apply("127.0.0.1", 11024),
        proxy->restore({"kde", {{"ProxyType", "1"}}}),
    };
    for (const SystemProxyResult &result : results) {
        EXPECT_FALSE(result.ok);
        // Even the read-only calls name kwriteconfig5 in their error.
        EXPECT_NE(result.error.find("kwriteconfig5"), std::string::npos) << result.error;
    }
    // No call creates the file, and SetUp writes none in this test.
    EXPECT_FALSE(QFile::exists(kioslaverc()));
}

// Running programs are told to read the settings again after every change, on
// a session bus of the test's own.
TEST_F(KdeProxyTest, TellsRunningProgramsToReadTheSettingsAgain)
{
    // The test needs a private session bus, so it is skipped where dbus-run-session is missing.
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty())
        GTEST_SKIP() << "dbus-run-session is not installed";
    QProcess session;
    // The shell prints the private bus address, then exec cat keeps the bus alive until its stdin
    // is closed.
    session.start(QStringLiteral("dbus-run-session"),
                  {"--", "sh", "-c", "printf '%s\\n' \"$DBUS_SESSION_BUS_ADDRESS\"; exec cat"});
    ASSERT_TRUE(session.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.canReadLine(); }, 10000));
    const QString address = QString::fromUtf8(session.readLine().trimmed());
    ASSERT_FALSE(address.isEmpty());

    QStringList heard;
    {
        // A named connection can be disconnected by that name once the block's objects are gone.
        QDBusConnection listener = QDBusConnection::connectToBus(address, QStringLiteral("kde-proxy-listener"));
        ASSERT_TRUE(listener.isConnected());
        KioSchedulerListener receiver(heard);
        // An empty service matches the signal from any sender on the path and interface.
        ASSERT_TRUE(listener.connect({}, QStringLiteral("/KIO/Scheduler"), QStringLiteral("org.kde.KIO.Scheduler"),
                                     QStringLiteral("reparseSlaveConfiguration"), &receiver, SLOT(reparse(QString))));
        auto proxy = backend(address.toStdString());
        SystemProxySnapshot saved;
        ASSERT_TRUE(proxy->snapshot(saved).ok);
        EXPECT_TRUE(heard.isEmpty()); // reading changes nothing
        ASSERT_TRUE(proxy->apply("127.0.0.1", 11024).ok);
        // Each apply and each restore is expected to send exactly one signal: one after apply, two
        // after restore.
        EXPECT_TRUE(QTest::qWaitFor([&] { return heard.size() == 1; }, 5000));
        ASSERT_TRUE(proxy->restore(saved).ok);
        EXPECT_TRUE(QTest::qWaitFor([&] { return heard.size() == 2; }, 5000));
        // Every protocol: the signal names none.
        EXPECT_EQ(heard, QStringList({QString(), QString()}));
    }
    // The connection is dropped only after the receiver has been destroyed at the end of the
    // block.
    QDBusConnection::disconnectFromBus(QStringLiteral("kde-proxy-listener"));
    // Closing stdin ends cat, so dbus-run-session exits and its bus goes away.
    session.closeWriteChannel();
    EXPECT_TRUE(session.waitForFinished(10000));
}

// A boost that was killed leaves the desktop pointing at its core and the
// marker with the user's settings; what happens with them next.
TEST_F(KdeProxyTest, SettingsLeftByAKilledBoost)
{
    // Each case follows a killed boost with one of three events and checks what the desktop and
    // the marker end up as.
    enum class Then { StartUp, UserChangedTheProxy, NextBoost };
    struct Case {
        const char *name;
        Then then;
    };
    const Case cases[] = {
        {"the next start-up puts the user's settings back", Then::StartUp},
        {"a proxy the user changed since stays", Then::UserChangedTheProxy},
        {"the next boost saves the user's settings, not the killed one's proxy", Then::NextBoost},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the user's settings and no marker, because the previous case may
        // have left either behind.
        writeUserSettings();
        const std::string marker = temp.filePath(QStringLiteral("marker.json")).toStdString();
        QFile::remove(QString::fromStdString(marker));

        QProcess boost;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto &[name, value] : environment)
            env.insert(QString::fromStdString(name), QString::fromStdString(value));
        boost.setProcessEnvironment(env);
        boost.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // APPLY_HELPER gets the marker path and port 11024 with the fixture's environment. It
        // prints "applied" once the proxy is set.
        boost.start(QStringLiteral(APPLY_HELPER), {QString::fromStdString(marker), QStringLiteral("11024")});
        // The wait also ends if the helper exits, so a failed helper stops the test at the
        // readLine check instead of hanging.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return boost.canReadLine() || boost.state() == QProcess::NotRunning; }, 20000));
        ASSERT_EQ(boost.readLine().trimmed(), "applied");
        // A kill gives a crash exit, so no restore runs. This leaves the SOCKS proxy set and the
        // marker on disk.
        boost.kill();
        ASSERT_TRUE(boost.waitForFinished(10000));
        ASSERT_EQ(boost.exitStatus(), QProcess::CrashExit);
        // The marker records what the boost set, which a later restore compares against the
        // desktop.
        auto left = proxy_plugin::ReadSystemProxyMarker(marker);
        ASSERT_TRUE(left.has_value());
        EXPECT_EQ(left->set, (SystemProxyTarget{"manual", "127.0.0.1", 11024}));
        EXPECT_EQ(read().at("socksProxy"), "socks://127.0.0.1 11024");

        auto proxy = backend();
        switch (c.then) {
        case Then::StartUp:
            proxy_plugin::RestoreStaleSystemProxy(*proxy, marker);
            break;
        // The user switched to a direct connection after the kill. The stale restore leaves that
        // choice alone but still deletes the marker. The socks key stays, so current reports type
        // none with the old host and port.
        case Then::UserChangedTheProxy: {
            SystemProxySnapshot direct{"kde", {{"ProxyType", "0"}}};
            ASSERT_TRUE(proxy->restore(direct).ok);
            proxy_plugin::RestoreStaleSystemProxy(*proxy, marker);
            SystemProxyTarget target;
            ASSERT_TRUE(proxy->current(target).ok);
            EXPECT_EQ(target, (SystemProxyTarget{"none", "127.0.0.1", 11024}));
            EXPECT_FALSE(QFile::exists(QString::fromStdString(marker)));
            // continue skips the shared checks below, which expect the socks key to be gone.
            continue;
        }
        case Then::NextBoost: {
            // The new session shares the stale marker. After applying port 11025 and restoring,
            // the user's original proxy must return, not the killed boost's 11024.
            proxy_plugin::SystemProxySession next(*proxy, marker);
            SystemProxyResult applied = next.apply("127.0.0.1", 11025);
            ASSERT_TRUE(applied.ok) << applied.error;
            ASSERT_TRUE(next.restore().ok);
            break;
        }
        }
        // All three paths that reach here end with no socks key, the user's HTTP proxy back, the
        // other settings kept and no marker.
        EXPECT_EQ(read().at("socksProxy"), std::nullopt);
        EXPECT_EQ(read().at("httpProxy"), "http://corp-proxy.example 3128");
        expectTheUsersOtherSettingsKept();
        EXPECT_FALSE(QFile::exists(QString::fromStdString(marker)));
    }
}

} // namespace

#include "desktop_proxy_test.moc"
