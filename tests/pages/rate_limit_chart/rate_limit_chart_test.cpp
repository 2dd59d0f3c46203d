// The rate chart's state: the total test against a fake metrics endpoint on a
// clock the test moves (first poll, one sample per second, falling counters,
// failures, overlapping polls, a poll begun before a stop, reset or another
// start, a slow answer), stop and reset, the log's export and its sharing,
// and the single-connection test's address check, its redirects through a
// SOCKS inbound, its stop and time limit against SOCKS ends that never answer
// or refuse.

#include "common/share/share_service.h"
#include "common/toast_utils.h"
#include "core/dependency_registry.h"
#include "fakes/fake_https_server.h"
#include "fakes/fake_metrics.h"
#include "fakes/fake_socks5.h"
#include "pages/rate_limit_chart/rate_limit_chart_controller.h"
#include "support/async_support.h"
#include "vrel_async/clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace std::chrono_literals;
using rate_limit::formatTime;

namespace {

// Records what it is handed; fails when told.
class RecordingShare final : public ShareService {
public:
    // Holds the arguments of one successful shareFiles call.
    struct Shared {
        QStringList paths;
        QString subject;
    };

    // Text sharing is never used here and always reports failure.
    QCoro::Task<bool> shareText(QString, QString) override { co_return false; }
    QCoro::Task<bool> shareFiles(QStringList paths, QString subject) override
    {
        // When fail is set, the call throws. The export test expects the exception's message in
        // the "导出失败：" toast, and nothing is recorded for that call.
        if (fail)
            throw std::runtime_error("no share target");
        shared.push_back({paths, subject});
        co_return true;
    }

    std::vector<Shared> shared;
    bool fail = false;
};

// Returns the log's messages in order, without their levels or times.
QStringList messages(const RateLimitChartController &controller)
{
    QStringList out;
    for (const ProcessLogEntry &entry : controller.processLog())
        out << entry.message;
    return out;
}

// Binds an ephemeral local port and returns its number. The probe is destroyed on return, so
// nothing listens there afterwards. The result is 0 if listening failed.
quint16 closedPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// clockScope installs the manual clock for every timer the controller starts. It is declared
// before the controller, so it is in place when the controller is built and outlives it.
class RateChartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(server.start());
        metrics = std::make_unique<FakeMetrics>(server);
        // By default the SOCKS port is one nothing listens on. Tests that need a proxy call make()
        // with their own.
        make(closedPort());
    }

    void make(quint16 socksPort, ShareService *share = nullptr)
    {
        // Parts supplies the metrics address, the proxy host and port, the export folder and an
        // optional share service. Every call replaces the previous controller.
        controller = std::make_unique<RateLimitChartController>(RateLimitChartController::Parts{
            QUrl(server.origin() + FakeMetrics::kPath), QStringLiteral("127.0.0.1"), socksPort, folder.path(), share});
    }

    // One period later, with the poll it started finished.
    void tick()
    {
        // One second fires the poll timer once. The wait then lets that poll's answer land before
        // the test reads the series.
        clock.advance(1000ms);
        ASSERT_TRUE(waitUntil([&] { return !controller->pollInFlight(); }));
    }

    // These read the newest log entry and assume the log is not empty.
    QString lastMessage() const { return controller->processLog().back().message; }
    ProcessLogLevel lastLevel() const { return controller->processLog().back().level; }

    vrel::async::ManualClock clock;
    vrel::async::ScopedClock clockScope{clock};
    QTemporaryDir folder;
    FakeHttpsServer server{FakeHttpsServer::Scheme::Http};
    std::unique_ptr<FakeMetrics> metrics;
    std::unique_ptr<RateLimitChartController> controller;
};

} // namespace

