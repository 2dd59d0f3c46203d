// The rate chart's state: the total test against a fake metrics endpoint on a
// clock the test moves (first poll, one sample per second, falling counters,
// failures, no overlapping polls, a poll that outlives its run), stop and
// reset, the log's export, and the single-connection test's address check,
// stop and time limit against SOCKS ends that never answer or refuse.

#include "fakes/fake_https_server.h"
#include "fakes/fake_metrics.h"
#include "pages/rate_limit_chart/rate_limit_chart_controller.h"
#include "support/async_support.h"
#include "vrel_async/clock.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;
using rate_limit::formatTime;

namespace {

// Log messages in the controller's log order.
QStringList messages(const RateLimitChartController &controller)
{
    QStringList out;
    for (const ProcessLogEntry &entry : controller.processLog())
        out << entry.message;
    return out;
}

// Once the probe is destroyed, nothing listens on the port it had, so connections to it are
// refused; if listen fails the result is 0.
quint16 closedPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

class RateChartTest : public ::testing::Test {
protected:
    // The start order matters: the metrics fake is bound to a running server, and the controller
    // needs both the metrics URL and the folder.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(server.start());
        metrics = std::make_unique<FakeMetrics>(server);
        // By default the SOCKS port has no listener.
        make(closedPort());
    }

    // Replacing the unique_ptr destroys the previous controller first.
    void make(quint16 socksPort)
    {
        controller = std::make_unique<RateLimitChartController>(RateLimitChartController::Options{
            QUrl(server.origin() + FakeMetrics::kPath), QStringLiteral("127.0.0.1"), socksPort, folder.path()});
    }

    // One period later, with the poll it started finished.
    void tick()
    {
        // One period triggers one poll; waiting for it to finish makes the next checks see its
        // result.
        clock.advance(1000ms);
        ASSERT_TRUE(waitUntil([&] { return !controller->pollInFlight(); }));
    }

    QString lastMessage() const { return controller->processLog().back().message; }
    ProcessLogLevel lastLevel() const { return controller->processLog().back().level; }

    // Members are destroyed in reverse order, so the controller goes before the metrics, the
    // server and the scoped clock.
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
    // 100 KB is already counted before the start, which gives totalRx=100.0 KB in the initialising
    // entry.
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
    // 2048 KB and 512 KB over one second; the fourth value is the downlink total, 100+2048 = 2148
    // KB.
    ASSERT_EQ(controller->totalSeries(), (SpeedSeries{{1, 2048, 512, 2148 * 1024}}));
    EXPECT_EQ(lastMessage(),
              QStringLiteral("采样成功 sec=1s rx=2048 KB/s tx=512 KB/s totalRx=2.1 MB totalTx=512.0 KB"));
    EXPECT_EQ(lastLevel(), ProcessLogLevel::sample);
    EXPECT_EQ(controller->latestRxText(), QStringLiteral("2048 KB/s"));

    // A second poll within the same whole second replaces that sample.
    clock.advance(400ms);
    *metrics->downlink += 400 * 1024;
    // 400 KB over 0.4 s = 1000 KB/s; the uplink did not move, so tx is 0; the sample stays at
    // second 1.
    runSync(controller->_pollOnce());
    ASSERT_EQ(controller->totalSeries().size(), 1u);
    EXPECT_EQ(controller->totalSeries().back().second, 1);
    EXPECT_DOUBLE_EQ(controller->totalSeries().back().rx, 1000);
    EXPECT_DOUBLE_EQ(controller->totalSeries().back().tx, 0);

    // A counter that falls (the core restarted) gives 0, never a negative rate.
    metrics->downlink = 10 * 1024;
    // The counter drops from 2548 KB to 10 KB and the uplink from 512 KB to 0, so both rates clamp
    // to 0.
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
    // The series now holds 1000, 0 and 1024, so the peak is 1024.
    EXPECT_EQ(lastMessage(), QStringLiteral("结束测试，时长=3s，下行峰值=1024 KB/s，结论=") + controller->conclusion());
    const int requests = metrics->requests();
    // With the timer stopped, five more seconds make no requests.
    clock.advance(5000ms);
    settle();
    EXPECT_EQ(metrics->requests(), requests);
    EXPECT_EQ(controller->_durationSeconds(), 3);
}

