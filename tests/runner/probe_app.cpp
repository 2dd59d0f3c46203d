// An application library for the program's own tests: it writes what it saw to
// the file named by VREL_PROBE_OUT and closes the window once it is shown.
#include "engine/app_entry.h"
#include "engine/engine.h"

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
    auto *content = new QQuickItem(engine->view());
    content->setParentItem(engine->view());
}
