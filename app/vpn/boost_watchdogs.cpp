/*
 * Keeps one timer handle for each watchdog and runs its callback when it runs out. Arming cancels
 * the earlier timer and schedules a new one on the session's context. Ending cancels it and logs
 * only when one was set. The destructor cancels both without logging.
 */
#include "vpn/boost_watchdogs.h"

#include "utils/log.h"
#include "vpn/boost_log.h"
#include "vrel_async/clock.h"

using vrel::async::cancelTimer;
using vrel::async::Clock;
using vrel::async::TimerHandle;

namespace {

// Starts `timer` anew; when it runs out it is cleared and `ranOut` runs.
void arm(std::shared_ptr<TimerHandle> &timer, std::chrono::milliseconds after, const QString &started,
         const std::function<void()> &ranOut, QObject *context)
{
    // Re-arming replaces the running countdown rather than adding a second one.
    cancelTimer(timer);
    Log::i(boost_log::engineTag() + started);
    timer = Clock::instance().schedule(
        after,
        [&timer, ranOut] {
            // The handle is cleared before the callback, so running() already reads false inside
            // it and the callback can arm the same watchdog again.
            timer.reset();
            ranOut();
        },
        context);
}

void end(std::shared_ptr<TimerHandle> &timer, const QString &stopped)
{
    // With no timer there is nothing to end, and no log line is written.
    if (!timer)
        return;
    cancelTimer(timer);
    Log::i(boost_log::engineTag() + stopped);
}

bool running(const std::shared_ptr<TimerHandle> &timer)
{
    // A handle that is still held but no longer active counts as not running.
    return timer && timer->isActive();
}

} // namespace

BoostWatchdogs::BoostWatchdogs(QObject *context, std::function<void()> connectRanOut, std::function<void()> stopRanOut)
    : _context(context), _connectRanOut(std::move(connectRanOut)), _stopRanOut(std::move(stopRanOut))
{
}

BoostWatchdogs::~BoostWatchdogs()
{
    cancelAll();
}

void BoostWatchdogs::armConnect()
{
    arm(_connect, kConnectTimeout, QStringLiteral("连接超时定时器已启动，时长: 20s"), _connectRanOut, _context);
}

void BoostWatchdogs::endConnect()
{
    end(_connect, QStringLiteral("连接超时定时器已停止"));
}

bool BoostWatchdogs::connectRunning() const
{
    return running(_connect);
}

void BoostWatchdogs::armStop()
{
    arm(_stop, kStopTimeout, QStringLiteral("断开超时定时器启动，时长: 5s"), _stopRanOut, _context);
}

void BoostWatchdogs::endStop()
{
    end(_stop, QStringLiteral("断开超时定时器已停止"));
}

bool BoostWatchdogs::stopRunning() const
{
    return running(_stop);
}

void BoostWatchdogs::cancelAll()
{
    cancelTimer(_connect);
    cancelTimer(_stop);
}
