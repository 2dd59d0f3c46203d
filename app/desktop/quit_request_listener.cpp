/*
 * Filters the application's Quit events and swallows each one. On the first, it starts a detached
 * coroutine that runs the quit callback and then exits the event loop with code 0.
 */
#include "desktop/quit_request_listener.h"

#include "utils/log.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

#include <QCoreApplication>
#include <QEvent>

QuitRequestListener::QuitRequestListener(Quit quit) : _quitClient(std::move(quit)) {}

void QuitRequestListener::listen(QCoreApplication *application)
{
    if (application != nullptr)
        application->installEventFilter(this);
}

bool QuitRequestListener::eventFilter(QObject *watched, QEvent *event)
{
    // Other events, and Quit events sent to other objects, pass through untouched.
    if (event->type() != QEvent::Quit || watched != QCoreApplication::instance())
        return QObject::eventFilter(watched, event);
    if (!_quitting) {
        _quitting = true;
        Log::i(QStringLiteral("[QuitRequest] 收到退出请求，按退出应用结束"));
        vrel::async::startDetached(_quit());
    }
    // Returning true drops the request, so Qt's own quit handling never runs; the coroutine
    // decides when the loop ends.
    return true;
}

QCoro::Task<> QuitRequestListener::_quit()
{
    // A copy: the listener may go while the client ends.
    const Quit quit = _quitClient;
    try {
        if (quit)
            co_await quit();
    } catch (...) {
        Log::e(QStringLiteral("[QuitRequest] 退出失败 ") + vrel::async::describeError(std::current_exception()));
    }
    // On the next turn: a window the quit closed ends the run first.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}
