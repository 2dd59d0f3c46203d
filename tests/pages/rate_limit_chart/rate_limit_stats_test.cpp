// The rate chart's numbers: statistics, the verdict and its colour, the
// texts, the samples' and the log's rules, the metrics answer and the export.

#include "pages/rate_limit_chart/rate_limit_stats.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace rate_limit;

SpeedSeries rates(std::initializer_list<double> rx)
{
    SpeedSeries series;
    qint64 second = 1;
    for (double value : rx)
        series.push_back(SpeedSample{second++, value, value / 10, 0});
    return series;
}

// Builds n samples for seconds 1 to n, all with the same rx and a tx of 0.
SpeedSeries repeated(int n, double rx)
{
    SpeedSeries series;
    for (int i = 0; i < n; ++i)
        series.push_back(SpeedSample{i + 1, rx, 0, 0});
    return series;
}

// The empty-series verdict is compared whole. The other verdicts are compared only by these
// openings, because the rest of their text varies.
const QString kRow1 = QStringLiteral("当前还没有有效采样，暂时无法判断限速是否生效。");
const QString kRow2Start = QStringLiteral("本次测试大部分时间都处于低吞吐区间");
const QString kRow3Start = QStringLiteral("本次测试的高位总吞吐已经接近全局阈值");
const QString kRow4Start = QStringLiteral("本次测试出现了明显总量尖峰");
const QString kRow5Start = QStringLiteral("本次测试已经采到一定流量");

} // namespace

// Every statistic is 0 for an empty series, and the verdict is the no-samples row in slate grey.
TEST(RateLimitStats, AnEmptySeries)
{
    const SpeedSeries empty;
    EXPECT_EQ(peakRxFor(empty), 0);
    EXPECT_EQ(percentileRxFor(empty, 0.5), 0);
    EXPECT_EQ(percentileRxFor(empty, 0.9), 0);
    EXPECT_EQ(countRxOver(empty), 0);
    EXPECT_EQ(effectiveSampleRatio(empty), 0);
    EXPECT_EQ(longestLowSpeedSeconds(empty), 0);
    EXPECT_EQ(buildConclusion(empty), kRow1);
    EXPECT_EQ(conclusionColor(empty), QColor(0x64, 0x74, 0x8B));
    EXPECT_EQ(latestRxText(empty), QStringLiteral("0 KB/s"));
    EXPECT_EQ(latestTxText(empty), QStringLiteral("0 KB/s"));
}

TEST(RateLimitStats, PercentileIndices)
{
    struct Case {
        SpeedSeries series;
        double p;
        double expected;
    };
    // Values unsorted on purpose: the percentile sorts a copy.
    const Case cases[] = {
        {rates({900, 100}), 0.5, 900},                    // round(0.5) = 1
        {rates({10, 9, 8, 7, 6, 5, 4, 3, 2, 1}), 0.5, 6}, // round(4.5) = 5
        {rates({40, 10, 30, 20}), 0.9, 40},               // round(2.7) = 3
        {rates({40, 10, 30, 20}), 0.5, 30},               // round(1.5) = 2
        {rates({7}), 0.9, 7},                             // one sample
        {rates({1, 2, 3}), 1.5, 3},                       // clamped to n - 1
        {rates({1, 2, 3}), -1, 1},                        // clamped to 0
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "n=" << c.series.size() << " p=" << c.p);
        EXPECT_EQ(percentileRxFor(c.series, c.p), c.expected);
    }
}

TEST(RateLimitStats, CountsSharesAndRuns)
{
    // countRxOver defaults to a threshold of 2560 and includes the threshold itself. Four of the
    // nine values reach 50, which gives the effective share of 4/9. The longest low run is the
    // three zeros, since 10 and 49.9 form a run of only two.
    const SpeedSeries series = rates({2560, 10, 49.9, 50, 3000, 0, 0, 0, 2559.9});
    EXPECT_EQ(peakRxFor(series), 3000);
    EXPECT_EQ(countRxOver(series), 2);     // 2560 counts, 2559.9 does not
    EXPECT_EQ(countRxOver(series, 50), 4); // 50 counts as effective
    EXPECT_DOUBLE_EQ(effectiveSampleRatio(series), 4.0 / 9.0);
    EXPECT_EQ(longestLowSpeedSeconds(series), 3);
    // The latest texts read only the last sample and round to whole numbers: rx 2559.9 shows as
    // 2560 and tx 255.99 as 256.
    EXPECT_EQ(latestRxText(series), QStringLiteral("2560 KB/s")); // 2559.9 rounds up
    EXPECT_EQ(latestTxText(series), QStringLiteral("256 KB/s"));
}

