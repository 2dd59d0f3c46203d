/*
 * Runs the built program as a separate process from a throwaway install and checks what can be
 * seen from outside: the arguments it passes on, when its window shows, its exit codes on close,
 * on a termination signal and with no application library, which of two starts runs, and the
 * symbols and libraries its binaries declare. ProgramInstall builds the install in a temporary
 * folder. Its start() launches a QProcess with the probe's environment variables, and the probe
 * library appends its notes to probe.txt, which probeLines() reads back. Set followCommands and
 * takeQuit before start(), because start() reads them only then.
 */
#include "support/program_environment.h"
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

#include <csignal>

namespace {

// A copy of the program in a temporary folder, with the given application
// library (or none) in its data folder, and per-user folders of its own.
class ProgramInstall {
public:
    // Copies the program and creates a runtime folder. The data folder and library are added only
    // for a non-empty path, so QString{} leaves an install in which the program has no application
    // library, as MissingApplicationLibraryExitsWithOne needs.
    explicit ProgramInstall(const QString &appLibrary)
    {
        QFile::copy(QStringLiteral(PROGRAM_FILE), program());
        // The copy gets owner read, write and execute permission so that QProcess can start it.
        QFile(program()).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir(dir.path()).mkdir(QStringLiteral("runtime"));
        QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (!appLibrary.isEmpty()) {
            QDir(dir.path()).mkdir(QStringLiteral("data"));
            // The same relative path the real library has under PROGRAM_DIR, which
            // RealApplicationLibraryStartsAndStops copies by hand.
            QFile::copy(appLibrary, dir.filePath(QStringLiteral("data/libapp.so")));
        }
    }

    QString program() const { return dir.filePath(QStringLiteral("VrelPellora")); }
    QString probeOut() const { return dir.filePath(QStringLiteral("probe.txt")); }

