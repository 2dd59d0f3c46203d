// An application library for the program's own tests: it writes what it saw to
// the file named by VREL_PROBE_OUT and closes the window once it is shown. With
// VREL_PROBE_COMMAND it also notes when the window hides or changes its state,
// and carries out what that file says ("hide", "minimize", "close"), then
// removes it. With VREL_PROBE_QUIT it takes the application's quit requests:
// it notes the request, ends its part a moment later and then the run.
#include "engine/app_entry.h"
#include "engine/engine.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

namespace {

void note(const QByteArray &line)
{
    QFile out(qEnvironmentVariable("VREL_PROBE_OUT"));
    if (out.open(QIODevice::Append))
        out.write(line + '\n');
}

void followCommands(QQuickWindow *window, const QString &path)
{
    QObject::connect(window, &QWindow::visibleChanged, window, [](bool visible) {
        if (!visible)
            note("hidden");
    });
    QObject::connect(window, &QWindow::windowStateChanged, window, [](Qt::WindowState state) {
        note(state == Qt::WindowMinimized ? "state:minimized" : "state:normal");
    });
    auto *poll = new QTimer(window);
    QObject::connect(poll, &QTimer::timeout, window, [window, path] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        QByteArray command = file.readAll().trimmed();
        file.remove();
        if (command == "hide")
            window->hide();
        else if (command == "minimize")
            window->showMinimized();
        else if (command == "close")
            window->close();
    });
    poll->start(20);
}

// Takes the application's quit requests, as a library that ends its part first.
class QuitTaker : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Quit || watched != QCoreApplication::instance())
            return QObject::eventFilter(watched, event);
        note("quit-requested");
        QTimer::singleShot(50, this, [] {
            note("quit-done");
            QCoreApplication::exit(0);
        });
        return true;
    }
};

} // namespace

extern "C" Q_DECL_EXPORT void vrel_app_main(vrel::engine::Engine *engine, int argc, const char *const *argv)
{
    for (int i = 0; i < argc; ++i)
        note(QByteArray("arg:") + argv[i]);
    QQuickWindow *window = engine->window();
    note(QByteArray("visible-at-entry:") + (window != nullptr && window->isVisible() ? "1" : "0"));
    if (window == nullptr)
        return;
    QObject::connect(window, &QWindow::visibleChanged, window, [window](bool visible) {
        if (!visible)
            return;
        note("shown");
        if (qEnvironmentVariableIsSet("VREL_PROBE_CLOSE"))
            QTimer::singleShot(0, window, [window] { window->close(); });
    });
    if (qEnvironmentVariableIsSet("VREL_PROBE_QUIT"))
        QCoreApplication::instance()->installEventFilter(new QuitTaker(window));
    if (qEnvironmentVariableIsSet("VREL_PROBE_COMMAND"))
        followCommands(window, qEnvironmentVariable("VREL_PROBE_COMMAND"));
    auto *content = new QQuickItem(engine->view());
    content->setParentItem(engine->view());
}
