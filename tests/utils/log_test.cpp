/*
 * Checks the Log writers against the "record_log" switch kept in the SPUtils store. Information
 * writers (i, d, network) reach the debug sink only while the switch is on, error writers (e,
 * _log) reach it either way, and the in-memory history records only while it is on. It also checks
 * that a switch that cannot be read counts as off, that a throwing sink does not throw out of
 * Log::e, and that the history keeps at most LogHistory::kCapacity entries, newest last.
 */
#include "utils_support.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

struct Writer {
    const char *name;
    std::function<void(const QString &)> write;
    // True for writers whose line reaches the debug sink even with the switch off.
    bool alwaysWritten;
};

const Writer kWriters[] = {
    {"i", [](const QString &m) { Log::i(m); }, false},
    {"d", [](const QString &m) { Log::d(m); }, false},
    {"network", [](const QString &m) { Log::network(m); }, false},
    {"e", [](const QString &m) { Log::e(m, QStringLiteral("#0 main (stack)")); }, true},
    {"_log", [](const QString &m) { Log::_log(m); }, true},
};

TEST(Log, TheSwitchGatesInformationLinesAndTheHistory)
{
    ScopedStore store(memoryStore());
    for (bool on : {false, true}) {
        runSync(SPUtils::setBool(QStringLiteral("record_log"), on));
        for (const Writer &w : kWriters) {
            LogCapture log;
            Log::history().clear();
            const QString line = QStringLiteral("[Test] 第一行 ") + QLatin1String(w.name);
            w.write(line);
            const bool written = on || w.alwaysWritten;
            // With the switch on, every writer, error ones included, adds one history entry with
            // level "info".
            EXPECT_EQ(log.lines, written ? QStringList{line} : QStringList{}) << w.name << " on=" << on;
            ASSERT_EQ(Log::history().size(), on ? 1 : 0) << w.name << " on=" << on;
            if (on) {
                EXPECT_EQ(Log::history().entries().front().message, line);
                EXPECT_EQ(Log::history().entries().front().level, QStringLiteral("info"));
            }
        }
    }
    runSync(SPUtils::setBool(QStringLiteral("record_log"), false));
}

TEST(Log, ASwitchThatCannotBeReadCountsAsOff)
{
    // Before the store is opened getBool throws: information lines vanish,
    // error lines still reach the debug log.
    ScopedStore store(std::make_shared<SPStore>(failingOpener()));
    LogCapture log;
    Log::history().clear();
    Log::i(QStringLiteral("info"));
    Log::e(QStringLiteral("error"));
    EXPECT_EQ(log.lines, QStringList{QStringLiteral("error")});
    EXPECT_EQ(Log::history().size(), 0);
    EXPECT_FALSE(Log::recordEnabled());
}

TEST(Log, AFailingSinkNeverThrowsAndTheHistoryIsBounded)
{
    ScopedStore store(memoryStore());
    runSync(SPUtils::setBool(QStringLiteral("record_log"), true));
    // setDebugSink returns the sink it replaces, which is put back at the end of the test.
    Log::Sink previous = Log::setDebugSink([](const QString &) { throw std::runtime_error("sink down"); });
    Log::history().clear();
    EXPECT_NO_THROW(Log::e(QStringLiteral("still recorded")));
    EXPECT_EQ(Log::history().size(), 1);
    // One error entry plus kCapacity + 5 information entries overflow the history. The oldest are
    // dropped, so the last entry is the final number written, kCapacity + 4.
    for (int i = 0; i < LogHistory::kCapacity + 5; ++i)
        Log::i(QString::number(i));
    EXPECT_EQ(Log::history().size(), LogHistory::kCapacity);
    EXPECT_EQ(Log::history().entries().back().message, QString::number(LogHistory::kCapacity + 4));
    Log::setDebugSink(std::move(previous));
    Log::history().clear();
}

} // namespace