    // Gives an empty list until the probe has created its file, so callers can poll it.
    // SkipEmptyParts drops the piece after the final newline, for example "arg:x\nshown\n" gives
    // {"arg:x", "shown"}.
    QStringList probeLines() const
    {
        QFile f(probeOut());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // Has the probe's window do `command` ("hide", "minimize", "close"); the
    // program must have been started with `followCommands`.
    void command(const QByteArray &command) const
    {
        // The command is written under another name and renamed only when it is complete, so the
        // probe, which polls every 20 ms, never reads half a command.
        QFile file(dir.filePath(QStringLiteral("command.tmp")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(command);
        file.close();
        // QFile::rename does not overwrite, so this fails if the probe has not yet consumed and
        // removed the previous command.
        ASSERT_TRUE(file.rename(dir.filePath(QStringLiteral("command"))));
    }

    // Waits until the probe has noted `line` after its first `from` lines.
    bool waitForLine(const QString &line, qsizetype from = 0) const
    {
        // qWaitFor runs the event loop for up to 30 s. Passing `from` to indexOf skips older
        // notes, so with from = 5 a "shown" at index 2 does not count.
        return QTest::qWaitFor([&] { return probeLines().indexOf(line, from) >= 0; }, 30000);
    }

    void start(QProcess &process, const QStringList &args, bool closeWhenShown,
               QProcess::ProcessChannelMode mode = QProcess::ForwardedErrorChannel)
    {
        // The environment starts from programEnvironment for this install and the build folder.
        // The probe checks its variables only for presence, so "1" is an arbitrary value.
        QProcessEnvironment env = programEnvironment(QDir(dir.path()), QStringLiteral(PROGRAM_DIR));
        env.insert(QStringLiteral("VREL_PROBE_OUT"), probeOut());
        if (closeWhenShown)
            env.insert(QStringLiteral("VREL_PROBE_CLOSE"), QStringLiteral("1"));
        if (followCommands)
            env.insert(QStringLiteral("VREL_PROBE_COMMAND"), dir.filePath(QStringLiteral("command")));
        if (takeQuit)
            env.insert(QStringLiteral("VREL_PROBE_QUIT"), QStringLiteral("1"));
        process.setProcessEnvironment(env);
        // By default the child's stderr goes to the test's own output. Tests that read the log
        // pass SeparateChannels.
        process.setProcessChannelMode(mode);
        process.start(program(), args);
    }

    // The folder, with the copied program and all notes, is removed when the install is destroyed.
    QTemporaryDir dir;
    bool followCommands = false;
    bool takeQuit = false;
};

TEST(Program, PassesArgumentsShowsAfterFirstFrameAndExitsCleanlyOnClose)
{
    ProgramInstall install(QStringLiteral(PROBE_APP_LIBRARY));
    QProcess process;
    // A non-ASCII argument and an empty argument check that both reach the library unchanged. The
    // empty one is noted as a bare "arg:".
    install.start(process, {QStringLiteral("--first"), QStringLiteral("二"), QString()}, true);
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    // "visible-at-entry:0" shows the window is still hidden when vrel_app_main runs. "shown" comes
    // after it, and then the probe closes the window because closeWhenShown was passed.
    EXPECT_EQ(install.probeLines(), (QStringList{"arg:--first", "arg:二", "arg:", "visible-at-entry:0", "shown"}));
}

// Starts the program, sends it a termination signal once its window shows
// and expects the run to end normally with 0.
void expectTerminationEndsWithZero(ProgramInstall &install)
{
    QProcess process;
    install.start(process, {}, false);
    // Waiting for "shown" means the signal arrives while the program is running its event loop,
    // not during start-up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return install.probeLines().contains("shown"); }, 30000));
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
}

TEST(Program, EndsNormallyOnTerminationSignal)
{
    ProgramInstall install(QStringLiteral(PROBE_APP_LIBRARY));
    expectTerminationEndsWithZero(install);
}

// A termination signal (a desktop's logout or shutdown) is a quit request the
// application library may take to end its part first; the run then ends with 0.
TEST(Program, ATerminationSignalAsksTheApplicationLibraryToQuit)
{
    ProgramInstall install(QStringLiteral(PROBE_APP_LIBRARY));
    install.takeQuit = true;
    expectTerminationEndsWithZero(install);
    const QStringList lines = install.probeLines();
    // Only the notes from "shown" onward are compared. They show the probe took the quit request,
    // and the run ended through its delayed exit(0).
    EXPECT_EQ(lines.mid(lines.indexOf("shown")).join(' ').toStdString(), "shown quit-requested quit-done");
}

TEST(Program, MissingApplicationLibraryExitsWithOne)
{
    ProgramInstall install(QString{});
    QProcess process;
    install.start(process, {}, false);
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 1);
}

TEST(Program, RealApplicationLibraryStartsAndStops)
{
    ProgramInstall install(QString{});
    // The constructor made no data folder for an empty path, so it is created here before the real
    // library is copied in.
    QDir(install.dir.path()).mkdir(QStringLiteral("data"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(PROGRAM_DIR "/data/libapp.so"),
                            install.dir.filePath(QStringLiteral("data/libapp.so"))));
    QProcess process;
    install.start(process, {}, false, QProcess::SeparateChannels);
    QByteArray log;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // readAllStandardError drains what it returns, so the output is accumulated to keep
            // earlier lines for the check and the failure message.
            log += process.readAllStandardError();
            return log.contains("first frame ready") && log.contains("first frame drawn");
        },
        30000))
        << log.constData();
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(30000));
    // Collects whatever the program wrote between the last poll and its exit.
    log += process.readAllStandardError();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << log.constData();
    EXPECT_EQ(process.exitCode(), 0) << log.constData();
    // The library's services ended once, as the event loop ended.
    EXPECT_EQ(log.count("[App] 服务已全部结束"), 1) << log.constData();
}

// The whitespace-separated fields of each line a binutils tool prints about
// a file; `ok` is false when the tool failed.
std::vector<QList<QByteArray>> toolFields(const QString &tool, const QStringList &arguments, bool &ok)
{
    QProcess process;
    process.start(tool, arguments);
    // `ok` is false on a 30 s timeout or a nonzero exit code. The output is still split either
    // way.
    ok = process.waitForFinished(30000) && process.exitCode() == 0;
    std::vector<QList<QByteArray>> lines;
    for (const QByteArray &line : process.readAllStandardOutput().split('\n'))
        lines.push_back(line.simplified().split(' '));
    return lines;
}

// The library the program loads names only its entry point to the dynamic
// linker: everything else is bound inside it when it is linked.
TEST(Program, TheApplicationLibraryExportsOnlyItsEntryPoint)
{
    bool ok = false;
    const auto lines = toolFields(
        QStringLiteral("nm"),
        {QStringLiteral("-D"), QStringLiteral("--defined-only"), QStringLiteral(PROGRAM_DIR "/data/libapp.so")}, ok);
    ASSERT_TRUE(ok);
    QStringList functions;
    for (const QList<QByteArray> &fields : lines) {
        // nm prints address, type and name. Type "T" marks a global symbol in the text section, so
        // only exported functions are collected.
        if (fields.size() == 3 && fields[1] == "T")
            functions << QString::fromLatin1(fields[2]);
    }
    EXPECT_EQ(functions, QStringList{QStringLiteral("vrel_app_main")});
}

