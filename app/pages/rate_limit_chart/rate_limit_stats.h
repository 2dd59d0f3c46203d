#pragma once

// The numbers of the rate chart: one reading of the proxy core's outbound
// counters, the samples of a throughput series, the process log, and what is
// derived from them (statistics, the verdict and its colour, the texts of the
// cards, the log's export text, the top of a chart's scale). Pure values and
// functions; the screen's state (RateLimitChartController) holds the series.

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <vector>

// One reading of the core's cumulative byte counters of the outbound "proxy".
struct XrayTrafficCounter {
    double uplink = 0;
    double downlink = 0;
};

// One point of a series; a series holds at most one per whole second.
struct SpeedSample {
    // Whole seconds from the start of its test, never negative.
    qint64 second = 0;
    // Downlink and uplink rates in KB/s (1 KB = 1024 bytes).
    double rx = 0;
    double tx = 0;
    // Bytes received so far.
    double total = 0;

    bool operator==(const SpeedSample &) const = default;
};

using SpeedSeries = std::vector<SpeedSample>;

enum class ProcessLogLevel { info, sample, error };

struct ProcessLogEntry {
    QDateTime time;
    ProcessLogLevel level = ProcessLogLevel::info;
    QString message;
};

// A failed metrics query; what() is the text the log and the status show.
class RateQueryError : public std::runtime_error {
public:
    explicit RateQueryError(const QString &text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

namespace rate_limit {

// The global downlink limit, the per-connection one, and the rate below
// which a sample counts as low (KB/s).
inline constexpr double kGlobalReference = 2560;
inline constexpr double kSingleReference = 512;
inline constexpr double kLowSpeed = 50;
// The top of the single-connection chart's scale (KB/s).
inline constexpr double kSingleChartMax = 700;
inline constexpr int kMaxLogEntries = 300;

// "INFO", "SAMPLE", "ERROR".
QString levelName(ProcessLogLevel level);
// The colour of a level's pill in the log card.
QColor levelColor(ProcessLogLevel level);

// A sample of the same second as the series' last one replaces it; any other
// is appended.
void upsertSampleTo(SpeedSeries &series, const SpeedSample &sample);
// Appends and drops the oldest entries beyond kMaxLogEntries.
void appendProcessLog(std::vector<ProcessLogEntry> &log, ProcessLogEntry entry);

// 0 for an empty series.
double peakRxFor(const SpeedSeries &series);
// The rx at index round((n - 1) × p) of the sorted rates, halves away from
// zero; 0 for an empty series.
double percentileRxFor(const SpeedSeries &series, double p);
// Samples with rx at or above `threshold`.
int countRxOver(const SpeedSeries &series, double threshold = kGlobalReference);
// The share of samples at or above the low-speed rate; 0 for an empty series.
double effectiveSampleRatio(const SpeedSeries &series);
// The longest run of consecutive samples below the low-speed rate.
int longestLowSpeedSeconds(const SpeedSeries &series);

// The verdict on the total series and its colour. The colour follows its own
// table (it looks neither at the peak nor at P90), so the two can disagree.
QString buildConclusion(const SpeedSeries &series);
QColor conclusionColor(const SpeedSeries &series);

// A number in fixed point, halves rounded away from zero.
QString fixed(double value, int decimals = 0);
// The last sample's rate with no decimals and " KB/s"; "0 KB/s" when empty.
QString latestRxText(const SpeedSeries &series);
QString latestTxText(const SpeedSeries &series);
// 1023 B, 1.0 KB, 1.0 MB, 1.0 GB.
QString formatBytes(double bytes);
// HH:mm:ss of the local time.
QString formatTime(const QDateTime &time);
// The local date-time without a zone: yyyy-MM-ddTHH:mm:ss.zzz.
QString isoTime(const QDateTime &time);

// Reads the metrics endpoint's answer. Throws RateQueryError with
// "Exception: 返回结果里没有 stats 节点" or "Exception: 返回结果里没有
// outbound.proxy 统计" when those are absent, and with the reader's own
// description for a body that is not a JSON object or a member of another
// type. An absent or null counter reads 0.
XrayTrafficCounter parseXrayCounter(const QByteArray &body);

// The export text of the process log, one line each, every line ended by
// "\n". `statsUrl` is the metrics address the test reads.
QString buildRateLimitProcessLogExport(const QString &conclusion, const std::optional<QDateTime> &endTime,
                                       bool singleConnectionMode, const QString &latestRx, const QString &latestTx,
                                       const QStringList &logLines, int totalSamples,
                                       const std::optional<QDateTime> &startTime, const QString &statsUrl);
// "[" ISO time "] " LEVEL " " message.
QString logLine(const ProcessLogEntry &entry);

// The top of a chart's scale: at least twice the reference and 200, else
// 1.5 × the value at the 90 % index of the sorted values, rounded up. A value
// that is not a number gives one that is not.
double computeRobustChartMaxY(std::vector<double> values, double reference);

} // namespace rate_limit
