#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// A copy of the program in a temporary folder, with the given application
// library (or none) in its data folder.
class ProgramInstall {
public:
    explicit ProgramInstall(const QString &appLibrary)
    {
        QFile::copy(QStringLiteral(PROGRAM_FILE), program());
        QFile(program()).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (!appLibrary.isEmpty()) {
            QDir(dir.path()).mkdir(QStringLiteral("data"));
            QFile::copy(appLibrary, dir.filePath(QStringLiteral("data/libapp.so")));
        }
    }

    QString program() const { return dir.filePath(QStringLiteral("VrelPellora")); }
    QString probeOut() const { return dir.filePath(QStringLiteral("probe.txt")); }

    QStringList probeLines() const
    {
        QFile f(probeOut());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    void start(QProcess &process, const QStringList &args, bool closeWhenShown,
               QProcess::ProcessChannelMode mode = QProcess::ForwardedErrorChannel)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral(PROGRAM_DIR));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("xdg-data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("xdg-config")));
        env.insert(QStringLiteral("VREL_PROBE_OUT"), probeOut());
        if (closeWhenShown)
            env.insert(QStringLiteral("VREL_PROBE_CLOSE"), QStringLiteral("1"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(mode);
        process.start(program(), args);
    }

    QTemporaryDir dir;
};

TEST(Program, PassesArgumentsShowsAfterFirstFrameAndExitsCleanlyOnClose)
{
    ProgramInstall install(QStringLiteral(PROBE_APP_LIBRARY));
    QProcess process;
    install.start(process, {QStringLiteral("--first"), QStringLiteral("二"), QString()}, true);
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(install.probeLines(),
              (QStringList{"arg:--first", "arg:二", "arg:", "visible-at-entry:0", "shown"}));
}

TEST(Program, EndsNormallyOnTerminationSignal)
{
    ProgramInstall install(QStringLiteral(PROBE_APP_LIBRARY));
    QProcess process;
    install.start(process, {}, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return install.probeLines().contains("shown"); }, 30000));
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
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
    QDir(install.dir.path()).mkdir(QStringLiteral("data"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(PROGRAM_DIR "/data/libapp.so"),
                            install.dir.filePath(QStringLiteral("data/libapp.so"))));
    QProcess process;
    install.start(process, {}, false, QProcess::SeparateChannels);
    QByteArray log;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            log += process.readAllStandardError();
            return log.contains("first frame ready");
        },
        30000))
        << log.constData();
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0);
}

} // namespace