// GIO and GObject are loaded when the desktop's proxy settings are first
// used: the program does not ask the dynamic linker for them at its start.
TEST(Program, TheProgramLoadsGioOnlyWhenItIsUsed)
{
    bool ok = false;
    const auto lines =
        toolFields(QStringLiteral("objdump"), {QStringLiteral("-p"), QStringLiteral(PROGRAM_DIR "/VrelPellora")}, ok);
    ASSERT_TRUE(ok);
    QStringList needed;
    for (const QList<QByteArray> &fields : lines) {
        // objdump -p prints each dependency as the two fields "NEEDED" and the library name.
        if (fields.size() == 2 && fields[0] == "NEEDED")
            needed << QString::fromLatin1(fields[1]);
    }
    // Requiring glib first keeps the loop below from passing on an empty, misparsed list.
    ASSERT_TRUE(needed.contains(QStringLiteral("libglib-2.0.so.0"))) << needed.join(' ').toStdString();
    for (const QString &library : needed)
        EXPECT_FALSE(library.startsWith(QStringLiteral("libgio")) || library.startsWith(QStringLiteral("libgobject")))
            << library.toStdString();
}

TEST(Program, OfTwoStartsAtOnceOneRunsAndTheOtherEndsWithZero)
{
    ProgramInstall install(QStringLiteral(PROBE_APP_LIBRARY));
    install.followCommands = true;
    QProcess first;
    QProcess second;
    // Both processes use the same install and so the same per-user folders, which is what makes
    // them compete for one instance.
    install.start(first, {}, false);
    install.start(second, {}, false);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return first.state() == QProcess::NotRunning || second.state() == QProcess::NotRunning; }, 30000));
    // The process that ended first is the one that forwarded its start. The other must still be
    // running.
    QProcess &ended = first.state() == QProcess::NotRunning ? first : second;
    QProcess &running = &ended == &first ? second : first;
    EXPECT_EQ(ended.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(ended.exitCode(), 0);
    ASSERT_TRUE(install.waitForLine(QStringLiteral("shown")));
    EXPECT_EQ(running.state(), QProcess::Running);
    // Both processes append to the same probe.txt, so a single entry note means only one of them
    // ran the application library.
    EXPECT_EQ(install.probeLines().count(QStringLiteral("visible-at-entry:0")), 1) << "both ran the application";

    // The close goes through the command file, which followCommands made the running probe poll.
    install.command("close");
    ASSERT_TRUE(running.waitForFinished(30000));
    EXPECT_EQ(running.exitCode(), 0);
}

TEST(Program, ALaterStartBringsTheRunningWindowForward)
{
    struct Case {
        const char *command;
        const char *gone;
        const char *back;
    };
    // Each case gives the command that makes the window go away, the note that confirms it went,
    // and the note expected once the later start brings it back.
    const Case cases[] = {
        {"hide", "hidden", "shown"},
        {"minimize", "state:minimized", "state:normal"},
    };
    ProgramInstall install(QStringLiteral(PROBE_APP_LIBRARY));
    install.followCommands = true;
    QProcess running;
    install.start(running, {}, false);
    ASSERT_TRUE(install.waitForLine(QStringLiteral("shown")));
    for (const Case &c : cases) {
        // Counting the lines first lets the wait ignore notes from earlier cases, such as the
        // first "shown".
        qsizetype before = install.probeLines().size();
        install.command(c.command);
        ASSERT_TRUE(install.waitForLine(c.gone, before)) << c.command;
        qsizetype gone = install.probeLines().size();
        QProcess later;
        // "--later" marks this start's arguments. The check after the loop proves they never
        // reached the application library in the running process.
        install.start(later, {QStringLiteral("--later")}, false);
        ASSERT_TRUE(later.waitForFinished(30000)) << c.command;
        EXPECT_EQ(later.exitStatus(), QProcess::NormalExit) << c.command;
        EXPECT_EQ(later.exitCode(), 0) << c.command;
        EXPECT_TRUE(install.waitForLine(c.back, gone)) << c.command;
    }
    EXPECT_FALSE(install.probeLines().contains(QStringLiteral("arg:--later")));
    install.command("close");
    ASSERT_TRUE(running.waitForFinished(30000));
    EXPECT_EQ(running.exitCode(), 0);
}

} // namespace