TEST_F(RateChartTest, TheFirstPollOnlyInitialisesThenOneSamplePerSecond)
{
    EXPECT_EQ(controller->statusText(), QStringLiteral("等待开始测试"));
    EXPECT_EQ(controller->_durationSeconds(), 0);
    // The first start only records these counters as the reference, so no sample exists yet.
    metrics->downlink = 100 * 1024;
    metrics->uplink = 0;
    runSync(controller->_startRecording());
    EXPECT_EQ(messages(*controller), (QStringList{QStringLiteral("开始测试，默认总量模式，stats=") + server.origin() +
                                                      QStringLiteral("/debug/vars，全局下行参考=2560 KB/s"),
                                                  QStringLiteral("初始化计数器 totalRx=100.0 KB totalTx=0 B")}));
    EXPECT_TRUE(controller->totalSeries().empty());
    EXPECT_TRUE(controller->recording());
    EXPECT_TRUE(controller->pollTimerActive());
    EXPECT_EQ(controller->statusText(), QStringLiteral("测试进行中，最近一次采样成功：") + formatTime(clock.now()));

    *metrics->downlink += 2048 * 1024;
    metrics->uplink = 512 * 1024;
    tick();
    ASSERT_EQ(controller->totalSeries(), (SpeedSeries{{1, 2048, 512, 2148 * 1024}}));
    EXPECT_EQ(lastMessage(),
              QStringLiteral("采样成功 sec=1s rx=2048 KB/s tx=512 KB/s totalRx=2.1 MB totalTx=512.0 KB"));
    EXPECT_EQ(lastLevel(), ProcessLogLevel::sample);
    EXPECT_EQ(controller->latestRxText(), QStringLiteral("2048 KB/s"));

    // A second poll within the same whole second replaces that sample.
    clock.advance(400ms);
    *metrics->downlink += 400 * 1024;
    runSync(controller->_pollOnce());
    ASSERT_EQ(controller->totalSeries().size(), 1u);
    EXPECT_EQ(controller->totalSeries().back().second, 1);
    EXPECT_DOUBLE_EQ(controller->totalSeries().back().rx, 1000);
    EXPECT_DOUBLE_EQ(controller->totalSeries().back().tx, 0);

    // A counter that falls (the core restarted) gives 0, never a negative rate.
    metrics->downlink = 10 * 1024;
    metrics->uplink = std::nullopt; // absent: reads 0
    tick();
    ASSERT_EQ(controller->totalSeries().size(), 2u);
    EXPECT_EQ(controller->totalSeries().back(), (SpeedSample{2, 0, 0, 10 * 1024}));
    // ...and becomes the reference for the next one.
    *metrics->downlink += 1024 * 1024;
    tick();
    EXPECT_DOUBLE_EQ(controller->totalSeries().back().rx, 1024);

    controller->_stopRecording();
    EXPECT_FALSE(controller->recording());
    EXPECT_FALSE(controller->pollTimerActive());
    EXPECT_EQ(controller->statusText(), QStringLiteral("测试已结束，折线图已根据 Xray stats 更新。"));
    // The peak is 1024, not 2048, because the second-1 sample was replaced by 1000. The series is
    // 1000, 0, 1024.
    EXPECT_EQ(lastMessage(), QStringLiteral("结束测试，时长=3s，下行峰值=1024 KB/s，结论=") + controller->conclusion());
    // After the stop, five more seconds send no request.
    const int requests = metrics->requests();
    clock.advance(5000ms);
    settle();
    EXPECT_EQ(metrics->requests(), requests);
    // The duration stays 3 after the stop, even though the clock has moved on.
    EXPECT_EQ(controller->_durationSeconds(), 3);
}

