/*
 * Wraps a coroutine callback so that C++ can await it as a QVariant task and QML can start it
 * detached; fromBool and fromVoid adapt bool and void callbacks to that shape.
 */
#include "widgets/chrome/async_action.h"

#include "utils/log.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

namespace {

QCoro::Task<QVariant> boolResult(std::function<QCoro::Task<bool>()> run)
{
    // The bool is boxed in a QVariant, so runGuard in the back guard can require a bool that is
    // true.
    co_return QVariant(co_await run());
}

QCoro::Task<QVariant> noResult(std::function<QCoro::Task<>()> run)
{
    co_await run();
    // A void callback yields an invalid QVariant, which the back guard treats as not approving.
    co_return QVariant();
}

} // namespace

AsyncAction::AsyncAction(Run run, QObject *parent) : QObject(parent), _run(std::move(run)) {}

AsyncAction *AsyncAction::fromBool(std::function<QCoro::Task<bool>()> run, QObject *parent)
{
    return new AsyncAction([run] { return boolResult(run); }, parent);
}

AsyncAction *AsyncAction::fromVoid(std::function<QCoro::Task<>()> run, QObject *parent)
{
    return new AsyncAction([run] { return noResult(run); }, parent);
}

QCoro::Task<QVariant> AsyncAction::run()
{
    // The callable lives in this frame: the action may go away meanwhile.
    Run callable = _run;
    if (!callable)
        co_return QVariant();
    co_return co_await callable();
}

void AsyncAction::trigger()
{
    // Starts the task detached; the handler logs any exception the task throws.
    vrel::async::startDetached(run(), [](std::exception_ptr error) {
        Log::e(QStringLiteral("[AsyncAction] 执行失败: ") + vrel::async::describeError(error));
    });
}

#include "moc_async_action.cpp"
