// The health probe: its answers and failures, its lines, and the entries it
// records for a diagnosis.

#include "domain_test_support.h"

#include "network/service_health_probe.h"
#include "vrel_async/cancel_token.h"

#include <QRegularExpression>

namespace {

using vrel::async::CancelToken;
using Health = ServiceHealthProbe::Health;

// Probes are built on the fixture's primary and backup origins, and checks run against its fake
// servers, clock and captured log.
class HealthProbe : public DomainTest {
protected:
    // A probe on the fixture's built-in origins.
    ServiceHealthProbe probe() const { return ServiceHealthProbe(primary.origin(), backup.origin()); }
};

// Only status 200 counts as healthy; another status, a refused connection, a stall past the phase
// limit or an already cancelled token each give an unhealthy result with their own error code,
// message pattern and log line.
TEST_F(HealthProbe, HealthyOnlyOnStatus200)
{
    struct Case {
        const char *name;
        std::function<void()> arrange;
        std::function<void()> whileRunning;
        std::optional<CancelToken> token;
        bool healthy;
        std::optional<qint64> errorCode;
        std::optional<QString> errorMsg;
        QString line;
    };
    // Cancelled before any probe starts, so that case shows the probe ends with type=cancel and
    // logs the reason given here.
    CancelToken cancelled;
    cancelled.cancel(QStringLiteral("页面关闭"));
    const QString url = primary.origin() + QStringLiteral("/heath");
    const std::function<void()> nothing = [] {};
    const std::optional<CancelToken> noToken;
    const std::optional<qint64> noCode;
    // Answered lines are for a status that came back, failed lines for a failure: 204 is logged as
    // answered yet unhealthy, while 503 and a refusal use the failed form with type and code
    // appended.
    const QString answered = QStringLiteral("健康检查结果: URL=") + url + QStringLiteral(", code=");
    const QString failed = QStringLiteral("健康检查失败: URL=") + url;
    // The code is captured by value so each arrange step keeps its own status after the loop moves
    // on.
    auto status = [&](int code) { return [&, code] { primary.setHealthStatus(code); }; };
    const Case cases[] = {
        {"200", nothing, nothing, noToken, true, noCode, std::nullopt, answered + QStringLiteral("200")},
        {"204", status(204), nothing, noToken, false, 204, QStringLiteral("type=http;code=204"),
         answered + QStringLiteral("204")},
        {"503", status(503), nothing, noToken, false, 503, QStringLiteral("type=http;code=503"),
         failed + QStringLiteral(", type=badResponse, code=503")},
        {"a redirect", status(301), nothing, noToken, false, 301, QStringLiteral("type=http;code=301"), failed},
        {"refused", [&] { primary.stop(); }, nothing, noToken, false, 111, QStringLiteral("type=socket;code=111"),
         failed + QStringLiteral(", type=connectionError, code=111")},
        // Time runs out in the phase the request is in.
        {"silent past 1.5 s", [&] { primary.holdHealth(true); },
         [&] {
             // The clock must move only once the server holds the probe; advancing earlier would
             // leave no phase running to time out.
             ASSERT_TRUE(waitUntil([&] { return primary.healthProbes() == 1; }));
             // 1500 ms is the per-phase limit named in the start line, enough to end whichever
             // phase the request is in.
             clock.advance(1500ms);
         },
         noToken, false, noCode, QStringLiteral("type=(send|receive)Timeout"), failed},
        {"cancelled", nothing, nothing, cancelled, false, noCode, QStringLiteral("type=cancel"),
         QStringLiteral("健康检查已取消: URL=") + url + QStringLiteral(", reason=页面关闭")},
    };
    // Each case starts from a running primary that answers 200 at once, with counters and log
    // cleared, because earlier cases stop it, change its status or hold it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(primary.start());
        primary.setHealthStatus(200);
        primary.holdHealth(false);
        primary.clear();
        log.lines.clear();
        c.arrange();
        Pending probing(probe().probeHealth(primary.origin(), c.token));
        c.whileRunning();
        const Health health = waitFor(probing);
        EXPECT_EQ(health.healthy, c.healthy);
        EXPECT_EQ(health.errorCode, c.errorCode);
        // Presence is checked first; the anchors then make each pattern match the whole message,
        // not a part.
        ASSERT_EQ(health.errorMsg.has_value(), c.errorMsg.has_value());
        if (c.errorMsg) {
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + *c.errorMsg + QStringLiteral("$"))
                            .match(*health.errorMsg)
                            .hasMatch())
                << health.errorMsg->toStdString();
        }
        // Every case, the cancelled one included, first logs the start line with the primary's
        // label and the phase limit.
        EXPECT_TRUE(log.has(QStringLiteral("[ServiceDomain][主服务] 开始健康检查: URL=") + url +
                            QStringLiteral(", 连接/发送/接收各阶段超时=1500ms")));
        EXPECT_TRUE(log.anyContains(c.line)) << log.lines.join(QLatin1Char('\n')).toStdString();
    }
}

