#include "engine/engine_project.h"
#include "host_window.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "proxy_plugin/proxy_plugin.h"
#ifndef _WIN32
#include "quit_signals.h"
#endif
#include "single_instance.h"

#include <QApplication>
#include <QDir>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

int main(int argc, char **argv)
{
#if defined(__GLIBC__)
    // A heap per worker thread (the C library's default, up to eight per
    // core) buys nothing for a window's few, mostly idle workers and keeps
    // each one's leftovers resident: two heaps serve them all.
    ::mallopt(M_ARENA_MAX, 2);
#endif
    vrel::platform::AttachOrCreateConsole();
    std::vector<std::string> arguments = vrel::platform::GetCommandLineArguments(argc, argv);

    // One running program per user: a later start brings that one's window
    // forward and ends here, before it sets up the web engine and the
    // application object.
    SingleInstance instance(SingleInstance::userFolder());
    switch (instance.claim()) {
    case SingleInstance::Start::First:
        break;
    case SingleInstance::Start::Forwarded:
        return 0;
    case SingleInstance::Start::NoAnswer:
        return 1;
    }

    // The web engine must be set up before the application object exists.
    QtWebEngineQuick::initialize();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    instance.listen();
    // Later starts wait for the lock while this one cleans up.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &instance, &SingleInstance::stopListening);

    // A run that ended without its clean-up may have left the system proxy
    // pointed at its core: put the user's settings back first.
    ProxyRestoreStaleSystemProxy();
#ifndef _WIN32
    InstallQuitSignalHandlers();
#endif
    vrel::platform::ComApartment com;

    vrel::engine::EngineProject project(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data")));
    project.setEntrypointArguments(std::move(arguments));

    HostWindow window(project);
    if (!window.Create(QStringLiteral("Vrel加速器"), QPoint(10, 10), QSize(1280, 720)))
        return 1;
    window.SetQuitOnClose(true);
    QObject::connect(&instance, &SingleInstance::activationRequested, &window, &HostWindow::BringToFront);

    int code = QApplication::exec();
    window.Destroy();
    ProxyGlobalCleanup();
    return code;
}
