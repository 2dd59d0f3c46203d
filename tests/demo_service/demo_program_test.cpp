// The real program against the real demo service: with consent given, the
// guest bootstrap completes (a guest from /s/v1/init, the start-up
// configuration, usage events accepted), the service keeps the guest and its
// device, a restarted client is served as that guest, and both end cleanly.

#include "utils/preferences_store.h"

#include "support/async_support.h"
#include "support/program_environment.h"
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>

using Json = nlohmann::ordered_json;

namespace {

// The demo service as a child process; its request lines as they come.
class DemoProcess {
public:
    explicit DemoProcess(const QString &folder, const QStringList &options = {},
                         const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
        : settingsFile(QDir(folder).filePath(QStringLiteral("client.json")))
    {
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.setProcessEnvironment(environment);
        process.start(
            QStringLiteral(DEMO_SERVICE_FILE),
            QStringList{QStringLiteral("--data-dir"), folder, QStringLiteral("--client-settings"), settingsFile} +
                options);
    }
    ~DemoProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }

    bool ready()
    {
        return QTest::qWaitFor([this] { return QFile::exists(settingsFile); }, 20000);
    }
    QStringList lines()
    {
        _out += process.readAllStandardOutput();
        QStringList all;
        for (const QString &line : QString::fromUtf8(_out).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            all.append(line.section(QLatin1Char(' '), 1)); // without the time
        return all;
    }
    QString errors() { return QString::fromUtf8(process.readAllStandardError()); }

    QString settingsFile;
    QProcess process;

private:
    QByteArray _out;
};

// Consent as the splash stores it, in the program's preferences store.
void giveConsent(const QString &dataHome)
{
    auto store = runSync(PreferencesStore::open(dataHome + QStringLiteral("/VrelPellora/preferences")));
    ASSERT_TRUE(runSync(store->setValue(QStringLiteral("is_agree_agreement"), PrefValue(true))));
    runSync(store->flush());
}

// The program on the demo service's settings, with its own data folders.
class ClientProcess {
public:
    ClientProcess(const QTemporaryDir &dir, const QString &settingsFile)
    {
        QProcessEnvironment env = programEnvironment(QDir(dir.path()), QStringLiteral(PROGRAM_DIR));
        env.insert(QStringLiteral("VREL_SETTINGS_FILE"), settingsFile);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(QStringLiteral(PROGRAM_FILE), {});
    }
    ~ClientProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }

    // Ends it the way the desktop does; its exit code.
    int terminate()
    {
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        EXPECT_TRUE(process.waitForFinished(30000));
        return process.exitCode();
    }
    QString log() { return QString::fromUtf8(process.readAllStandardError()); }