// isHealthy appends one entry per check to the array it is given and returns the same verdict; the
// log label follows the origin, with any origin other than the two built-in ones using the third
// label.
TEST_F(HealthProbe, RecordsEachCheckUnderItsOriginsLabel)
{
    struct Case {
        const char *name;
        FakeOrigin *origin;
        QString label;
        std::function<void()> arrange;
        std::function<void()> whileRunning;
        // Compared exactly after errorMsg is removed, since that field is matched as a pattern.
        Json entry;       // without errorMsg
        QString errorMsg; // a pattern; empty: none
    };
    const std::function<void()> nothing = [] {};
    const Case cases[] = {
        {"healthy primary",
         &primary,
         QStringLiteral("主服务"),
         nothing,
         nothing,
         Json{{"host", "127.0.0.1"}, {"healthy", true}, {"elapsedMs", 0}, {"httpStatus", 200}},
         {}},
        {"backup answering 503", &backup, QStringLiteral("备服务"), [&] { backup.setHealthStatus(503); }, nothing,
         Json{{"host", "127.0.0.1"}, {"healthy", false}, {"elapsedMs", 0}, {"errorCode", 503}},
         QStringLiteral("type=http;code=503")},
        {"any other origin, silent past 1.5 s", &emergency, QStringLiteral("应急服务"),
         [&] { emergency.holdHealth(true); },
         [&] {
             ASSERT_TRUE(waitUntil([&] { return emergency.healthProbes() == 1; }));
             // The recorded elapsedMs of 1500 comes from this advance; the other rows record 0
             // because their clock never moves.
             clock.advance(ServiceHealthProbe::kPhaseLimit);
         },
         Json{{"host", "127.0.0.1"}, {"healthy", false}, {"elapsedMs", 1500}},
         QStringLiteral("type=(send|receive)Timeout")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log.lines.clear();
        c.arrange();
        // A fresh array per case, so exactly one entry is expected each time.
        auto checks = std::make_shared<Json>(Json::array());
        Pending checking(probe().isHealthy(c.origin->origin(), checks));
        c.whileRunning();
        EXPECT_EQ(waitFor(checking), c.entry["healthy"].get<bool>());
        ASSERT_EQ(checks->size(), 1u);
        Json entry = (*checks)[0];
        // A missing errorMsg reads as empty, which matches the empty pattern of the healthy row.
        const QString errorMsg = QString::fromStdString(entry.value("errorMsg", std::string()));
        entry.erase("errorMsg");
        EXPECT_EQ(entry, c.entry);
        const QRegularExpression expected(QStringLiteral("^") + c.errorMsg + QStringLiteral("$"));
        EXPECT_TRUE(expected.match(errorMsg).hasMatch()) << errorMsg.toStdString();
        EXPECT_TRUE(log.hasStartingWith(QStringLiteral("[ServiceDomain][") + c.label +
                                        QStringLiteral("] 开始健康检查: URL=") + c.origin->origin()))
            << log.lines.join(QLatin1Char('\n')).toStdString();
    }
}

// recordedHost keeps only the host of an origin: the port is dropped, IPv6 brackets removed, and
// an empty string, text that is not a URL or a URL without a host gives JSON null.
TEST(HealthProbeRecords, TheHostOfAnOrigin)
{
    struct Case {
        const char *origin;
        ServiceHealthProbe::Json host;
    };
    const Case cases[] = {
        {"https://api.example:8443", "api.example"},
        {"https://127.0.0.1:1", "127.0.0.1"},
        {"https://[::1]:8443", "::1"},
        {"", nullptr},
        {"no origin", nullptr},
        {"https://", nullptr},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ServiceHealthProbe::recordedHost(QString::fromLatin1(c.origin)), c.host) << c.origin;
}

} // namespace