TEST_F(RateChartTest, FailuresAreShownAndTheNextSuccessMeasuresTheWholeGap)
{
    metrics->downlink = 0;
    runSync(controller->_startRecording());
    // A reply to queue, and the error text it should produce.
    struct Case {
        FakeReply reply;
        QString error;
    };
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
        // Failed polls add no sample and do not stop the recording.
        EXPECT_TRUE(controller->totalSeries().empty());
        EXPECT_TRUE(controller->recording());
    }
    metrics->downlink = 3072 * 1024;
    tick();
    EXPECT_EQ(controller->lastError(), QString());
    ASSERT_EQ(controller->totalSeries().size(), 1u);
    // The last success was the initial poll at second 0; four ticks later 3072 KB / 4 s = 768.
    EXPECT_EQ(controller->totalSeries().back().second, 4);
    EXPECT_DOUBLE_EQ(controller->totalSeries().back().rx, 768); // over the four seconds since the last success
}

TEST_F(RateChartTest, PollsRunOneAtATimeAndALatePollChangesNothing)
{
    runSync(controller->_startRecording());
    // The server keeps each request unanswered until releaseOne.
    metrics->setHolding(true);
    metrics->downlink = 3 * 1024 * 1024;
    clock.advance(1000ms);
    ASSERT_TRUE(waitUntil([&] { return metrics->held() == 1; }));
    // An overdue tick is skipped while the poll waits (within the poll's
    // own 2 s limit).
    clock.advance(1000ms);
    settle();
    // The two requests are the initial poll and the held one; the overdue tick sent none.
    EXPECT_EQ(metrics->requests(), 2);
    metrics->releaseOne();
    ASSERT_TRUE(waitUntil([&] { return !controller->pollInFlight(); }));
    ASSERT_EQ(controller->totalSeries().size(), 1u);
    EXPECT_EQ(controller->totalSeries().back().second, 2);
    // The release lands at second 2; 3072 KB since the initial read over 2 s gives 1536.
    EXPECT_DOUBLE_EQ(controller->totalSeries().back().rx, 1536);

    // A poll still out when the test ends is dropped: no sample, no
    // "测试进行中" after "测试已结束".
    clock.advance(1000ms);
    ASSERT_TRUE(waitUntil([&] { return metrics->held() == 1; }));
    controller->_stopRecording();
    const QStringList logged = messages(*controller);
    metrics->downlink = 9 * 1024 * 1024;
    metrics->releaseOne();
    ASSERT_TRUE(waitUntil([&] { return metrics->answered() == metrics->requests(); }));
    // Gives a late answer time to be delivered through the event loop.
    spin(50);
    EXPECT_EQ(controller->statusText(), QStringLiteral("测试已结束，折线图已根据 Xray stats 更新。"));
    EXPECT_EQ(controller->totalSeries().size(), 1u);
    // The dropped poll logged nothing.
    EXPECT_EQ(messages(*controller), logged);

    // The same for a reset.
    metrics->setHolding(false);
    // Holding is off during the start, so its initial poll is answered at once.
    runSync(controller->_startRecording());
    metrics->setHolding(true);
    clock.advance(1000ms);
    ASSERT_TRUE(waitUntil([&] { return metrics->held() == 1; }));
    controller->_resetRecording();
    metrics->releaseOne();
    ASSERT_TRUE(waitUntil([&] { return metrics->answered() == metrics->requests(); }));
    spin(50);
    EXPECT_EQ(controller->statusText(), QStringLiteral("已清空测试结果"));
    // Only the two entries the reset writes remain.
    EXPECT_EQ(messages(*controller).size(), 2);
}