// Each case checks the opening of the verdict and the colour separately, because the two are
// chosen by different rules over the same series.
TEST(RateLimitStats, VerdictRowsAndColours)
{
    struct Case {
        const char *name;
        SpeedSeries series;
        QString verdictStart;
        QColor color;
    };
    const QColor amber(0xD9, 0x77, 0x06), teal(0x0F, 0x76, 0x6E), red(0xDC, 0x26, 0x26);
    SpeedSeries mostlyLowWithPeak = repeated(9, 10);
    // Nine samples of 10 and one of 800 at second 10, so only one sample in ten is effective.
    mostlyLowWithPeak.push_back(SpeedSample{10, 800, 0, 0});
    SpeedSeries lowWithSpike = repeated(9, 10);
    lowWithSpike.push_back(SpeedSample{10, 4000, 0, 0});
    SpeedSeries overMany = repeated(10, 2600);
    SpeedSeries spikesOverThree = repeated(7, 1000);
    // Seven samples of 1000 followed by three of 3500 at seconds 8, 9 and 10.
    for (int i = 0; i < 3; ++i)
        spikesOverThree.push_back(SpeedSample{8 + i, 3500, 0, 0});
    const Case cases[] = {
        {"ten of 100: share 1, P90 100, peak 100", repeated(10, 100), kRow5Start, teal},
        {"ten of 2300: P90 at the limit", repeated(10, 2300), kRow3Start, teal},
        {"low throughout", repeated(10, 10), kRow2Start, amber},
        // The peak of 800 is not below 768: row 2 is skipped, the colour stays amber.
        {"mostly low, peak 800", mostlyLowWithPeak, kRow5Start, amber},
        // Row 4 from the peak while the colour looks only at the share.
        {"mostly low, one spike", lowWithSpike, kRow4Start, amber},
        // Ten over 2560: P90 is high but too many are over; no peak above 3072.
        {"ten of 2600", overMany, kRow5Start, red},
        {"three spikes of 3500", spikesOverThree, kRow4Start, red},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(buildConclusion(c.series).startsWith(c.verdictStart)) << buildConclusion(c.series).toStdString();
        EXPECT_EQ(conclusionColor(c.series), c.color);
    }
}

TEST(RateLimitStats, Texts)
{
    struct Bytes {
        double bytes;
        const char *text;
    };
    // Values below 1024 show as whole bytes. From 1024 up, the text has one decimal in KB, MB or
    // GB. The unit changes only at exact powers of 1024, so 1048575 shows as 1024.0 KB, not 1.0
    // MB.
    for (const Bytes &b : std::initializer_list<Bytes>{{0, "0 B"},
                                                       {1023, "1023 B"},
                                                       {1024, "1.0 KB"},
                                                       {1048575, "1024.0 KB"},
                                                       {1048576, "1.0 MB"},
                                                       {1073741823, "1024.0 MB"},
                                                       {1073741824, "1.0 GB"},
                                                       {1.5 * 1073741824, "1.5 GB"}}) {
        SCOPED_TRACE(b.text);
        EXPECT_EQ(formatBytes(b.bytes), QString::fromUtf8(b.text));
    }
    // fixed defaults to no decimals and rounds halves up, so 2.5 gives 3. Negative values that
    // round to zero show as 0, not -0.
    EXPECT_EQ(fixed(2.5), QStringLiteral("3"));
    EXPECT_EQ(fixed(0.04, 1), QStringLiteral("0.0"));
    EXPECT_EQ(fixed(-0.2), QStringLiteral("0"));

    // formatTime drops the milliseconds. isoTime keeps them as three digits, so 89 ms appears as
    // .089.
    const QDateTime time(QDate(2026, 3, 4), QTime(5, 6, 7, 89), Qt::LocalTime);
    EXPECT_EQ(formatTime(time), QStringLiteral("05:06:07"));
    EXPECT_EQ(isoTime(time), QStringLiteral("2026-03-04T05:06:07.089"));
    EXPECT_EQ(levelName(ProcessLogLevel::info), QStringLiteral("INFO"));
    EXPECT_EQ(levelName(ProcessLogLevel::sample), QStringLiteral("SAMPLE"));
    EXPECT_EQ(levelName(ProcessLogLevel::error), QStringLiteral("ERROR"));
}

