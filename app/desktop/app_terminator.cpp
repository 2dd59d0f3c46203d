/*
 * Ends the process after trying to stop the boost engine. terminateApp awaits the registry
 * engine's disconnect under the stop limit, then sleeps the exit delay and calls the exit
 * function. A caller can swap that function through setExitFunction. If the delay itself throws,
 * the error is logged and the run ends at once.
 */
#include "desktop/app_terminator.h"

#include "core/dependency_registry.h"
#include "core/seams/boost.h"
#include "utils/log.h"
#include "vrel_async/clock.h"
#include "vrel_async/errors.h"
#include "vrel_async/timeout.h"

#include <QCoreApplication>

namespace {

AppTerminator::ExitFunction &exitFunction()
{
    // A function-local static, so the slot exists before its first use; it stays empty until
    // setExitFunction stores a function.
    static AppTerminator::ExitFunction exit;
    return exit;
}

void exitNow(int code)
{
    if (exitFunction())
        exitFunction()(code);
    else
        QCoreApplication::exit(code);
}

} // namespace

QCoro::Task<> delay(std::chrono::milliseconds delay, std::function<void()> action)
{
    co_await vrel::async::Clock::instance().sleep(delay);
    if (action)
        action();
}

QCoro::Task<> AppTerminator::terminateApp()
{
    if (BoostEngine *engine = DependencyRegistry::instance().find<BoostEngine>()) {
        try {
            co_await vrel::async::withTimeout(engine->disconnectVpn(), kStopLimit);
        } catch (...) {
            // A stop that fails or hangs does not keep the client alive.
        }
    }
    try {
        // The normal path and the catch below both end with exit code 0, so a failing delay still
        // ends the run.
        const std::function<void()> end = [] { exitNow(0); };
        co_await delay(kExitDelay, end);
    } catch (const std::exception &e) {
        Log::e(QStringLiteral("terminateApp: 终止应用失败 ") + vrel::async::describeError(e));
        exitNow(0);
    }
}

AppTerminator::ExitFunction AppTerminator::setExitFunction(ExitFunction exit)
{
    ExitFunction previous = std::move(exitFunction());
    exitFunction() = std::move(exit);
    return previous;
}
