// The proxy core's access-log report: the line rules on a log the core really
// wrote, the report's body and outcomes, and reports that overlap.

#include "fakes/fake_reports.h"
#include "network/api_test_support.h"
#include "vpn/access_log_report.h"
#include "vpn/access_log_service.h"
#include "vrel_async/clock.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

namespace {

using vrel::async::ManualClock;
using vrel::async::ScopedClock;

// The access log of a v2ray 4.34 run: SOCKS and HTTP inbounds, the outbounds
// "direct", "block" and "proxy".
const QString kRecordedLog = QStringLiteral(VPN_TEST_DATA_DIR "/v2ray-access.log");

// Returns the file's lines. One trailing newline is removed first so the final split gives no
// empty last entry; with that, the 9-line recorded log yields exactly 9 lines. A file that cannot
// be opened gives an empty list.
QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

// Append mode creates the file when it is absent, which is how the tests create the access log. On
// failure the ASSERT only returns from this helper, not from the calling test.
void append(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(bytes);
}

// Log timestamps carry no zone, so the expected epoch seconds are computed in local time, which
// keeps the checks valid in any time zone.
qint64 localSeconds(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime).toSecsSinceEpoch();
}

// The backup as the program's core library keeps it: a merge appends the
// whole lines written to the log since the last merge to "<log>.backup" and
// answers that path; a clear empties it. A scripted answer replaces the merge.
struct FileBackup final : AccessLogBackup {
    // Byte offset in the log already copied into the backup. Only complete lines advance it, so a
    // partly written last line waits for the next merge.
    qint64 mergedUpTo = 0;
    // When empty, merge does the real work. When set, merge returns the inner value and touches no
    // file. The cases use an inner nullopt for a failed merge, an empty string for nothing merged,
    // and a path that does not exist.
    std::optional<std::optional<QString>> scripted;
    QStringList clears;
    int merges = 0;

    static QString backupOf(const QString &logPath) { return logPath + QStringLiteral(".backup"); }

    // Copies the log bytes after mergedUpTo, cut back to the last newline, to the backup. For
    // example, "a\nb" copies "a\n" and advances the offset by 2; with no newline at all,
    // lastIndexOf gives -1, truncate(0) copies nothing and the offset stays. A log that cannot be
    // opened copies nothing but still returns the backup path. If the backup cannot be opened, the
    // answer is an empty string.
    QCoro::Task<std::optional<QString>> merge(QString logPath) override
    {
        ++merges;
        if (scripted)
            co_return std::optional<QString>(*scripted);
        QFile log(logPath);
        QByteArray fresh;
        if (log.open(QIODevice::ReadOnly)) {
            log.seek(mergedUpTo);
            fresh = log.readAll();
            fresh.truncate(fresh.lastIndexOf('\n') + 1);
            mergedUpTo += fresh.size();
        }
        QFile backup(backupOf(logPath));
        if (!backup.open(QIODevice::Append))
            co_return QString();
        backup.write(fresh);
        co_return backupOf(logPath);
    }

    // Records the path it was given and empties the backup derived from it; the log itself is left
    // as it is.
    QCoro::Task<> clear(QString logPath) override
    {
        clears.append(logPath);
        QFile backup(backupOf(logPath));
        if (backup.open(QIODevice::WriteOnly | QIODevice::Truncate))
            backup.close();
        co_return;
    }
};

// The counts of a report body's two lists, by destination.
std::map<std::string, qint64> countsOf(const Json &body, const char *list)
{
    std::map<std::string, qint64> counts;
    // The body holds each list as JSON text, so it is parsed a second time, with exceptions turned
    // off; a missing key counts as "[]". Entries with the same domain are summed.
    const Json parsed = Json::parse(body.value(list, std::string("[]")), nullptr, false);
    for (const Json &entry : parsed)
        counts[entry.value("domain", std::string())] += entry.value("count", qint64(0));
    return counts;
}

// The number of lines a body accounts for, over both lists; the overlap test compares it with the
// lines written.
qint64 totalOf(const Json &body)
{
    qint64 total = 0;
    for (const char *list : {"blockList", "directList"})
        for (const auto &[domain, count] : countsOf(body, list))
            total += count;
    return total;
}

