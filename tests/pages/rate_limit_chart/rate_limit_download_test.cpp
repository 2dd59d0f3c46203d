// The single-connection download through a real proxy core: v2ray with a
// SOCKS inbound on a free loopback port carries the download from a local
// HTTP server; the test counts its bytes into one sample, and an answer of
// 404 ends the start with the status in the text. Skipped without v2ray.

#include "fakes/fake_https_server.h"
#include "fakes/fake_metrics.h"
#include "pages/rate_limit_chart/rate_limit_chart_controller.h"
#include "support/async_support.h"
#include "vrel_async/clock.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace {

// Returns true once a TCP connection to the loopback port succeeds within 200 ms. start polls it
// because a process that has started may not be listening yet.
bool accepts(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

// v2ray with one SOCKS inbound (no authentication) and a direct outbound.
class SocksCore {
public:
    // Sets why only when the executable is missing. The caller treats a set why as a skip and an
    // empty one as a failure. Returns true only after the SOCKS inbound accepts connections.
    bool start(QString *why)
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("v2ray"));
        if (program.isEmpty()) {
            *why = QStringLiteral("v2ray is not installed");
            return false;
        }
        {
            // The probe binds port 0 so the system picks a free port. It lives only in this block,
            // so its socket is closed before v2ray binds the same port.
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 0))
                return false;
            port = probe.serverPort();
        }
        // One SOCKS inbound on the probed port, with no authentication and UDP off, and a single
        // "freedom" outbound tagged proxy. Traffic entering the inbound therefore goes straight to
        // its destination.
        const QJsonObject config{
            {QStringLiteral("log"), QJsonObject{{QStringLiteral("loglevel"), QStringLiteral("warning")}}},
            {QStringLiteral("inbounds"),
             QJsonArray{QJsonObject{
                 {QStringLiteral("listen"), QStringLiteral("127.0.0.1")},
                 {QStringLiteral("port"), port},
                 {QStringLiteral("protocol"), QStringLiteral("socks")},
                 {QStringLiteral("settings"),
                  QJsonObject{{QStringLiteral("auth"), QStringLiteral("noauth")}, {QStringLiteral("udp"), false}}}}}},
            {QStringLiteral("outbounds"),
             QJsonArray{QJsonObject{{QStringLiteral("tag"), QStringLiteral("proxy")},
                                    {QStringLiteral("protocol"), QStringLiteral("freedom")}}}},
        };
        const QString path = folder.filePath(QStringLiteral("core.json"));
        QFile file(path);
        // An invalid temporary folder or an unwritable file returns false with why empty, which
        // the test reports as a failure, not a skip.
        if (!folder.isValid() || !file.open(QIODevice::WriteOnly))
            return false;
        file.write(QJsonDocument(config).toJson());
        file.close();
        // Merged channels let readAll in the failure messages show both the standard output and
        // the error output of the core.
        core.setProcessChannelMode(QProcess::MergedChannels);
        core.start(program, {QStringLiteral("-config"), path});
        if (!core.waitForStarted(5000))
            return false;
        // Polls accepts until the inbound answers or waitUntil gives up at its 10000 limit.
        return waitUntil([this] { return accepts(port); }, 10000);
    }

    // Asks the core to terminate and kills it if it has not ended within 5 s. The second wait lets
    // the process be reaped before the QProcess is destroyed.
    ~SocksCore()
    {
        if (core.state() != QProcess::NotRunning) {
            core.terminate();
            if (!core.waitForFinished(5000))
                core.kill();
            core.waitForFinished(5000);
        }
    }

    // Set by start. It is 0 until the probe has listened.
    quint16 port = 0;
    QTemporaryDir folder;
    QProcess core;
};

} // namespace

