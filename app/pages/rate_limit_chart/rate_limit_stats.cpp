/*
 * Pure helpers for the rate chart: they parse the metrics endpoint's JSON into a traffic counter,
 * keep the per-second series and the bounded process log, derive statistics over a series, and
 * turn them into the conclusion, its color, formatted numbers and the log export. Nothing here
 * holds state; the controller owns every series and log and passes it in. Parse failures throw
 * RateQueryError.
 */
#include "pages/rate_limit_chart/rate_limit_stats.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace rate_limit {

namespace {

// A sample exactly at kLowSpeed is not low, so it counts as effective.
bool isLow(const SpeedSample &sample)
{
    return sample.rx < kLowSpeed;
}

// Absent or JSON null reports not present and yields an empty object; any other non-object value
// throws rather than counting as missing.
QJsonObject memberObject(const QJsonObject &parent, const QString &key, bool *present)
{
    const QJsonValue value = parent.value(key);
    *present = !value.isUndefined() && !value.isNull();
    if (!*present)
        return {};
    if (!value.isObject())
        throw RateQueryError(QStringLiteral("TypeError: \"") + key + QStringLiteral("\" is not a JSON object"));
    return value.toObject();
}

// Missing or null counters read as 0; a string or other non-number throws.
double counterValue(const QJsonObject &proxy, const QString &key)
{
    const QJsonValue value = proxy.value(key);
    if (value.isUndefined() || value.isNull())
        return 0;
    if (!value.isDouble())
        throw RateQueryError(QStringLiteral("TypeError: \"") + key + QStringLiteral("\" is not a number"));
    return value.toDouble();
}

} // namespace

QString levelName(ProcessLogLevel level)
{
    switch (level) {
    case ProcessLogLevel::info:
        return QStringLiteral("INFO");
    case ProcessLogLevel::sample:
        return QStringLiteral("SAMPLE");
    case ProcessLogLevel::error:
        return QStringLiteral("ERROR");
    }
    return {};
}

QColor levelColor(ProcessLogLevel level)
{
    switch (level) {
    case ProcessLogLevel::info:
        return QColor(0x47, 0x55, 0x69);
    case ProcessLogLevel::sample:
        return QColor(0x0E, 0x74, 0x90);
    case ProcessLogLevel::error:
        return QColor(0xDC, 0x26, 0x26);
    }
    return {};
}

// A sample for the same second as the last one replaces it, e.g. two samples for second 7 leave
// only the later one; any other second is appended.
void upsertSampleTo(SpeedSeries &series, const SpeedSample &sample)
{
    if (!series.empty() && series.back().second == sample.second)
        series.back() = sample;
    else
        series.push_back(sample);
}

// Drops the oldest entries from the front so at most kMaxLogEntries remain.
void appendProcessLog(std::vector<ProcessLogEntry> &log, ProcessLogEntry entry)
{
    log.push_back(std::move(entry));
    if (log.size() > static_cast<size_t>(kMaxLogEntries))
        log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(log.size() - kMaxLogEntries));
}

// The first sample seeds the peak, so the result is always a value from the series; an empty
// series yields 0.
double peakRxFor(const SpeedSeries &series)
{
    double peak = 0;
    bool first = true;
    for (const SpeedSample &sample : series) {
        if (first || sample.rx > peak)
            peak = sample.rx;
        first = false;
    }
    return peak;
}

// Nearest rank on a sorted copy: the index is last * p, rounded and clamped, e.g. 5 samples with p
// = 0.9 give 3.6, rounded to 4, which is the largest rate.
double percentileRxFor(const SpeedSeries &series, double p)
{
    if (series.empty())
        return 0;
    std::vector<double> rates;
    rates.reserve(series.size());
    for (const SpeedSample &sample : series)
        rates.push_back(sample.rx);
    std::sort(rates.begin(), rates.end());
    const auto last = static_cast<qint64>(rates.size()) - 1;
    const auto index = std::clamp(static_cast<qint64>(std::round(static_cast<double>(last) * p)), qint64(0), last);
    return rates[static_cast<size_t>(index)];
}