// A sample for a second already present replaces it, and a new second is appended. Second 1 ends
// with rx 3, not 2.
TEST(RateLimitStats, UpsertKeepsOneSamplePerSecond)
{
    SpeedSeries series;
    upsertSampleTo(series, SpeedSample{0, 1, 0, 0});
    upsertSampleTo(series, SpeedSample{1, 2, 0, 0});
    upsertSampleTo(series, SpeedSample{1, 3, 0, 0});
    upsertSampleTo(series, SpeedSample{2, 4, 0, 0});
    EXPECT_EQ(series, (SpeedSeries{{0, 1, 0, 0}, {1, 3, 0, 0}, {2, 4, 0, 0}}));
}

// The 301st append drops the oldest entry, so the log runs from 2 to 301.
TEST(RateLimitStats, TheLogKeepsTheNewest300)
{
    std::vector<ProcessLogEntry> log;
    for (int i = 1; i <= 301; ++i)
        appendProcessLog(log, ProcessLogEntry{QDateTime(), ProcessLogLevel::info, QString::number(i)});
    ASSERT_EQ(log.size(), 300u);
    EXPECT_EQ(log.front().message, QStringLiteral("2"));
    EXPECT_EQ(log.back().message, QStringLiteral("301"));
}

// A missing uplink and a null downlink both read as 0. Missing nodes raise Exception texts, and
// values of the wrong JSON type raise TypeError naming the key.
TEST(RateLimitStats, MetricsAnswers)
{
    struct Case {
        const char *body;
        double uplink;
        double downlink;
        const char *error; // empty: reads
    };
    const Case cases[] = {
        {R"({"stats":{"outbound":{"proxy":{"uplink":12,"downlink":3456}}}})", 12, 3456, ""},
        {R"({"stats":{"outbound":{"proxy":{"downlink":5}}}})", 0, 5, ""},
        {R"({"stats":{"outbound":{"proxy":{"uplink":7,"downlink":null}}}})", 7, 0, ""},
        {R"({"memstats":{}})", 0, 0, "Exception: 返回结果里没有 stats 节点"},
        {R"({"stats":{}})", 0, 0, "Exception: 返回结果里没有 outbound.proxy 统计"},
        {R"({"stats":{"outbound":{"direct":{}}}})", 0, 0, "Exception: 返回结果里没有 outbound.proxy 统计"},
        {R"({"stats":[]})", 0, 0, "TypeError: \"stats\" is not a JSON object"},
        {R"({"stats":{"outbound":{"proxy":{"uplink":"12"}}}})", 0, 0, "TypeError: \"uplink\" is not a number"},
        {R"([1,2])", 0, 0, "TypeError: the answer is not a JSON object"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        try {
            const XrayTrafficCounter counter = parseXrayCounter(QByteArray(c.body));
            // Reaching this line when the case expects an error fails it and shows the expected
            // text.
            EXPECT_STREQ(c.error, "");
            EXPECT_EQ(counter.uplink, c.uplink);
            EXPECT_EQ(counter.downlink, c.downlink);
        } catch (const RateQueryError &error) {
            EXPECT_EQ(error.text(), QString::fromUtf8(c.error));
        }
    }
    // A body that is not JSON names the reader's own reason.
    try {
        // Only the FormatException prefix is checked, because the rest of the text comes from the
        // JSON reader.
        parseXrayCounter("not json");
        FAIL() << "read a body that is not JSON";
    } catch (const RateQueryError &error) {
        EXPECT_TRUE(error.text().startsWith(QStringLiteral("FormatException: "))) << error.text().toStdString();
    }
}

TEST(RateLimitStats, ExportText)
{
    const QDateTime start(QDate(2026, 1, 2), QTime(3, 4, 5, 6), Qt::LocalTime);
    const QDateTime end = start.addSecs(61);
    // Arguments in order: verdict, end, single-connection flag, latest rx text, latest tx text,
    // log lines, sample count, start, stats address. The false flag selects the total mode line.
    // The 2560 KB/s reference line does not come from any argument.
    const QString text = buildRateLimitProcessLogExport(
        QStringLiteral("结论文本"), end, false, QStringLiteral("12 KB/s"), QStringLiteral("3 KB/s"),
        {QStringLiteral("[2026-01-02T03:04:05.006] INFO 开始"), QStringLiteral("[x] SAMPLE y")}, 7, start,
        QStringLiteral("http://127.0.0.1:49227/debug/vars"));
    EXPECT_EQ(text, QStringLiteral("Xray 限速检测日志\n"
                                   "模式: 总量模式\n"
                                   "stats: http://127.0.0.1:49227/debug/vars\n"
                                   "开始时间: 2026-01-02T03:04:05.006\n"
                                   "结束时间: 2026-01-02T03:05:06.006\n"
                                   "全局下行参考: 2560 KB/s\n"
                                   "采样点数: 7\n"
                                   "最近下行: 12 KB/s\n"
                                   "最近上行: 3 KB/s\n"
                                   "结论: 结论文本\n"
                                   "\n"
                                   "过程明细:\n"
                                   "[2026-01-02T03:04:05.006] INFO 开始\n"
                                   "[x] SAMPLE y\n"));

    // Without a test: "-" for both times; the single-connection mode named.
    const QString bare =
        buildRateLimitProcessLogExport(QStringLiteral("v"), std::nullopt, true, QStringLiteral("0 KB/s"),
                                       QStringLiteral("0 KB/s"), {}, 0, std::nullopt, QStringLiteral("u"));
    EXPECT_TRUE(bare.contains(QStringLiteral("\n模式: 单连接模式\n")));
    EXPECT_TRUE(bare.contains(QStringLiteral("\n开始时间: -\n结束时间: -\n")));
    EXPECT_TRUE(bare.endsWith(QStringLiteral("过程明细:\n")));

    // A log line is the bracketed ISO time, the level name and the message, separated by single
    // spaces.
    EXPECT_EQ(logLine(ProcessLogEntry{start, ProcessLogLevel::error, QStringLiteral("轮询失败 error=x")}),
              QStringLiteral("[2026-01-02T03:04:05.006] ERROR 轮询失败 error=x"));
}

// The maximum is 1.5 times the middle sorted value, but never below twice the reference or below
// 200, and it is rounded up. For 3000, 3500, 4000: index 1 is 3500, which gives 5250 (above 5120).
// For the fourth case: index 2 of four is 3413.5, and 5120.25 rounds up to 5121.
TEST(RateLimitStats, RobustChartMaximum)
{
    struct Case {
        const char *name;
        std::vector<double> values;
        double reference;
        double expected;
    };
    const Case cases[] = {
        {"empty, 2560", {}, 2560, 5120},
        {"empty, 50", {}, 50, 200},
        {"ten of 100, 50: 150 raised to 200", std::vector<double>(10, 100), 50, 200},
        {"3000 3500 4000: index 1", {4000, 3000, 3500}, 2560, 5250},
        {"rounded up", {2560, 3413.5, 3413.5, 3413.5}, 2560, 5121},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(computeRobustChartMaxY(c.values, c.reference), c.expected);
    }
    // A NaN among the values makes the result NaN.
    EXPECT_TRUE(std::isnan(computeRobustChartMaxY({1, std::nan(""), 3}, 50)));
}
