// The proxy core's log folder and files, and the access-log group lines.
#include "utils/utils_support.h"

#include "vpn/access_log_report.h"
#include "vpn/log_path_manager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// The per-user data folder in a temporary folder for the life of the object.
class ScopedDataHome {
public:
    // The current XDG_DATA_HOME is saved, if set, and then pointed at the temporary folder. temp
    // is declared before _previous, so it already exists when the constructor body reads its path.
    ScopedDataHome()
    {
        if (const char *value = std::getenv("XDG_DATA_HOME"))
            _previous = value;
        ::setenv("XDG_DATA_HOME", temp.path().toLocal8Bit().constData(), 1);
    }
    // The previous value is put back, or the variable is removed if there was none, so later tests
    // see the environment unchanged.
    ~ScopedDataHome()
    {
        if (_previous)
            ::setenv("XDG_DATA_HOME", _previous->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
    // Copying is deleted because two copies would each restore the variable.
    ScopedDataHome(const ScopedDataHome &) = delete;
    ScopedDataHome &operator=(const ScopedDataHome &) = delete;

    // The folder LogPathManager is expected to use under the data home.
    QString logDir() const { return temp.filePath(QStringLiteral("VrelPellora/vrelLogs")); }

    QTemporaryDir temp;

private:
    std::optional<std::string> _previous;
};

std::shared_ptr<SPStore> storeWithLogSwitch(bool on)
{
    auto store = memoryStore();
    // The value is written into this store only. It takes effect for code under test once a
    // ScopedStore installs the store.
    runSync(store->setBool(QStringLiteral("record_log"), on));
    return store;
}

TEST(LogPathManagerTest, FirstCallMakesTheFolderAndLaterOnesFindIt)
{
    ScopedDataHome home;
    ASSERT_FALSE(QFileInfo::exists(home.logDir()));

    // The first call creates the folder and returns its path.
    EXPECT_EQ(LogPathManager::getLogDir(), std::optional<QString>(home.logDir()));
    ASSERT_TRUE(QFileInfo(home.logDir()).isDir());
    QFile kept(home.logDir() + QStringLiteral("/h-access.log"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.write("a line]\n");
    kept.close();

    EXPECT_EQ(LogPathManager::getXrayAccessLogPath(), home.logDir() + QStringLiteral("/h-access.log"));
    EXPECT_EQ(LogPathManager::getXrayErrorLogPath(), home.logDir() + QStringLiteral("/h-error.log"));
    EXPECT_EQ(LogPathManager::getLogDir(), std::optional<QString>(home.logDir()));
    EXPECT_EQ(QDir(home.logDir()).entryList(QDir::Files), QStringList{QStringLiteral("h-access.log")});
    // The later calls create no error log and leave the access log alone: it is still the one
    // file, holding its 8 bytes ("a line]\n").
    EXPECT_EQ(QFileInfo(kept.fileName()).size(), 8);
}

TEST(LogPathManagerTest, GivenFolderTouchesNoFile)
{
    ScopedDataHome home;
    const QString dir = home.temp.filePath(QStringLiteral("elsewhere/logs"));
    // With a folder given, the paths are joined onto it and nothing is created under the data
    // home.
    EXPECT_EQ(LogPathManager::getXrayAccessLogPath(dir), dir + QStringLiteral("/h-access.log"));
    EXPECT_EQ(LogPathManager::getXrayErrorLogPath(dir), dir + QStringLiteral("/h-error.log"));
    EXPECT_TRUE(QDir(home.temp.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

TEST(LogPathManagerTest, FolderThatCannotBeMadeGivesNoPath)
{
    ScopedDataHome home;
    ASSERT_TRUE(QDir().mkpath(home.temp.filePath(QStringLiteral("VrelPellora"))));
    // A regular file at the log folder's path stops the folder from being made.
    QFile blocker(home.logDir());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ScopedStore store{memoryStore()};
    LogCapture log;

    // Each of the three calls gives no path and logs its own line: three calls, three lines.
    EXPECT_EQ(LogPathManager::getLogDir(), std::nullopt);
    EXPECT_EQ(LogPathManager::getXrayAccessLogPath(), std::nullopt);
    EXPECT_EQ(LogPathManager::getXrayErrorLogPath(), std::nullopt);
    EXPECT_EQ(log.count(QStringLiteral("[LogPathManager] ")), 3);
}

TEST(WindowsLogHandlerTest, GroupStatisticsLines)
{
    struct Case {
        const char *name;
        QString group;
        GroupCounts counts;
        QStringList lines;
    };
    const QString tag = QStringLiteral("[WindowsLogHandler] logGroupStatistics: ");
    GroupCounts direct;
    direct[QStringLiteral("z.example:443")] = 3;
    direct[QStringLiteral("10.0.0.1:80")] = 1;
    GroupCounts block;
    block[QStringLiteral("ads.example:443")] = 12;
    const Case cases[] = {
        {"two targets in the order they came",
         QStringLiteral("direct"),
         direct,
         {tag + QStringLiteral("directListSize=4"),
          tag + QStringLiteral("===================direct分组统计===================="),
          tag + QStringLiteral("目标地址 z.example:443 / 3 条记录"),
          tag + QStringLiteral("目标地址 10.0.0.1:80 / 1 条记录"),
          tag + QStringLiteral("===================direct分组结束====================")}},
        {"one target",
         QStringLiteral("block"),
         block,
         {tag + QStringLiteral("blockListSize=12"),
          tag + QStringLiteral("===================block分组统计===================="),
          tag + QStringLiteral("目标地址 ads.example:443 / 12 条记录"),
          tag + QStringLiteral("===================block分组结束====================")}},
        {"empty", QStringLiteral("direct"), {}, {tag + QStringLiteral("directListSize=0")}},
    };
    ScopedStore store{storeWithLogSwitch(true)};
    for (const Case &c : cases) {
        LogCapture log;
        WindowsLogHandler::_logGroupStatistics(c.group, c.counts);
        EXPECT_EQ(log.lines, c.lines) << c.name;
    }
    // 19 and 20 equals signs around the group's name.
    EXPECT_EQ(cases[0].lines[1].count(QLatin1Char('=')), 19 + 20);
}

// With the switch off in the installed store, a group with targets writes nothing.
TEST(WindowsLogHandlerTest, NoLinesWhileTheLogSwitchIsOff)
{
    ScopedStore store{storeWithLogSwitch(false)};
    LogCapture log;
    GroupCounts counts;
    counts[QStringLiteral("a.example:443")] = 2;
    WindowsLogHandler::_logGroupStatistics(QStringLiteral("direct"), counts);
    EXPECT_TRUE(log.lines.isEmpty());
}

} // namespace
