/*
 * Sends each log line to an installable sink or, when none is set, to the platform debug output.
 * While the stored record_log switch reads true, it also keeps the line in a bounded in-memory
 * history. i, d and network check the switch on every call, and e does not check it. _log catches
 * whatever the sink or the store throws, so no logging call passes an exception on.
 */
#include "utils/log.h"

#include "core/dependency_registry.h"
#include "utils/sp_utils.h"
#include "vrel_async/clock.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

Log::Sink &installedSink()
{
    // This is a function-local static, so it is built on first use and setDebugSink works even
    // before any line has been logged.
    static Log::Sink sink;
    return sink;
}

void platformDebugLog(const QString &message)
{
#ifdef _WIN32
    std::wstring line = (message + QLatin1Char('\n')).toStdWString();
    OutputDebugStringW(line.c_str());
#else
    QByteArray line = message.toUtf8();
    line.append('\n');
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
#endif
}

} // namespace

void LogHistory::append(const QString &level, const QString &message)
{
    _entries.push_back(Entry{vrel::async::Clock::instance().now(), level, message});
    // The front is trimmed after each push, so the deque holds at most kCapacity entries; the
    // 2001st append drops the first.
    while (_entries.size() > static_cast<size_t>(kCapacity))
        _entries.pop_front();
}

std::vector<LogHistory::Entry> LogHistory::entries() const
{
    return {_entries.begin(), _entries.end()};
}

bool Log::recordEnabled() noexcept
{
    try {
        // Without a store (before the services are built, after they ended,
        // in a test that made none) the switch counts as off.
        const SPStore *store = DependencyRegistry::instance().find<SPStore>();
        return store != nullptr && store->getBool(QStringLiteral("record_log"));
    } catch (...) {
        return false;
    }
}

void Log::i(const QString &message)
{
    if (recordEnabled())
        _log(message);
}

void Log::d(const QString &message)
{
    if (recordEnabled())
        _log(message);
}

void Log::network(const QString &message)
{
    if (recordEnabled())
        _log(message);
}

void Log::e(const QString &message, const QString &stackTrace)
{
    Q_UNUSED(stackTrace);
    _log(message);
}

void Log::_log(const QString &message)
{
    try {
        // An empty std::function tests false, so a null sink falls through to the platform debug
        // log.
        if (const Sink &sink = installedSink())
            sink(message);
        else
            platformDebugLog(message);
    } catch (...) {
    }
    try {
        if (recordEnabled())
            history().append(QStringLiteral("info"), message);
    } catch (...) {
    }
}

LogHistory &Log::history()
{
    static LogHistory history;
    return history;
}

Log::Sink Log::setDebugSink(Sink sink)
{
    Sink previous = std::move(installedSink());
    installedSink() = std::move(sink);
    return previous;
}