TEST_F(RateChartTest, ResetLeavesTwoEntriesInOrder)
{
    // Nothing to reset before any recording.
    EXPECT_FALSE(controller->canReset());
    runSync(controller->_startRecording());
    *metrics->downlink += 1024;
    tick();
    EXPECT_TRUE(controller->canReset());
    controller->_resetRecording();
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

TEST_F(RateChartTest, ExportWritesAPrivateFileAndCopiesItsPath)
{
    // With no recording yet, the file name is based on the clock's current milliseconds.
    const qint64 before = clock.now().toMSecsSinceEpoch();
    std::optional<QString> bare = controller->_exportProcessLogs();
    ASSERT_TRUE(bare.has_value());
    EXPECT_TRUE(QFileInfo(*bare).fileName().startsWith(QStringLiteral("xray_rate_limit_") + QString::number(before)));
    QFile bareFile(*bare);
    ASSERT_TRUE(bareFile.open(QIODevice::ReadOnly));
    // With no start or end time, both are written as "-".
    EXPECT_TRUE(QString::fromUtf8(bareFile.readAll()).contains(QStringLiteral("\n开始时间: -\n结束时间: -\n")));

    runSync(controller->_startRecording());
    // Once a test has run, the name uses its start time instead.
    const qint64 start = controller->startTime()->toMSecsSinceEpoch();
    tick();
    clock.advance(2500ms);
    controller->_stopRecording();
    std::optional<QString> path = controller->_exportProcessLogs();
    ASSERT_TRUE(path.has_value());
    const QFileInfo info(*path);
    EXPECT_EQ(info.absolutePath(), QFileInfo(folder.path()).absoluteFilePath());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^xray_rate_limit_") + QString::number(start) +
                                   QStringLiteral("_\\w+\\.txt$"))
                    .match(info.fileName())
                    .hasMatch())
        << info.fileName().toStdString();
    // Group and other users get neither read nor write permission.
    EXPECT_EQ(info.permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    QFile file(*path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_EQ(text, controller->_buildProcessLogExportText());
    EXPECT_TRUE(text.contains(QStringLiteral("\n模式: 总量模式\n")));
    EXPECT_TRUE(text.endsWith(rate_limit::logLine(controller->processLog().back()) + QStringLiteral("\n")));
    // The exported path is also put on the clipboard.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), *path);

    // Another export of the same test never reuses the file.
    std::optional<QString> again = controller->_exportProcessLogs();
    ASSERT_TRUE(again.has_value());
    EXPECT_NE(*again, *path);

    // A folder that cannot be written: no file, no path.
    controller = std::make_unique<RateLimitChartController>(RateLimitChartController::Options{
        QUrl(server.origin()), QStringLiteral("127.0.0.1"), 1, folder.filePath(QStringLiteral("missing/deeper"))});
    EXPECT_FALSE(controller->_exportProcessLogs().has_value());
}

TEST_F(RateChartTest, TheDownloadTakesOnlyHttpAddresses)
{
    // Blank, whitespace-only, scheme-less, ftp and file addresses are all rejected before anything
    // is logged.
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

TEST_F(RateChartTest, ARefusedProxyEndsTheStart)
{
    // The surrounding whitespace is trimmed, as the logged url shows; the fixture's proxy port
    // refuses the connection.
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
    // A refused start never starts the sample timer.
    EXPECT_FALSE(controller->sampleTimerActive());
}

TEST_F(RateChartTest, AProxyThatNeverAnswersIsStoppedByHandOrByTheConnectLimit)
{
    // A SOCKS end that accepts and never says a word.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    std::vector<QTcpSocket *> peers;
    // Accepted sockets are kept open so the client stays waiting for a SOCKS reply that never
    // comes.
    QObject::connect(&silent, &QTcpServer::newConnection, &silent, [&] {
        while (QTcpSocket *peer = silent.nextPendingConnection())
            peers.push_back(peer);
    });
    make(silent.serverPort());
    controller->setUrlText(QStringLiteral("http://127.0.0.1:9/big.bin"));

    // The start is kept pending, not awaited, because it only finishes once the test is stopped.
    Pending<void> started(controller->_startSingleConnectionDownloadTest());
    ASSERT_TRUE(waitUntil([&] { return !peers.empty(); }));
    EXPECT_TRUE(controller->singleRunning());
    EXPECT_TRUE(controller->showSingleConnection());
    EXPECT_EQ(controller->singleStatusText(), QStringLiteral("单连接测试连接中，准备通过 SOCKS5 127.0.0.1:") +
                                                  QString::number(silent.serverPort()) + QStringLiteral(" 下载。"));
    // After 1.5 s one zero sample exists, at second 1.
    clock.advance(1500ms);
    controller->tapStopSingle();
    // Stopping by hand completes the pending start.
    EXPECT_TRUE(started.done());
    EXPECT_FALSE(controller->singleRunning());
    EXPECT_EQ(controller->singleStatusText(), QStringLiteral("手动停止单连接测试"));
    EXPECT_EQ(controller->singleSeries(), (SpeedSeries{{1, 0, 0, 0}}));
    // Skips the prepare and start entries.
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
    // A new start clears the previous series.
    EXPECT_TRUE(controller->singleSeries().empty());
    // Eight seconds without a connection end the start as a failure.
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
    // Counts every change notification sent after the close.
    QObject::connect(controller.get(), &RateLimitChartController::changed, [&] { ++redraws; });
    // Closes while a poll is still held.
    controller->onClose();
    metrics->releaseOne();
    ASSERT_TRUE(waitUntil([&] { return metrics->answered() == metrics->requests(); }));
    spin(50);
    clock.advance(3000ms);
    settle();
    EXPECT_EQ(redraws, 0);
    EXPECT_FALSE(controller->pollTimerActive());
    // Still only the initial poll and the held one: the timer sent nothing in the three seconds
    // after the close.
    EXPECT_EQ(metrics->requests(), 2);
}