TEST_F(RateChartTest, FailuresAreShownAndTheNextSuccessMeasuresTheWholeGap)
{
    metrics->downlink = 0;
    runSync(controller->_startRecording());
    struct Case {
        FakeReply reply;
        QString error;
    };
    // A 404 status, JSON without stats and stats without outbound.proxy each fail one poll. None
    // of them adds a sample or ends recording.
    const Case cases[] = {
        {FakeReply::json("{}", 404), QStringLiteral("Exception: Xray metrics HTTP 404")},
        {FakeReply::json(R"({"memstats":{}})"), QStringLiteral("Exception: 返回结果里没有 stats 节点")},
        {FakeReply::json(R"({"stats":{"outbound":{}}})"),
         QStringLiteral("Exception: 返回结果里没有 outbound.proxy 统计")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        metrics->queue(c.reply);
        tick();
        EXPECT_EQ(controller->lastError(), c.error);
        EXPECT_EQ(controller->statusText(), QStringLiteral("轮询 Xray stats 失败"));
        EXPECT_EQ(lastMessage(), QStringLiteral("轮询失败 error=") + c.error);
        EXPECT_EQ(lastLevel(), ProcessLogLevel::error);
        EXPECT_TRUE(controller->totalSeries().empty());
        EXPECT_TRUE(controller->recording());
    }
    // The downlink is 3072 KB at second 4, and the last success was the start at 0 KB: 3072 / 4 =
    // 768 KB/s.
    metrics->downlink = 3072 * 1024;
    tick();
    EXPECT_EQ(controller->lastError(), QString());
    ASSERT_EQ(controller->totalSeries().size(), 1u);
    EXPECT_EQ(controller->totalSeries().back().second, 4);
    EXPECT_DOUBLE_EQ(controller->totalSeries().back().rx, 768); // over the four seconds since the last success
}

TEST_F(RateChartTest, EachTickPollsWithoutWaitingAndEveryBegunPollApplies)
{
    runSync(controller->_startRecording());
    metrics->setHolding(true);
    metrics->downlink = 3 * 1024 * 1024;
    // Holding was turned on after the start, so the start's own poll was answered. The next two
    // are held, which makes three requests with two in flight.
    clock.advance(1000ms);
    ASSERT_TRUE(waitUntil([&] { return metrics->held() == 1; }));
    // The next tick polls although the first poll still waits.
    clock.advance(1000ms);
    ASSERT_TRUE(waitUntil([&] { return metrics->held() == 2; }));
    EXPECT_EQ(metrics->requests(), 3);
    EXPECT_EQ(controller->pollsInFlight(), 2);
    // Each applies when it completes, against what the one before left.
    metrics->releaseOne();
    ASSERT_TRUE(waitUntil([&] { return controller->pollsInFlight() == 1; }));
    ASSERT_EQ(controller->totalSeries().size(), 1u);
    EXPECT_EQ(controller->totalSeries().back().second, 2);
    EXPECT_DOUBLE_EQ(controller->totalSeries().back().rx, 1536);
    // The second one completes at the same clock time as the one before. With no elapsed time it
    // adds no sample.
    metrics->releaseOne();
    ASSERT_TRUE(waitUntil([&] { return !controller->pollInFlight(); }));
    EXPECT_EQ(controller->totalSeries().size(), 1u); // no time between the two: no sample

    // A poll begun before the stop still applies after it.
    metrics->downlink = 9 * 1024 * 1024;
    clock.advance(1000ms);
    ASSERT_TRUE(waitUntil([&] { return metrics->held() == 1; }));
    controller->_stopRecording();
    EXPECT_EQ(controller->statusText(), QStringLiteral("测试已结束，折线图已根据 Xray stats 更新。"));
    metrics->releaseOne();
    ASSERT_TRUE(waitUntil([&] { return !controller->pollInFlight(); }));
    ASSERT_EQ(controller->totalSeries().size(), 2u);
    EXPECT_EQ(controller->totalSeries().back(), (SpeedSample{3, 6144, 0, 9.0 * 1024 * 1024}));
    EXPECT_EQ(lastLevel(), ProcessLogLevel::sample);
    EXPECT_EQ(controller->statusText(), QStringLiteral("测试进行中，最近一次采样成功：") + formatTime(clock.now()));
    EXPECT_FALSE(controller->recording());
    // ...and nothing polls after it.
    const int requests = metrics->requests();
    clock.advance(3000ms);
    settle();
    EXPECT_EQ(metrics->requests(), requests);

    // The same for a reset: the poll finds no counter and starts afresh.
    metrics->setHolding(false);
    runSync(controller->_startRecording());
    metrics->setHolding(true);
    clock.advance(1000ms);
    ASSERT_TRUE(waitUntil([&] { return metrics->held() == 1; }));
    // The reset clears the counters while the poll is held. When that poll applies, it only
    // initialises from 9.0 MB and adds no sample.
    controller->_resetRecording();
    metrics->releaseOne();
    ASSERT_TRUE(waitUntil([&] { return !controller->pollInFlight(); }));
    EXPECT_EQ(messages(*controller),
              (QStringList{QStringLiteral("清空测试结果与检测日志"), QStringLiteral("清空前停止单连接测试"),
                           QStringLiteral("初始化计数器 totalRx=9.0 MB totalTx=0 B")}));
    EXPECT_TRUE(controller->totalSeries().empty());
    EXPECT_TRUE(controller->lastCounter().has_value());
}

// Stopped while its first poll waits, a start leaves no timer behind (two
// timers would poll twice a second after the next start).
TEST_F(RateChartTest, AStartStoppedDuringItsFirstPollStartsNoTimer)
{
    metrics->setHolding(true);
    // Pending lets the start run while the test stops recording during its held first poll.
    Pending<void> start(controller->_startRecording());
    ASSERT_TRUE(waitUntil([&] { return metrics->held() == 1; }));
    controller->_stopRecording();
    metrics->releaseOne();
    ASSERT_TRUE(waitUntil([&] { return start.done(); }));
    EXPECT_FALSE(controller->pollTimerActive());
    clock.advance(3000ms);
    settle();
    // The single request is the start's own. No timer ever fired.
    EXPECT_EQ(metrics->requests(), 1);
}

// A start that overtakes the one before while that one's first poll still
// waits leaves one timer, the later start's, whichever first poll answers
// first: one poll a second, and no timer left after a stop.
TEST_F(RateChartTest, AStartThatOvertakesTheOneBeforeLeavesOneTimer)
{
    // Each case picks which start's held first poll answers first. releaseNewest answers the later
    // start's poll first.
    struct Case {
        const char *name;
        bool laterAnswersFirst;
    };
    const Case cases[] = {
        {"the earlier start's poll answers first", false},
        {"the later start's poll answers first", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh controller per case keeps timers from the previous case out.
        make(closedPort());
        metrics->setHolding(true);
        Pending<void> earlier(controller->_startRecording());
        ASSERT_TRUE(waitUntil([&] { return metrics->held() == 1; }));
        Pending<void> later(controller->_startRecording());
        ASSERT_TRUE(waitUntil([&] { return metrics->held() == 2; }));
        if (c.laterAnswersFirst)
            metrics->releaseNewest();
        else
            metrics->releaseOne();
        metrics->releaseOne();
        ASSERT_TRUE(waitUntil([&] { return earlier.done() && later.done(); }));
        metrics->setHolding(false);
        EXPECT_TRUE(controller->pollTimerActive());

        const int requests = metrics->requests();
        // With one timer left, one period adds exactly one request.
        tick();
        settle();
        EXPECT_EQ(metrics->requests(), requests + 1);
        controller->_stopRecording();
        // Stopping leaves no timer pending on the manual clock.
        EXPECT_EQ(clock.pendingTimers(), 0);
        clock.advance(3000ms);
        settle();
        EXPECT_EQ(metrics->requests(), requests + 1);
    }
}

// The query's one limit is 2 s to connect: an endpoint that takes its time
// to answer is waited for.
TEST_F(RateChartTest, ASlowAnswerIsWaitedFor)
{
    runSync(controller->_startRecording());
    metrics->setHolding(true);
    metrics->downlink = 4 * 1024 * 1024;
    // Five seconds pass while the first answer is held, a second at a time
    // (each tick's poll reaches the endpoint before the next).
    for (int held = 1; held <= 5; ++held) {
        clock.advance(1000ms);
        ASSERT_TRUE(waitUntil([&] { return metrics->held() == held; }));
        // settle between ticks lets each tick's request reach the endpoint before the next one.
        settle();
    }
    while (metrics->held() > 0)
        metrics->releaseOne();
    ASSERT_TRUE(waitUntil([&] { return !controller->pollInFlight(); }));
    EXPECT_EQ(controller->lastError(), QString());
    for (const ProcessLogEntry &entry : controller->processLog())
        EXPECT_NE(entry.level, ProcessLogLevel::error) << entry.message.toStdString();
    ASSERT_FALSE(controller->totalSeries().empty());
    // All five held answers apply at 5 s. The first measures from the start, so it lands in second
    // 5 rather than failing on a time limit.
    EXPECT_EQ(controller->totalSeries().front().second, 5);
    controller->_stopRecording();
}

TEST_F(RateChartTest, ResetLeavesTwoEntriesInOrder)
{
    // canReset is false until a sample exists.
    EXPECT_FALSE(controller->canReset());
    runSync(controller->_startRecording());
    *metrics->downlink += 1024;
    tick();
    EXPECT_TRUE(controller->canReset());
    controller->_resetRecording();
    // The reset logs two entries, in this order, even though no single-connection test was
    // running.
    EXPECT_EQ(messages(*controller),
              (QStringList{QStringLiteral("清空测试结果与检测日志"), QStringLiteral("清空前停止单连接测试")}));
    EXPECT_TRUE(controller->totalSeries().empty());
    EXPECT_TRUE(controller->singleSeries().empty());
    EXPECT_EQ(controller->statusText(), QStringLiteral("已清空测试结果"));
    EXPECT_EQ(controller->singleStatusText(), QStringLiteral("等待开始单连接下载测试"));
    EXPECT_FALSE(controller->recording());
    EXPECT_FALSE(controller->pollTimerActive());
    EXPECT_FALSE(controller->startTime().has_value());
    EXPECT_FALSE(controller->canReset());
    EXPECT_EQ(controller->_durationSeconds(), 0);
}

TEST_F(RateChartTest, ExportWritesTheNamedFileAndSharesIt)
{
    RecordingShare share;
    make(closedPort(), &share);
    const auto read = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };

    // Without a test: named after now, no times.
    const QString bareName =
        QStringLiteral("xray_rate_limit_") + QString::number(clock.now().toMSecsSinceEpoch()) + QStringLiteral(".txt");
    std::optional<QString> bare = runSync(controller->_exportProcessLogs());
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(*bare, QDir(folder.path()).filePath(bareName));
    EXPECT_TRUE(read(*bare).contains(QStringLiteral("\n开始时间: -\n结束时间: -\n")));
    ASSERT_EQ(share.shared.size(), 1u);
    EXPECT_EQ(share.shared[0].paths, QStringList{*bare});
    EXPECT_EQ(share.shared[0].subject, QStringLiteral("Xray 限速检测日志 - ") + bareName);

    // After a test: named after its start, the export text, the user's alone.
    clock.advance(1000ms);
    runSync(controller->_startRecording());
    const QString name = QStringLiteral("xray_rate_limit_") +
                         QString::number(controller->startTime()->toMSecsSinceEpoch()) + QStringLiteral(".txt");
    const QString path = QDir(folder.path()).filePath(name);
    // A link of that name left by someone else is replaced, never written
    // through.
    const QString elsewhere = folder.filePath(QStringLiteral("elsewhere.txt"));
    {
        QFile other(elsewhere);
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("untouched");
    }
    ASSERT_TRUE(QFile::link(elsewhere, path));
    tick();
    clock.advance(2500ms);
    controller->_stopRecording();
    std::optional<QString> written = runSync(controller->_exportProcessLogs());
    ASSERT_EQ(written, path);
    const QFileInfo info(path);
    EXPECT_FALSE(info.isSymLink());
    EXPECT_EQ(read(elsewhere), QStringLiteral("untouched"));
    // The exported file gives no read or write permission to group or others.
    EXPECT_EQ(info.permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    const QString text = read(path);
    EXPECT_EQ(text, controller->_buildProcessLogExportText());
    EXPECT_TRUE(text.contains(QStringLiteral("\n模式: 总量模式\n")));
    EXPECT_TRUE(text.endsWith(rate_limit::logLine(controller->processLog().back()) + QStringLiteral("\n")));
    ASSERT_EQ(share.shared.size(), 2u);
    EXPECT_EQ(share.shared[1].paths, QStringList{path});
    EXPECT_EQ(share.shared[1].subject, QStringLiteral("Xray 限速检测日志 - ") + name);

    // Another export of the same test replaces that file.
    controller->_appendProcessLog(ProcessLogLevel::info, QStringLiteral("later entry"), clock.now());
    EXPECT_EQ(runSync(controller->_exportProcessLogs()), path);
    EXPECT_TRUE(read(path).endsWith(QStringLiteral(" INFO later entry\n")));
    EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("xray_rate_limit_*")}, QDir::Files).size(), 2);

    // A share that fails, and a folder that cannot be written: "导出失败：".
    share.fail = true;
    EXPECT_EQ(runSync(controller->_exportProcessLogs()), std::nullopt);
    EXPECT_EQ(ToastUtils::instance().text(), QStringLiteral("导出失败：no share target"));
    share.fail = false;
    // A controller whose export folder's parents do not exist fails before sharing. The count
    // stays at three: the third came from the re-export, and neither failing export recorded one.
    controller = std::make_unique<RateLimitChartController>(
        RateLimitChartController::Parts{QUrl(server.origin()), QStringLiteral("127.0.0.1"), 1,
                                        folder.filePath(QStringLiteral("missing/deeper")), &share});
    EXPECT_EQ(runSync(controller->_exportProcessLogs()), std::nullopt);
    EXPECT_TRUE(ToastUtils::instance().text().startsWith(QStringLiteral("导出失败：")));
    EXPECT_EQ(share.shared.size(), 3u);
}