// Each test gets a fresh temporary folder, a started fake HTTPS server, the log path inside that
// folder and the report URL on the server. report() runs handleUpload to completion with the
// fixture's FileBackup. reports is declared after server because it is built from it.
class AccessLogReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(server.start());
        logPath = folder.filePath(QStringLiteral("h-access.log"));
        url = server.origin() + FakeReports::kBoostLogPath;
    }

    void report() { runSync(WindowsLogHandler::handleUpload(logPath, info, url, &backup)); }
    QByteArray backupText() const
    {
        QFile file(FileBackup::backupOf(logPath));
        // A missing backup reads as "<missing>" rather than as empty bytes, so it can never pass a
        // check for an emptied backup.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    QByteArray recorded() const
    {
        QFile file(kRecordedLog);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    ScopedMemoryStore store;
    LogCapture log;
    QTemporaryDir folder;
    FakeHttpsServer server;
    FakeReports reports{server};
    FileBackup backup;
    QString logPath;
    QString url;
    // The fields the posted body is expected to lead with, in this order.
    Json info = Json{{"uid", "u1"}, {"uuid", "d1"}, {"nodeIp", "10.0.0.9"}, {"nodePort", "443"}, {"boostMode", 1}};
};

// The direct total of 4 is 2 + 1 + 1 over three destinations, and the blocked total is 2. The
// start and end come from the first and last time stamps among the lines.
TEST(AccessLogLines, RecordedCoreLog)
{
    const QStringList lines = readLines(kRecordedLog);
    ASSERT_EQ(lines.size(), 9);
    const WindowsLogHandler::LogStats stats = WindowsLogHandler::_processLogLines(lines);
    // "[proxy]" lines count nothing; first-seen order; HTTP inbound targets
    // lose their path.
    EXPECT_EQ(
        WindowsLogHandler::_formatDomainList(stats.direct),
        QStringLiteral(R"([{"domain":"tcp:localhost:23310","count":2},{"domain":"tcp:127.0.0.1:23310","count":1},)"
                       R"({"domain":"http:localhost:23310","count":1}])"));
    EXPECT_EQ(WindowsLogHandler::_formatDomainList(stats.blocked),
              QStringLiteral(R"([{"domain":"tcp:ads.example:80","count":1},{"domain":"http:ads.example","count":1}])"));
    EXPECT_EQ(stats.directCount(), 4);
    EXPECT_EQ(stats.blockCount(), 2);
    EXPECT_EQ(stats.startTime, localSeconds(2026, 12, 15, 3, 9, 54));
    EXPECT_EQ(stats.endTime, localSeconds(2026, 12, 15, 3, 9, 56));
}

// The cases show the line rules. The outbound is read after "->" or ">>" when an inbound is named.
// Dates may use slashes or dashes. Lines without a time stamp still count but leave start and end
// empty. A trailing blank or carriage return is ignored. Lines with other outbounds and rejections
// count nothing but still extend the time span, which is why that case gives t1 for both start and
// end.
TEST(AccessLogLines, LineRules)
{
    struct Case {
        const char *name;
        QStringList lines;
        QString direct;
        QString blocked;
        std::optional<qint64> start;
        std::optional<qint64> end;
    };
    const qint64 t1 = localSeconds(2026, 12, 14, 13, 16, 21);
    const qint64 t2 = localSeconds(2026, 12, 14, 13, 17, 2);
    const Case cases[] = {
        {"newer cores name the inbound",
         {"2026/12/14 13:16:21 from tcp:127.0.0.1:5 accepted tcp:a.example:443 [socksIn -> direct]",
          "2026/12/14 13:16:21 from tcp:127.0.0.1:6 accepted tcp:a.example:443 [socksIn >> direct]",
          "2026/12/14 13:17:02 from tcp:127.0.0.1:7 accepted tcp:b.example:443 [socksIn -> block]"},
         R"([{"domain":"tcp:a.example:443","count":2}])",
         R"([{"domain":"tcp:b.example:443","count":1}])",
         t1,
         t2},
        {"dates with dashes",
         {"2026-12-14 13:16:21 x accepted tcp:a.example:443 [direct]",
          "2026-12-14 13:17:02 x accepted tcp:a.example:443 [direct]"},
         R"([{"domain":"tcp:a.example:443","count":2}])",
         "[]",
         t1,
         t2},
        {"no time stamps",
         {"x accepted tcp:a.example:443 [block]"},
         "[]",
         R"([{"domain":"tcp:a.example:443","count":1}])",
         std::nullopt,
         std::nullopt},
        {"trailing blanks and a carriage return",
         {"2026/12/14 13:16:21 x accepted tcp:a.example:443 [direct] ",
          "2026/12/14 13:17:02 x accepted tcp:b.example:443 [block]\r"},
         R"([{"domain":"tcp:a.example:443","count":1}])",
         R"([{"domain":"tcp:b.example:443","count":1}])",
         t1,
         t2},
        {"other outbounds, rejections and other lines",
         {"2026/12/14 13:16:21 x accepted tcp:a.example:443 [proxy]",
          "2026/12/14 13:16:21 x rejected  v2ray.com/core/proxy/socks: unknown Socks version: 67",
          "2026/12/14 13:16:21 x accepted tcp:a.example:443 [redirect]", "accepted [direct]", ""},
         "[]",
         "[]",
         t1,
         t1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const WindowsLogHandler::LogStats stats = WindowsLogHandler::_processLogLines(c.lines);
        EXPECT_EQ(WindowsLogHandler::_formatDomainList(stats.direct), c.direct);
        EXPECT_EQ(WindowsLogHandler::_formatDomainList(stats.blocked), c.blocked);
        EXPECT_EQ(stats.startTime, c.start);
        EXPECT_EQ(stats.endTime, c.end);
    }
}

// _extractDomain reduces a URL to scheme:host, keeping any port and dropping the path; "//h"
// defaults to https, and a destination without a host, or already in scheme:host:port form, stays
// as given. _formatSecondsToTime shows only seconds below 60, minutes and seconds from 60, and
// hours, minutes and seconds from 3600, with no days, so 90061 is 25 hours, 1 minute and 1 second.
TEST(AccessLogLines, DestinationsAndDurations)
{
    const std::pair<QString, QString> destinations[] = {
        {"http://h/p", "http:h"},
        {"https://h/p/q", "https:h"},
        {"//h/x", "https:h"},
        {"/x", "/x"},
        {"tcp:a.example:443", "tcp:a.example:443"},
        {"http://h:8080", "http:h:8080"},
        {"udp:1.1.1.1:53", "udp:1.1.1.1:53"},
    };
    for (const auto &[destination, domain] : destinations)
        EXPECT_EQ(WindowsLogHandler::_extractDomain(destination), domain) << destination.toStdString();

    const std::pair<qint64, QString> durations[] = {
        {0, "0秒"},
        {59, "59秒"},
        {60, "1分钟0秒"},
        {61, "1分钟1秒"},
        {3600, "1小时0分钟0秒"},
        {3601, "1小时0分钟1秒"},
        {90061, "25小时1分钟1秒"},
    };
    for (const auto &[seconds, text] : durations)
        EXPECT_EQ(WindowsLogHandler::_formatSecondsToTime(seconds), text) << seconds;

    EXPECT_EQ(WindowsLogHandler::_parseTimestamp(QStringLiteral("2026-12-14 13:16:21")),
              localSeconds(2026, 12, 14, 13, 16, 21));
}

// With no time stamps in the stats, start and end both fall back to the clock's current whole
// second. The info keys come first in the order they were given, a null value included, followed
// by startTime, endTime, blockList and directList, with each list as JSON text and an empty list
// as "[]". Comparing the dumps checks the key order as well as the values.
TEST(AccessLogLines, ReportBodyKeepsTheInformationFirst)
{
    ManualClock clock;
    ScopedClock useClock(clock);
    WindowsLogHandler::LogStats stats;
    stats.direct[QStringLiteral("tcp:a.example:443")] = 2;
    const Json info = {{"uid", "u1"}, {"nodeIp", nullptr}, {"boostMode", 2}};
    const Json body = WindowsLogHandler::_buildReportData(stats, info);
    const qint64 now = clock.epochMs() / 1000;
    EXPECT_EQ(body.dump(), Json({{"uid", "u1"},
                                 {"nodeIp", nullptr},
                                 {"boostMode", 2},
                                 {"startTime", now},
                                 {"endTime", now},
                                 {"blockList", "[]"},
                                 {"directList", R"([{"domain":"tcp:a.example:443","count":2}])"}})
                               .dump());
}

// The recorded log goes through a real merge: one post whose keys follow the fixture's info order,
// list values as JSON text, and JSON accept and content-type headers with the connection closed.
// The timestamp header is checked only for its length of 16. After the service accepts the report,
// the backup is emptied and the success, count and duration lines are logged; the duration is 2
// seconds, end minus start.
TEST_F(AccessLogReportTest, TakenReportPostsTheCountsAndEmptiesTheBackup)
{
    append(logPath, recorded());
    report();

    ASSERT_EQ(reports.requests(FakeReports::kBoostLogPath), 1);
    const Json body = reports.bodies(FakeReports::kBoostLogPath)[0];
    std::vector<std::string> keys;
    for (const auto &[key, value] : body.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"uid", "uuid", "nodeIp", "nodePort", "boostMode", "startTime", "endTime",
                                              "blockList", "directList"}));
    EXPECT_EQ(body["startTime"], localSeconds(2026, 12, 15, 3, 9, 54));
    EXPECT_EQ(body["endTime"], localSeconds(2026, 12, 15, 3, 9, 56));
    EXPECT_EQ(body["blockList"],
              R"([{"domain":"tcp:ads.example:80","count":1},{"domain":"http:ads.example","count":1}])");
    const FakeRequest request = server.requestsTo(FakeReports::kBoostLogPath)[0];
    EXPECT_EQ(request.headers.value("accept"), "application/json");
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    EXPECT_EQ(request.headers.value("connection"), "close");
    EXPECT_EQ(request.headers.value("timestamp").size(), 16);

    // The clear names the access log, not the backup.
    EXPECT_EQ(backup.clears, QStringList{logPath});
    EXPECT_EQ(backupText(), "");
    EXPECT_TRUE(log.has(QStringLiteral("[WindowsLogHandler] handleUpload: 上传成功")));
    EXPECT_TRUE(log.has(QStringLiteral("[WindowsLogHandler] handleUpload: block=2条, direct=4条")));
    EXPECT_TRUE(log.has(QStringLiteral("[WindowsLogHandler] handleUpload: 加速日志时间计算总和=2秒, 开始时间=") +
                        QString::number(localSeconds(2026, 12, 15, 3, 9, 54)) + QStringLiteral(", 结束时间=") +
                        QString::number(localSeconds(2026, 12, 15, 3, 9, 56))));
}

