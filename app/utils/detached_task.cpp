/*
 * Starts a task that nobody awaits, logging any failure as the context followed by its
 * description.
 */
#include "utils/detached_task.h"

#include "utils/log.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

void startDetachedLogged(QCoro::Task<> task, const QString &context)
{
    vrel::async::startDetached(std::move(task),
                               [context](std::exception_ptr e) { Log::e(context + vrel::async::describeError(e)); });
}
