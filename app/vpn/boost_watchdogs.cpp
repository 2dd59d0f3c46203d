#include "vpn/boost_watchdogs.h"

#include "utils/log.h"
#include "vpn/boost_log.h"
#include "vrel_async/clock.h"

using vrel::async::cancelTimer;
using vrel::async::Clock;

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
    cancelTimer(_connect);
    Log::i(boost_log::engineTag() + QStringLiteral("连接超时定时器已启动，时长: 20s"));
    _connect = Clock::instance().schedule(
        kConnectTimeout,
        [this] {
            _connect.reset();
            _connectRanOut();
        },
        _context);
}

void BoostWatchdogs::endConnect()
{
    if (!_connect)
        return;
    cancelTimer(_connect);
    Log::i(boost_log::engineTag() + QStringLiteral("连接超时定时器已停止"));
}

bool BoostWatchdogs::connectRunning() const
{
    return _connect && _connect->isActive();
}

void BoostWatchdogs::armStop()
{
    cancelTimer(_stop);
    Log::i(boost_log::engineTag() + QStringLiteral("断开超时定时器启动，时长: 5s"));
    _stop = Clock::instance().schedule(
        kStopTimeout,
        [this] {
            _stop.reset();
            _stopRanOut();
        },
        _context);
}

void BoostWatchdogs::endStop()
{
    if (!_stop)
        return;
    cancelTimer(_stop);
    Log::i(boost_log::engineTag() + QStringLiteral("断开超时定时器已停止"));
}

bool BoostWatchdogs::stopRunning() const
{
    return _stop && _stop->isActive();
}

void BoostWatchdogs::cancelAll()
{
    cancelTimer(_connect);
    cancelTimer(_stop);
}