// A refused reply (code 1, HTTP 500 or no code at all) still counts as one post, but nothing is
// cleared, so the backup keeps its lines. A scripted merge answer that is empty, failed or names
// no file leads to the same no-work line and no post. An empty backup and a backup of lines that
// count nothing are not posted; only the second is cleared. Bytes that are not UTF-8 log a read
// failure naming the backup path and leave the backup as it is.
TEST_F(AccessLogReportTest, Outcomes)
{
    const QByteArray direct = "2026/12/14 13:16:21 x accepted tcp:a.example:443 [direct]\n";
    const QByteArray proxied = "2026/12/14 13:16:21 x accepted tcp:a.example:443 [proxy]\n";
    struct Case {
        const char *name;
        QByteArray logText;
        std::optional<std::optional<QString>> mergeAnswer;
        std::optional<FakeReply> reply;
        int posts;
        bool cleared;
        QString line;
    };
    const QString tag = QStringLiteral("[WindowsLogHandler] handleUpload: ");
    const Case cases[] = {
        {"code 1 is a failure", direct, {}, FakeReports::withCode(1), 1, false, tag + QStringLiteral("上传失败")},
        {"an error status is a failure",
         direct,
         {},
         FakeReports::withCode(0, 500),
         1,
         false,
         tag + QStringLiteral("上传失败")},
        {"an answer without a code", direct, {}, FakeReply::json("{}"), 1, false, tag + QStringLiteral("上传失败")},
        {"nothing merged",
         direct,
         std::optional<QString>(QString()),
         {},
         0,
         false,
         tag + QStringLiteral("没有日志需要处理")},
        {"the merge failed", direct, std::optional<QString>(), {}, 0, false, tag + QStringLiteral("没有日志需要处理")},
        {"no backup file",
         direct,
         std::optional<QString>(QStringLiteral("/nonexistent/h-access.log.backup")),
         {},
         0,
         false,
         tag + QStringLiteral("没有日志需要处理")},
        {"an empty backup", "", {}, {}, 0, false, tag + QStringLiteral("备份日志为空")},
        {"lines that count nothing are dropped",
         proxied + proxied,
         {},
         {},
         0,
         true,
         tag + QStringLiteral("日志过滤汇总后为空，无需上传")},
        {"not UTF-8",
         "2026/12/14 13:16:21 x accepted tcp:\xff\xfe:443 [direct]\n",
         {},
         {},
         0,
         false,
         tag + QStringLiteral("备份日志读取失败: ") + logPath + QStringLiteral(".backup: 不是 UTF-8 文本")},
    };
    // Each case starts from no log, no backup, a fresh FileBackup with its offset at 0, no
    // recorded requests and no log lines, so an earlier case cannot leak into a later one.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(logPath);
        QFile::remove(FileBackup::backupOf(logPath));
        backup = FileBackup{};
        backup.scripted = c.mergeAnswer;
        append(logPath, c.logText);
        server.clearRequests();
        log.lines.clear();
        if (c.reply)
            reports.queue(FakeReports::kBoostLogPath, {*c.reply});
        report();
        EXPECT_EQ(static_cast<int>(server.requestsTo(FakeReports::kBoostLogPath).size()), c.posts);
        EXPECT_EQ(backup.clears.size(), c.cleared ? 1 : 0);
        // Backup contents are only checked when the merge is real, because a scripted answer
        // writes no backup.
        if (!c.mergeAnswer) {
            EXPECT_EQ(backupText(), c.cleared ? QByteArray() : c.logText);
        }
        EXPECT_TRUE(log.has(c.line)) << log.lines.join(QLatin1Char('\n')).toStdString();
    }
}

