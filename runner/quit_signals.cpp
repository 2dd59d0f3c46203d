/*
 * Turns SIGINT, SIGTERM and SIGHUP into a Qt quit by way of a socket pair. The handler only writes
 * one byte, and a QSocketNotifier on the other end does the quitting inside the event loop. The
 * first signal calls quit and starts a kQuitLimit timer that forces exit(0); a second signal exits
 * at once.
 */
#include "quit_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    char byte = 1;
    // write is async-signal-safe, and the write end is non-blocking, so a full buffer drops the
    // byte instead of blocking the handler.
    [[maybe_unused]] ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

} // namespace

void InstallQuitSignalHandlers()
{
    // When the pair cannot be made, no handler is installed and the signals keep their default
    // actions.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    ::fcntl(g_signalPipe[1], F_SETFL, O_NONBLOCK);
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    auto requested = std::make_shared<bool>(false);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, requested] {
        char byte;
        // One byte is read per activation; bytes still queued make the notifier fire again, and
        // each one counts as a further signal.
        [[maybe_unused]] ssize_t got = ::read(g_signalPipe[0], &byte, 1);
        qInfo("[VrelPellora] quit signal received");
        // A second signal: now.
        if (*requested) {
            QCoreApplication::exit(0);
            return;
        }
        *requested = true;
        QTimer::singleShot(kQuitLimit, notifier, [] { QCoreApplication::exit(0); });
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by a signal resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(sig, &action, nullptr);
}