TEST_F(RateChartTest, TheDownloadTakesOnlyHttpAddresses)
{
    // The inputs are empty, blank, schemeless, ftp and file addresses. Each is refused before
    // anything is logged.
    for (const char *url : {"", "   ", "example.com/big.bin", "ftp://example.com/big.bin", "file:///etc/hosts"}) {
        SCOPED_TRACE(url);
        controller->setUrlText(QString::fromUtf8(url));
        runSync(controller->_startSingleConnectionDownloadTest());
        EXPECT_EQ(controller->singleError(), QStringLiteral("请输入有效的 http/https 下载地址"));
        EXPECT_EQ(controller->singleStatusText(), QStringLiteral("等待开始单连接下载测试"));
        EXPECT_FALSE(controller->singleRunning());
        EXPECT_TRUE(controller->processLog().empty());
    }
}

// The download follows a redirect to a scheme at least as safe as the one it
// left, through the SOCKS inbound, and refuses one from https to http: the
// plain server is never asked and the start ends on the redirect's answer.
// Whether each server was asked is checked, not how often: the HTTP client at
// times sends a request that was answered with a redirect twice.
TEST_F(RateChartTest, TheDownloadFollowsNoRedirectToALessSafeScheme)
{
    FakeSocks5 socks;
    ASSERT_TRUE(socks.start());
    make(socks.port());
    FakeHttpsServer secure;
    FakeHttpsServer otherSecure;
    FakeHttpsServer plain{FakeHttpsServer::Scheme::Http};
    // Each server serves the same 64 KiB file, so a followed redirect can be checked by its byte
    // count.
    constexpr qint64 kSize = 64 * 1024;
    const QString file = QStringLiteral("/big.bin");
    for (FakeHttpsServer *origin : {&secure, &otherSecure, &plain}) {
        ASSERT_TRUE(origin->start());
        FakeMetrics::serveDownload(*origin, file, kSize);
    }

    struct Case {
        const char *name;
        FakeHttpsServer &from;
        FakeHttpsServer &to;
        bool followed;
    };
    const Case cases[] = {
        {"https to https", secure, otherSecure, true},
        {"http to https", plain, secure, true},
        {"https to http", secure, plain, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = c.to.origin() + file;
        // /moved answers 302 with a Location header pointing at the case's target server.
        c.from.on(QStringLiteral("/moved"), [target](const FakeRequest &) {
            FakeReply moved;
            moved.status = 302;
            moved.headers.insert("Location", target.toUtf8());
            return moved;
        });
        for (FakeHttpsServer *origin : {&secure, &otherSecure, &plain})
            origin->clearRequests();
        const QString url = c.from.origin() + QStringLiteral("/moved");
        controller->setUrlText(url);
        // Counting from the targets already seen limits tunnelled() to this case's SOCKS
        // connections.
        const size_t targetsBefore = socks.targets().size();
        // The ports the download asked the SOCKS inbound for.
        const auto tunnelled = [&] {
            std::vector<quint16> ports;
            for (size_t i = targetsBefore; i < socks.targets().size(); ++i)
                ports.push_back(socks.targets()[i].port);
            return ports;
        };

        Pending<void> started(controller->_startSingleConnectionDownloadTest());
        // The start is done and the test no longer runs, whether the download finished or was
        // refused.
        ASSERT_TRUE(waitUntil([&] { return started.done() && !controller->singleRunning(); }));
        EXPECT_FALSE(c.from.requestsTo(QStringLiteral("/moved")).empty());
        // The first request must have gone through the SOCKS inbound to the origin's port.
        EXPECT_TRUE(std::ranges::count(tunnelled(), c.from.port()) > 0);
        if (c.followed) {
            EXPECT_FALSE(c.to.requestsTo(file).empty());
            EXPECT_TRUE(std::ranges::count(tunnelled(), c.to.port()) > 0);
            EXPECT_EQ(controller->singleStatusText(), QStringLiteral("单连接下载完成"));
            EXPECT_EQ(controller->singleError(), QString());
            EXPECT_EQ(controller->singleBytesReceived(), kSize);
            EXPECT_EQ(lastLevel(), ProcessLogLevel::info);
        } else {
            EXPECT_TRUE(c.to.requestsTo(file).empty());
            EXPECT_EQ(std::ranges::count(tunnelled(), c.to.port()), 0);
            // A refused redirect is reported as the 302 answer for the original address.
            const QString failure = QStringLiteral("HttpException: 单连接下载 HTTP 302, uri = ") + url;
            EXPECT_EQ(controller->singleStatusText(), QStringLiteral("单连接测试启动失败: ") + failure);
            EXPECT_EQ(controller->singleError(), failure);
            EXPECT_EQ(controller->singleBytesReceived(), 0);
            EXPECT_EQ(lastLevel(), ProcessLogLevel::error);
            EXPECT_EQ(lastMessage(), controller->singleStatusText());
        }
    }
}

TEST_F(RateChartTest, ARefusedProxyEndsTheStart)
{
    // The surrounding spaces and the newline are trimmed: the log entry checked below shows the
    // bare address.
    controller->setUrlText(QStringLiteral("  http://127.0.0.1:9/big.bin \n"));
    runSync(controller->_startSingleConnectionDownloadTest());
    EXPECT_FALSE(controller->singleRunning());
    EXPECT_TRUE(controller->singleStatusText().startsWith(QStringLiteral("单连接测试启动失败: ")))
        << controller->singleStatusText().toStdString();
    EXPECT_FALSE(controller->singleError().isEmpty());
    EXPECT_EQ(lastLevel(), ProcessLogLevel::error);
    EXPECT_EQ(lastMessage(), controller->singleStatusText());
    EXPECT_EQ(messages(*controller).first(), QStringLiteral("准备启动新的单连接测试"));
    EXPECT_TRUE(messages(*controller)
                    .at(1)
                    .startsWith(QStringLiteral("开始单连接测试 url=http://127.0.0.1:9/big.bin proxy=127.0.0.1:")));
    // A failed start leaves no sampling timer running.
    EXPECT_FALSE(controller->sampleTimerActive());
}

TEST_F(RateChartTest, AProxyThatNeverAnswersIsStoppedByHandOrByTheConnectLimit)
{
    // A SOCKS end that accepts and never says a word.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    std::vector<QTcpSocket *> peers;
    // Every accepted socket is kept open and never written to, so the SOCKS handshake never
    // completes.
    QObject::connect(&silent, &QTcpServer::newConnection, &silent, [&] {
        while (QTcpSocket *peer = silent.nextPendingConnection())
            peers.push_back(peer);
    });
    make(silent.serverPort());
    controller->setUrlText(QStringLiteral("http://127.0.0.1:9/big.bin"));

    Pending<void> started(controller->_startSingleConnectionDownloadTest());
    ASSERT_TRUE(waitUntil([&] { return !peers.empty(); }));
    EXPECT_TRUE(controller->singleRunning());
    EXPECT_TRUE(controller->showSingleConnection());
    EXPECT_EQ(controller->singleStatusText(), QStringLiteral("单连接测试连接中，准备通过 SOCKS5 127.0.0.1:") +
                                                  QString::number(silent.serverPort()) + QStringLiteral(" 下载。"));
    // 1.5 seconds gives one zero sample at second 1 before the manual stop.
    clock.advance(1500ms);
    controller->tapStopSingle();
    EXPECT_TRUE(started.done());
    EXPECT_FALSE(controller->singleRunning());
    EXPECT_EQ(controller->singleStatusText(), QStringLiteral("手动停止单连接测试"));
    EXPECT_EQ(controller->singleSeries(), (SpeedSeries{{1, 0, 0, 0}}));
    // The first two entries are the preparation and start messages.
    const QStringList tail = messages(*controller).mid(2);
    EXPECT_EQ(tail, (QStringList{QStringLiteral("单连接采样 sec=1s rx=0 KB/s total=0 B"),
                                 QStringLiteral("手动停止单连接测试"),
                                 QStringLiteral("单连接测试结束，累计下载=0 B，峰值=0 KB/s")}));
    // The series stays after the end.
    EXPECT_TRUE(controller->showSingleConnection());

    // A new start empties the series; 8 s without a connection end it.
    peers.clear();
    Pending<void> again(controller->_startSingleConnectionDownloadTest());
    ASSERT_TRUE(waitUntil([&] { return !peers.empty(); }));
    EXPECT_TRUE(controller->singleSeries().empty());
    // Eight seconds without a completed connection end the start as a failure.
    clock.advance(8000ms);
    ASSERT_TRUE(waitUntil([&] { return again.done(); }));
    EXPECT_FALSE(controller->singleRunning());
    EXPECT_TRUE(controller->singleStatusText().startsWith(QStringLiteral("单连接测试启动失败: ")));
    EXPECT_EQ(lastLevel(), ProcessLogLevel::error);
}

TEST_F(RateChartTest, ClosingStopsEverythingAndRedrawsNothing)
{
    runSync(controller->_startRecording());
    metrics->setHolding(true);
    clock.advance(1000ms);
    ASSERT_TRUE(waitUntil([&] { return metrics->held() == 1; }));
    int redraws = 0;
    // Every changed signal after the close would be a redraw, and there must be none.
    QObject::connect(controller.get(), &RateLimitChartController::changed, [&] { ++redraws; });
    controller->onClose();
    metrics->releaseOne();
    // The wait lasts until the held poll has been answered, so its late result has had its chance
    // to apply.
    ASSERT_TRUE(waitUntil([&] { return metrics->answered() == metrics->requests(); }));
    spin(50);
    clock.advance(3000ms);
    settle();
    EXPECT_EQ(redraws, 0);
    EXPECT_FALSE(controller->pollTimerActive());
    // The start's poll and the held tick's poll are the only two requests. Nothing polls after the
    // close.
    EXPECT_EQ(metrics->requests(), 2);
}