// The report leaves the encrypted envelope: never over plain HTTP.
TEST_F(AccessLogReportTest, PlainHttpAddressIsRefused)
{
    // A second fake server that speaks plain HTTP, with the URL rebuilt to point at it. The report
    // has to stop before any request reaches it, log the exception line and clear nothing, so the
    // lines stay in the backup.
    FakeHttpsServer plain(FakeHttpsServer::Scheme::Http);
    ASSERT_TRUE(plain.start());
    FakeReports plainReports{plain};
    url = QStringLiteral("http://127.0.0.1:") + QString::number(plain.port()) + FakeReports::kBoostLogPath;
    append(logPath, "2026/12/14 13:16:21 x accepted tcp:a.example:443 [direct]\n");
    report();
    EXPECT_TRUE(plain.requests().empty());
    EXPECT_TRUE(backup.clears.isEmpty());
    EXPECT_TRUE(log.hasStartingWith(QStringLiteral("[WindowsLogHandler] _upload 异常: 上报地址不是 https: ")));
}

// The first report is refused, so its one line stays in the backup. The second merge appends two
// more lines, and the taken report counts tcp:a.example twice, tcp:b.example once, and takes its
// start from the refused line. Only the taken report clears the backup.
TEST_F(AccessLogReportTest, FailedReportsLinesGoWithTheNext)
{
    append(logPath, "2026/12/14 13:16:21 x accepted tcp:a.example:443 [direct]\n");
    reports.queue(FakeReports::kBoostLogPath, {FakeReports::withCode(1)});
    report();
    append(logPath, "2026/12/14 13:17:02 x accepted tcp:a.example:443 [direct]\n"
                    "2026/12/14 13:17:03 x accepted tcp:b.example:443 [block]\n");
    report();
    const std::vector<Json> bodies = reports.bodies(FakeReports::kBoostLogPath);
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[1]["directList"], R"([{"domain":"tcp:a.example:443","count":2}])");
    EXPECT_EQ(bodies[1]["blockList"], R"([{"domain":"tcp:b.example:443","count":1}])");
    EXPECT_EQ(bodies[1]["startTime"], localSeconds(2026, 12, 14, 13, 16, 21));
    EXPECT_EQ(backup.clears.size(), 1);
    EXPECT_EQ(backupText(), "");
}

