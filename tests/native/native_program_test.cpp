// The real program answers the native channel: its handler, the probe
// workers and the delivery through the window's queue, end to end.
#include "platform/icmp_echo.h"

#include "support/program_environment.h"
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(NativeProgram, AnswersEveryNativeMethod)
{
    // Everything runs in a temporary directory that is removed when the test ends. The copied
    // program, its data folder and answers.txt are all scratch files there.
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("VrelPellora"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(PROGRAM_FILE), program));
    // Owner execute permission is set on the copy so that it can be started.
    QFile(program).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir(dir.path()).mkdir(QStringLiteral("data"));
    // The probe library goes in as data/libapp.so, beside the copied program.
    ASSERT_TRUE(QFile::copy(QStringLiteral(PROBE_APP_LIBRARY), dir.filePath(QStringLiteral("data/libapp.so"))));

    QProcessEnvironment env = programEnvironment(QDir(dir.path()), QStringLiteral(PROGRAM_DIR));
    env.insert(QStringLiteral("VREL_PROBE_OUT"), dir.filePath(QStringLiteral("answers.txt")));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, {});
    // Waits up to 60 s. The probe library closes the window once every call has an answer, which
    // lets the program exit.
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);

    QFile answers(dir.filePath(QStringLiteral("answers.txt")));
    ASSERT_TRUE(answers.open(QIODevice::ReadOnly));
    std::map<std::string, std::string> lines;
    for (const QByteArray &line : answers.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        // Each line is split at its first space: the label before it, the described answer after
        // it.
        int space = line.indexOf(' ');
        lines[line.left(space).toStdString()] = line.mid(space + 1).toStdString();
    }
    EXPECT_EQ(lines["getChannel"], "success text " VREL_BUILD_CHANNEL);
    EXPECT_EQ(lines["GetChannel"], "notImplemented");
    // rfind starting at position 0 can only match at the start, so this is a prefix check and any
    // text answer passes.
    EXPECT_EQ(lines["getOemManufacturer"].rfind("success text", 0), 0u) << lines["getOemManufacturer"];
    EXPECT_EQ(lines["getOemProductName"].rfind("success text", 0), 0u) << lines["getOemProductName"];
    const std::string power = lines["getPowerSaveMode"];
    // The machine's power state is outside the test's control, so any of the three integers is
    // accepted.
    EXPECT_TRUE(power == "success int -1" || power == "success int 0" || power == "success int 1") << power;
    EXPECT_EQ(lines["probeIcmp:args"], "error INVALID_ICMP_ARGS ICMP 探测参数无效");
    EXPECT_EQ(lines["probeIcmp:hostname"], "error ICMP_UNAVAILABLE Node IP is not a valid IPv4 address.");
    // The loopback answer depends on whether this machine can open an ICMP echo handle, so the
    // test asks the same function first.
    if (vrel::platform::OpenIcmpEchoHandle() != nullptr)
        EXPECT_EQ(lines["probeIcmp:loopback"], "success list 1:ms 2:ms");
    else
        EXPECT_EQ(lines["probeIcmp:loopback"], "error ICMP_UNAVAILABLE Windows ICMP handle is unavailable.");
    // Loopback is no physical network.
    EXPECT_EQ(lines["probeNetworkPathIcmp"], "error ICMP_INTERFACE_UNAVAILABLE 目标出口不是可确认的物理网络");
}

} // namespace
