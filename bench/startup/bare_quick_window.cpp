// The smallest Qt Quick program: one window with one rectangle. It reports its
// first drawn frame on stderr, as the client does, and ends on SIGTERM.
// Built a second time with BARE_WITH_WEB_ENGINE, it initialises QtWebEngine
// before the application object, as the client must: the floor the toolkit
// sets for a program that embeds web pages.
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSocketNotifier>
#ifdef BARE_WITH_WEB_ENGINE
#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#endif

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_pipe[2];
void onSignal(int)
{
    char b = 1;
    [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &b, 1);
}
} // namespace

int main(int argc, char **argv)
{
#ifdef BARE_WITH_WEB_ENGINE
    QtWebEngineQuick::initialize();
#endif
    QGuiApplication app(argc, argv);
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_pipe);
    QSocketNotifier notifier(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::signal(SIGTERM, onSignal);

    QQuickWindow window;
    window.setColor(QColor(0x11, 0x11, 0x11));
    window.setGeometry(10, 10, 1280, 720);
    QQuickItem item(window.contentItem());
    QObject::connect(&window, &QQuickWindow::frameSwapped, &app, [] {
        static bool once = false;
        if (!std::exchange(once, true))
            qInfo("first frame drawn");
    });
    window.show();
    return QGuiApplication::exec();
}