// Reports started while another is under way: every line written reaches
// exactly one taken report, whatever the service answers.
TEST_F(AccessLogReportTest, OverlappingReportsCountEveryLineOnce)
{
    struct Case {
        const char *name;
        std::vector<bool> taken; // the service's answer to each post in turn
    };
    const Case cases[] = {
        {"all taken", {true, true, true}},
        {"the first refused", {false, true, true}},
        {"the second refused", {true, false, true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(logPath);
        QFile::remove(FileBackup::backupOf(logPath));
        backup = FileBackup{};
        server.clearRequests();
        reports.reset();
        for (bool taken : c.taken)
            reports.queue(FakeReports::kBoostLogPath, {taken ? FakeReports::ok() : FakeReports::withCode(1)});

        // Round r writes r + 1 lines, so the three rounds write 1 + 2 + 3 = 6 lines in total.
        qint64 written = 0;
        std::vector<Pending<void>> running;
        // Each round appends its lines and starts a report without waiting, so up to three reports
        // run at once over the same log and backup.
        for (int round = 0; round < 3; ++round) {
            QByteArray lines;
            for (int i = 0; i <= round; ++i, ++written)
                lines += QByteArray("2026/12/14 13:16:2") + QByteArray::number(round) + " x accepted tcp:r" +
                         QByteArray::number(round) + ".example:443 [direct]\n";
            append(logPath, lines);
            running.emplace_back(WindowsLogHandler::handleUpload(logPath, info, url, &backup));
        }
        // One more once they are done: whatever a refusal left behind.
        for (Pending<void> &pending : running)
            waitFor(pending);
        // A final report with an accepted reply picks up whatever a refusal left in the backup.
        reports.queue(FakeReports::kBoostLogPath, {FakeReports::ok()});
        report();

        const std::vector<Json> bodies = reports.bodies(FakeReports::kBoostLogPath);
        qint64 counted = 0;
        // Bodies past the scripted answers belong to the final report, which is taken. Only taken
        // bodies are summed, so the total equals 6 only if each written line reached exactly one
        // taken report.
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            const bool taken = i < c.taken.size() ? c.taken[i] : true;
            if (taken)
                counted += totalOf(bodies[i]);
        }
        EXPECT_EQ(counted, written);
        EXPECT_EQ(backupText(), "");
    }
}

// The per-user data folder in a temporary folder for the life of the object.
class ScopedDataHome {
public:
    // Saves any existing XDG_DATA_HOME and points it at the temporary folder; the folder already
    // exists here because members are built before the constructor body runs.
    ScopedDataHome()
    {
        if (const char *value = std::getenv("XDG_DATA_HOME"))
            _previous = value;
        ::setenv("XDG_DATA_HOME", temp.path().toLocal8Bit().constData(), 1);
    }
    // Puts the earlier value back, or removes the variable if none was set. This runs before temp
    // is destroyed, so the variable never points at a deleted folder.
    ~ScopedDataHome()
    {
        if (_previous)
            ::setenv("XDG_DATA_HOME", _previous->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
    // Copying is deleted: two copies would each restore the variable, and each would own the same
    // saved value.
    ScopedDataHome(const ScopedDataHome &) = delete;
    ScopedDataHome &operator=(const ScopedDataHome &) = delete;

    QTemporaryDir temp;

private:
    std::optional<std::string> _previous;
};

// The seam's report: the core's log in the log folder, the device's and the
// line's information first, posted to the active API origin.
TEST(AccessLogService, ReportsTheLogOfTheLogFolderToTheActiveOrigin)
{
    // The service finds the core's log under the data home at VrelPellora/vrelLogs and posts to
    // the origin that ServiceDomains marks active, here the fake server. A check with nothing
    // written posts nothing. After one direct line, the body puts the device fields from the fixed
    // identity between uuid and nodeIp, and the clear names the log path.
    ScopedMemoryStore store;
    ScopedFixedIdentity identity;
    ScopedDataHome home;
    FakeHttpsServer server;
    ASSERT_TRUE(server.start());
    FakeReports reports{server};
    TestDomains domains;
    domains.active = server.origin();
    ScopedRegistration<ServiceDomains> domainHook{&domains};
    const QString logPath = home.temp.filePath(QStringLiteral("VrelPellora/vrelLogs/h-access.log"));
    FileBackup backup;
    AccessLogService service(backup);

    // Nothing written yet.
    runSync(service.checkXrayAccessLogUpload());
    EXPECT_EQ(reports.requests(FakeReports::kBoostLogPath), 0);

    append(logPath, "2026/12/14 13:16:21 x accepted tcp:a.example:443 [socksIn -> direct]\n");
    runSync(service.checkXrayAccessLogUpload());
    ASSERT_EQ(reports.requests(FakeReports::kBoostLogPath), 1);
    const Json body = reports.bodies(FakeReports::kBoostLogPath)[0];
    std::vector<std::string> keys;
    for (const auto &[key, value] : body.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"uid", "uuid", "make", "brand", "model", "os", "osv", "appVer", "channel",
                                              "nodeIp", "nodePort", "boostMode", "startTime", "endTime", "blockList",
                                              "directList"}));
    EXPECT_EQ(body["directList"], R"([{"domain":"tcp:a.example:443","count":1}])");
    EXPECT_EQ(backup.clears, QStringList{logPath});
}

} // namespace