    QProcess process;
};

// Waits until every line of `expected` has come after the first `skip` lines.
bool served(DemoProcess &demo, const QStringList &expected, qsizetype skip = 0)
{
    return QTest::qWaitFor(
        [&] {
            const QStringList lines = demo.lines().mid(skip);
            return std::all_of(expected.begin(), expected.end(),
                               [&lines](const QString &line) { return lines.contains(line); });
        },
        60000);
}

Json stateOf(const QString &demoFolder)
{
    QFile file(QDir(demoFolder).filePath(QStringLiteral("state.json")));
    return file.open(QIODevice::ReadOnly) ? Json::parse(file.readAll().toStdString(), nullptr, false) : Json();
}

TEST(DemoProgram, GuestBootstrapCompletesAgainstTheDemoServiceAndARestartFindsTheGuest)
{
    QTemporaryDir dir;
    const QString demoFolder = dir.filePath(QStringLiteral("demo"));
    DemoProcess demo(demoFolder);
    ASSERT_TRUE(demo.ready()) << demo.errors().toStdString();
    giveConsent(dir.filePath(QStringLiteral("xdg-data")));

    {
        ClientProcess client(dir, demo.settingsFile);
        // Without a token the start-up configuration is refused; the client
        // takes a guest's token from /s/v1/init and asks again; its usage
        // events are accepted.
        const bool bootstrapped = served(demo, {"POST /s/v1/startup 200 code 4003", "POST /s/v1/init 200 code 0",
                                                "POST /s/v1/startup 200 code 0", "POST /s/v1/event/log 200 code 0"});
        EXPECT_TRUE(bootstrapped) << demo.lines().join('\n').toStdString() << "\n" << client.log().toStdString();
        EXPECT_EQ(client.terminate(), 0);
    }
    const Json state = stateOf(demoFolder)["service"];
    EXPECT_EQ(state.value("guests", 0), 1);
    ASSERT_EQ(state["accounts"].size(), 1u) << state.dump();
    ASSERT_EQ(state["devices"].size(), 1u) << state.dump();
    EXPECT_EQ(state["devices"].begin()->value("uid", std::string()),
              state["accounts"].begin()->value("uid", std::string()));

    // A restarted client still holds its token: served at once, no new guest.
    const qsizetype before = demo.lines().size();
    {
        ClientProcess client(dir, demo.settingsFile);
        EXPECT_TRUE(served(demo, {"POST /s/v1/startup 200 code 0"}, before))
            << demo.lines().mid(before).join('\n').toStdString();
        EXPECT_FALSE(demo.lines().mid(before).contains("POST /s/v1/startup 200 code 4003"));
        EXPECT_EQ(client.terminate(), 0);
    }
    EXPECT_EQ(stateOf(demoFolder)["service"].value("guests", 0), 1);

    ::kill(static_cast<pid_t>(demo.process.processId()), SIGTERM);
    ASSERT_TRUE(demo.process.waitForFinished(10000));
    EXPECT_EQ(demo.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(demo.process.exitCode(), 0);
}

// The free trial's options: --free-trial sets the trial of a new account
// (else $VREL_DEMO_FREE_TRIAL, else 600 s), and --reset-free-trial gives every
// account kept in the data folder that whole trial again; a value that is not
// a number of seconds is refused.
TEST(DemoProgram, FreeTrialOptionsSetAndResetTheTrial)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("demo"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto keep = [&](qint64 freeTrial) {
        const Json user = {{"uid", "9001"}, {"tourist", 1}, {"vip", 0}, {"freeTrial", freeTrial}};
        const Json state = {{"service", {{"guests", 1}, {"accounts", {{"guest-token-1-0123456789", user}}}}}};
        QFile file(QDir(folder).filePath(QStringLiteral("state.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::fromStdString(state.dump()));
    };
    const auto trialKept = [&] {
        const Json accounts = stateOf(folder)["service"]["accounts"];
        return accounts.is_object() && !accounts.empty() ? accounts.begin()->value("freeTrial", qint64(-1)) : -1;
    };
    QProcessEnvironment without = QProcessEnvironment::systemEnvironment();
    without.remove(QStringLiteral("VREL_DEMO_FREE_TRIAL"));
    QProcessEnvironment withVariable = without;
    withVariable.insert(QStringLiteral("VREL_DEMO_FREE_TRIAL"), QStringLiteral("75"));

    struct Case {
        const char *name;
        QStringList options;
        QProcessEnvironment environment;
        qint64 kept;
    };
    const Case cases[] = {
        {"no reset", {}, withVariable, 12},
        {"a reset", {QStringLiteral("--reset-free-trial")}, without, 600},
        {"a reset, the variable", {QStringLiteral("--reset-free-trial")}, withVariable, 75},
        {"a reset, the option over the variable",
         {QStringLiteral("--free-trial"), QStringLiteral("45"), QStringLiteral("--reset-free-trial")},
         withVariable,
         45},
    };
    for (const Case &c : cases) {
        keep(12);
        DemoProcess demo(folder, c.options, c.environment);
        ASSERT_TRUE(demo.ready()) << c.name << ": " << demo.errors().toStdString();
        EXPECT_EQ(trialKept(), c.kept) << c.name;
        ::kill(static_cast<pid_t>(demo.process.processId()), SIGTERM);
        EXPECT_TRUE(demo.process.waitForFinished(10000)) << c.name;
        QFile::remove(demo.settingsFile);
    }

    DemoProcess refused(folder, {QStringLiteral("--free-trial"), QStringLiteral("ten")}, without);
    ASSERT_TRUE(refused.process.waitForFinished(10000));
    EXPECT_EQ(refused.process.exitCode(), 2);
    EXPECT_TRUE(refused.errors().contains(QStringLiteral("ten")));
}

} // namespace