TEST(RateLimitDownload, ThroughTheCoresSocksInbound)
{
    SocksCore socks;
    QString why;
    // A non-empty why means v2ray is absent, so the test is skipped. Otherwise the core's merged
    // output explains the failure.
    if (!socks.start(&why)) {
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        FAIL() << "the core did not start: " << socks.core.readAll().toStdString();
    }
    // With the manual clock in scope, the controller's time moves only through clock.advance,
    // which makes the sample's second and rate exact.
    vrel::async::ManualClock clock;
    vrel::async::ScopedClock clockScope{clock};
    FakeHttpsServer server{FakeHttpsServer::Scheme::Http};
    ASSERT_TRUE(server.start());
    constexpr qint64 kSize = 300 * 1024;
    // The download is held until the test has moved the clock on by 1.5 s.
    std::function<void()> sendFile;
    // The handler keeps the send callback instead of answering. No body bytes reach the controller
    // until the test calls sendFile.
    server.on(QStringLiteral("/big.bin"), [&](const FakeRequest &) {
        FakeReply reply;
        reply.contentType = "application/octet-stream";
        reply.body = QByteArray(kSize, 'v');
        reply.defer = [&](std::function<void()> send) { sendFile = std::move(send); };
        return reply;
    });
    QTemporaryDir folder;
    RateLimitChartController controller(RateLimitChartController::Parts{
        QUrl(server.origin() + FakeMetrics::kPath), QStringLiteral("127.0.0.1"), socks.port, folder.path()});

    const QString url = server.origin() + QStringLiteral("/big.bin");
    controller.setUrlText(url);
    Pending<void> started(controller._startSingleConnectionDownloadTest());
    // Seeing sendFile set proves the request crossed the proxy. On a timeout, the core's output is
    // printed.
    ASSERT_TRUE(waitUntil([&] { return static_cast<bool>(sendFile); })) << socks.core.readAll().toStdString();
    EXPECT_EQ(server.requestsTo(QStringLiteral("/big.bin")).front().headers.value("connection"), "close");
    // Moving 1.5 s on before sending puts all 307200 bytes (300 KB) in second 1. 300 KB over 1.5 s
    // gives rx 200 KB/s and a total of 300.0 KB, as the series and the log line expect.
    clock.advance(1500ms);
    sendFile();
    ASSERT_TRUE(waitUntil([&] { return started.done() && !controller.singleRunning(); }));
    EXPECT_EQ(controller.singleStatusText(), QStringLiteral("单连接下载完成"));
    EXPECT_EQ(controller.singleError(), QString());
    EXPECT_EQ(controller.singleBytesReceived(), kSize);
    EXPECT_EQ(controller.singleSeries(), (SpeedSeries{{1, 200, 0, static_cast<double>(kSize)}}));
    QStringList tail;
    for (const ProcessLogEntry &entry : controller.processLog())
        tail << entry.message;
    // The first two log entries are dropped, so only the sample line and the completion line are
    // compared.
    tail = tail.mid(2);
    EXPECT_EQ(tail, (QStringList{QStringLiteral("单连接采样 sec=1s rx=200 KB/s total=300.0 KB"),
                                 QStringLiteral("单连接下载完成")}));
    EXPECT_FALSE(controller.sampleTimerActive());

    // An answer outside 200 to 299 ends the start, naming the status and the address.
    const QString missing = server.origin() + QStringLiteral("/missing.bin");
    // No handler is registered for /missing.bin, and the server answers it with 404.
    controller.setUrlText(missing);
    // The start fails with an HttpException carrying the status and the address. The last log
    // entry is an error, and no sample is recorded.
    runSync(controller._startSingleConnectionDownloadTest());
    EXPECT_FALSE(controller.singleRunning());
    EXPECT_EQ(controller.singleStatusText(),
              QStringLiteral("单连接测试启动失败: HttpException: 单连接下载 HTTP 404, uri = ") + missing);
    EXPECT_EQ(controller.singleError(), QStringLiteral("HttpException: 单连接下载 HTTP 404, uri = ") + missing);
    EXPECT_EQ(controller.processLog().back().level, ProcessLogLevel::error);
    EXPECT_TRUE(controller.singleSeries().empty());
}
