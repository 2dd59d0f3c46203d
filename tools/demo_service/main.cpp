// vrel-demo-service: the local stand-in of the service (demo_service.h). It
// tells each request on its standard output and everything else on its
// standard error; it ends on SIGINT or SIGTERM.

#include "demo_service.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A connected pair of Unix sockets: the signal handler writes to end 1 and the notifier watches
// end 0. Both stay -1 when socketpair fails, and then no handler is ever installed.
int signalPipe[2] = {-1, -1};

// A signal handler may call only async-signal-safe functions, so it just writes one byte. The quit
// itself happens later in the event loop, when the notifier sees that byte. The write's result is
// deliberately ignored.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM end the event loop, so the service stops the normal way.
void quitOnSignals(QCoreApplication &app)
{
    // On failure it returns before any sigaction, so SIGINT and SIGTERM keep their default action
    // and end the process without the event loop returning.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    // Parented to the application, so it lives as long as the loop. It fires once the handler's
    // byte arrives on the read end.
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    // Capturing app by reference holds because app is main's local and outlives the loop.
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] { app.quit(); });
    // Zero-initialised so every field not set below, such as the flags, starts cleared.
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // System calls interrupted by the signal resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

// The text and its newline go out in one fwrite, followed by an immediate flush. Each line
// therefore appears at once even when the stream is a pipe and would otherwise be buffered.
void printLine(std::FILE *stream, const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

// Exits with 2 on a malformed option and with 1 when start or the settings file fails. Otherwise
// it prints a summary on standard error and runs the loop until a signal quits it.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vrel-demo-service"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A local, stateful stand-in of the Vrel service on https://127.0.0.1, to run the client against."));
    parser.addHelpOption();
    const QString defaultFolder = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                                      .filePath(QStringLiteral("vrel-demo-service"));
    const QCommandLineOption dataOption(QStringLiteral("data-dir"),
                                        QStringLiteral("The service's data folder (default %1).").arg(defaultFolder),
                                        QStringLiteral("folder"), defaultFolder);
    const QCommandLineOption portOption(
        QStringLiteral("port"), QStringLiteral("The port (default: the last one while it is free, else a free one)."),
        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption settingsOption(
        QStringLiteral("client-settings"),
        QStringLiteral("Writes the client's settings for this service into <file> once it listens."),
        QStringLiteral("file"));
    // Read before the option is built so that the environment supplies the default. An explicit
    // --free-trial still overrides it.
    const QString trialFromEnvironment = qEnvironmentVariable("VREL_DEMO_FREE_TRIAL");
    const QCommandLineOption trialOption(
        QStringLiteral("free-trial"),
        QStringLiteral("The free trial of a new account, in seconds (default $VREL_DEMO_FREE_TRIAL, else %1).")
            .arg(DemoService::kFreeTrialSeconds),
        QStringLiteral("seconds"),
        trialFromEnvironment.isEmpty() ? QString::number(DemoService::kFreeTrialSeconds) : trialFromEnvironment);
    const QCommandLineOption resetTrialOption(
        QStringLiteral("reset-free-trial"),
        QStringLiteral("Gives every account the whole free trial of a new one again."));
    parser.addOptions({dataOption, portOption, settingsOption, trialOption, resetTrialOption});
    parser.process(app);

    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    // toUInt accepts values above 65535, and the later cast to quint16 would wrap them. For
    // example, 70000 would become 4464, so the range is checked here.
    if (!portOk || port > 65535) {
        printLine(stderr, QStringLiteral("vrel-demo-service: not a port: ") + parser.value(portOption));
        return 2;
    }
    bool trialOk = false;
    const qint64 trial = parser.value(trialOption).toLongLong(&trialOk);
    // Zero passes, giving new accounts no free trial; negative values are refused.
    if (!trialOk || trial < 0) {
        printLine(stderr, QStringLiteral("vrel-demo-service: not a number of seconds: ") + parser.value(trialOption));
        return 2;
    }

    DemoService service(QDir(parser.value(dataOption)).absolutePath());
    // Request lines go to standard output and everything else main prints goes to standard error,
    // so the two can be redirected apart.
    service.setRequestLog([](const QString &line) { printLine(stdout, line); });
    // Set before start(), because a new account's trial is taken as set before start.
    service.setFreeTrialSeconds(trial);
    QString error;
    if (!service.start(static_cast<quint16>(port), &error)) {
        printLine(stderr, QStringLiteral("vrel-demo-service: ") + error);
        return 1;
    }
    // Done only after start(), because resetting acts on the state that start() reads.
    if (parser.isSet(resetTrialOption))
        service.resetFreeTrials();
    // Written after start(), so the settings carry the port actually chosen, even when port 0
    // asked for a fresh one.
    if (parser.isSet(settingsOption) && !service.writeClientSettings(parser.value(settingsOption), &error)) {
        printLine(stderr, QStringLiteral("vrel-demo-service: ") + error);
        return 1;
    }
    printLine(stderr,
              QStringLiteral("vrel-demo-service: serving %1 (data in %2)").arg(service.origin(), service.dataFolder()));
    // Read after start(), since nodeCandidate is null before it. value() falls back to an empty
    // string for a missing key.
    const DemoService::Json node = service.nodeCandidate();
    printLine(stderr, QStringLiteral("vrel-demo-service: node https://127.0.0.1:%1/v2, proxy core %2")
                          .arg(QString::fromStdString(node.value("requestPort", "")),
                               service.node()->coreRunning()
                                   ? QStringLiteral("on port ") + QString::fromStdString(node.value("port", ""))
                                   : QStringLiteral("not running")));

    printLine(stderr,
              QStringLiteral("vrel-demo-service: free trial of a new account %1 s%2")
                  .arg(trial)
                  .arg(parser.isSet(resetTrialOption) ? QStringLiteral(", every account's given again") : QString()));
    printLine(stderr, QStringLiteral("vrel-demo-service: payment pages %1%2 (no money moves)")
                          .arg(service.origin(), FakeStore::kPayPagePath));
    printLine(stderr, QStringLiteral("vrel-demo-service: refund review page %1%2 (no money moves)")
                          .arg(service.origin(), DemoRefunds::kReviewPath));

    // Hooked only just before the loop, so a signal arriving earlier still ends the process by its
    // default action.
    quitOnSignals(app);
    return app.exec();
}