int countRxOver(const SpeedSeries &series, double threshold)
{
    return static_cast<int>(
        std::count_if(series.begin(), series.end(), [threshold](const SpeedSample &s) { return s.rx >= threshold; }));
}

// Share of samples at or above kLowSpeed, from 0 to 1; an empty series gives 0.
double effectiveSampleRatio(const SpeedSeries &series)
{
    if (series.empty())
        return 0;
    return static_cast<double>(countRxOver(series, kLowSpeed)) / static_cast<double>(series.size());
}

// Longest run of consecutive low samples; any sample at or above kLowSpeed resets the run.
int longestLowSpeedSeconds(const SpeedSeries &series)
{
    int longest = 0;
    int run = 0;
    for (const SpeedSample &sample : series) {
        run = isLow(sample) ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// The first matching branch wins: mostly low samples with a low peak, then a high 90th percentile
// with few samples over the default threshold, then a high peak. For example, a 90th percentile of
// 2200 with two samples over takes the second branch even if the peak exceeds 3072.
QString buildConclusion(const SpeedSeries &series)
{
    if (series.empty())
        return QStringLiteral("当前还没有有效采样，暂时无法判断限速是否生效。");
    const double peak = peakRxFor(series);
    if (effectiveSampleRatio(series) < 0.25 && peak < 768)
        return QStringLiteral("本次测试大部分时间都处于低吞吐区间，当前更适合判断链路是否稳定，暂不足以验证总下行是否"
                              "真正贴近 2560 KB/s 全局阈值。");
    if (percentileRxFor(series, 0.9) >= 2176 && countRxOver(series) <= 2)
        return QStringLiteral("本次测试的高位总吞吐已经接近全局阈值，且超过 2560 KB/s "
                              "的次数不多，说明总量限速基本处于可观测生效状态。");
    if (peak > 3072)
        return QStringLiteral("本次测试出现了明显总量尖峰，说明流量存在瞬时放大；需要继续结合全量图判断是短时突刺，还是"
                              "总量限速没有稳定收敛。");
    return QStringLiteral("本次测试已经采到一定流量，但整体仍以中低速为主，当前更适合先观察总吞吐波动，还不能仅凭这轮"
                          "结果判断全局限速是否稳定贴边。");
}

// Coarser than buildConclusion: a low effective ratio alone picks the second color regardless of
// peak, and fewer than three samples over the threshold picks the third.
QColor conclusionColor(const SpeedSeries &series)
{
    if (series.empty())
        return QColor(0x64, 0x74, 0x8B);
    if (effectiveSampleRatio(series) < 0.25)
        return QColor(0xD9, 0x77, 0x06);
    if (countRxOver(series) < 3)
        return QColor(0x0F, 0x76, 0x6E);
    return QColor(0xDC, 0x26, 0x26);
}

// Rounds half away from zero, e.g. 1.25 at 1 decimal gives 12.5, rounded to 13, so 1.3; -0.004 at
// 2 decimals rounds to -0 and is reset so it prints 0.00.
QString fixed(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    double rounded = std::round(value * scale) / scale;
    if (rounded == 0)
        rounded = 0; // no "-0"
    return QString::number(rounded, 'f', decimals);
}

QString latestRxText(const SpeedSeries &series)
{
    return (series.empty() ? QStringLiteral("0") : fixed(series.back().rx)) + QStringLiteral(" KB/s");
}

QString latestTxText(const SpeedSeries &series)
{
    return (series.empty() ? QStringLiteral("0") : fixed(series.back().tx)) + QStringLiteral(" KB/s");
}

// Uses binary units, e.g. 1536 bytes gives 1.5 KB; values from 1024 squared up to 1024 cubed print
// as MB.
QString formatBytes(double bytes)
{
    if (bytes < 1024)
        return fixed(bytes) + QStringLiteral(" B");
    if (bytes < 1048576)
        return fixed(bytes / 1024, 1) + QStringLiteral(" KB");
    if (bytes >= 1073741824)
        return fixed(bytes / 1024 / 1024 / 1024, 1) + QStringLiteral(" GB");
    return fixed(bytes / 1024 / 1024, 1) + QStringLiteral(" MB");
}

QString formatTime(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}

QString isoTime(const QDateTime &time)
{
    // Milliseconds are the finest the clock gives, so no microseconds follow.
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// Needs a top-level object with stats and stats.outbound.proxy objects; a missing outbound or
// proxy gives the same error, and absent counters read as 0.
XrayTrafficCounter parseXrayCounter(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw RateQueryError(QStringLiteral("FormatException: ") + error.errorString());
    if (!document.isObject())
        throw RateQueryError(QStringLiteral("TypeError: the answer is not a JSON object"));
    bool present = false;
    const QJsonObject stats = memberObject(document.object(), QStringLiteral("stats"), &present);
    if (!present)
        throw RateQueryError(QStringLiteral("Exception: 返回结果里没有 stats 节点"));
    const QJsonObject outbound = memberObject(stats, QStringLiteral("outbound"), &present);
    QJsonObject proxy;
    if (present)
        proxy = memberObject(outbound, QStringLiteral("proxy"), &present);
    if (!present)
        throw RateQueryError(QStringLiteral("Exception: 返回结果里没有 outbound.proxy 统计"));
    return XrayTrafficCounter{counterValue(proxy, QStringLiteral("uplink")),
                              counterValue(proxy, QStringLiteral("downlink"))};
}

QString logLine(const ProcessLogEntry &entry)
{
    return QStringLiteral("[") + isoTime(entry.time) + QStringLiteral("] ") + levelName(entry.level) +
           QStringLiteral(" ") + entry.message;
}

// The header fields, a blank line and the caption come before the log lines; every line, the last
// included, ends with a newline.
QString buildRateLimitProcessLogExport(const QString &conclusion, const std::optional<QDateTime> &endTime,
                                       bool singleConnectionMode, const QString &latestRx, const QString &latestTx,
                                       const QStringList &logLines, int totalSamples,
                                       const std::optional<QDateTime> &startTime, const QString &statsUrl)
{
    QStringList lines{
        QStringLiteral("Xray 限速检测日志"),
        QStringLiteral("模式: ") + (singleConnectionMode ? QStringLiteral("单连接模式") : QStringLiteral("总量模式")),
        QStringLiteral("stats: ") + statsUrl,
        QStringLiteral("开始时间: ") + (startTime ? isoTime(*startTime) : QStringLiteral("-")),
        QStringLiteral("结束时间: ") + (endTime ? isoTime(*endTime) : QStringLiteral("-")),
        QStringLiteral("全局下行参考: ") + fixed(kGlobalReference) + QStringLiteral(" KB/s"),
        QStringLiteral("采样点数: ") + QString::number(totalSamples),
        QStringLiteral("最近下行: ") + latestRx,
        QStringLiteral("最近上行: ") + latestTx,
        QStringLiteral("结论: ") + conclusion,
        QString(),
        QStringLiteral("过程明细:"),
    };
    lines.append(logLines);
    QString text;
    for (const QString &line : lines)
        text += line + QLatin1Char('\n');
    return text;
}

// The top is 1.5 times the value at index floor(last * 0.9), at least twice the reference and at
// least 200, rounded up. For example, 11 values pick index 9, and a value of 100 with reference 40
// gives max(80, 150) = 150, which is then raised to 200. Any NaN yields NaN.
double computeRobustChartMaxY(std::vector<double> values, double reference)
{
    const double floor = 2 * reference;
    if (values.empty())
        return std::max(floor, 200.0);
    for (double value : values) {
        if (std::isnan(value))
            return std::nan("");
    }
    std::sort(values.begin(), values.end());
    const auto last = static_cast<qint64>(values.size()) - 1;
    const auto index = std::clamp(static_cast<qint64>(std::floor(static_cast<double>(last) * 0.9)), qint64(0), last);
    const double robust = 1.5 * values[static_cast<size_t>(index)];
    const double top = std::ceil(std::max(floor, robust));
    return top < 200 ? 200 : top;
}

} // namespace rate_limit
