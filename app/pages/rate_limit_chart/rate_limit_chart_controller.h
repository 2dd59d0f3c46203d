#pragma once

// RateLimitChartController ("/rateLimitChart"): the state of the developer
// rate chart, which checks whether the service's rate limits act on the
// traffic of a running boost. It holds two tests, their series, the process
// log and the download address the user typed.
//
// The total test reads the proxy core's cumulative outbound counters from its
// local metrics endpoint (the setting "rateChart.metricsAddress") once a
// second and turns each difference into one downlink and uplink sample per
// whole second. Each tick starts a poll without waiting for the one before,
// so the polls of a slow endpoint overlap (the query's only limit is 2 s to
// connect); a poll applies its outcome when it completes, against the last
// counter and poll time there are then, also when the test was stopped,
// reset or started again meanwhile (whether to poll is decided when a poll
// begins). The timer of a start whose first poll outlived it (a stop, reset
// or new start meanwhile) is not started.
//
// The single-connection test downloads one address through the core's SOCKS5
// inbound (the setting "rateChart.socksAddress") and samples the bytes of
// the body once a second.
//
// In the desktop client the screen keeps both start buttons disabled, so the
// page shows its texts, waiting states and placeholders; the operations are
// here for the tests and for a build that enables them.
//
// The log's export writes "xray_rate_limit_<start in ms>.txt" in the export
// folder (the system's temporary folder), replacing a file of that name, and
// hands it to the share service with the subject "Xray 限速检测日志 - " and
// the file's name (the path goes to the clipboard without one).
//
// onClose (the route was left) stops the timers and the download; nothing
// redraws afterwards. Every shown value announces itself through changed().
// Main thread only.

#include "core/dependency_registry.h"
#include "pages/rate_limit_chart/rate_limit_stats.h"
#include "vrel_async/clock.h"

#include <QColor>
#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class QNetworkReply;
class ShareService;
namespace vrel::async {
class OwnedNetworkManager;
class ReplyWatch;
template<typename T>
class Completion;
} // namespace vrel::async

class RateLimitChartController : public QObject, public RegistryLifecycle {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the rate chart route")
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString lastError READ lastError NOTIFY changed)
    Q_PROPERTY(bool recording READ recording NOTIFY changed)
    Q_PROPERTY(bool canReset READ canReset NOTIFY changed)
    Q_PROPERTY(QString singleStatusText READ singleStatusText NOTIFY changed)
    Q_PROPERTY(QString singleError READ singleError NOTIFY changed)
    Q_PROPERTY(bool singleRunning READ singleRunning NOTIFY changed)
    Q_PROPERTY(bool showSingleConnection READ showSingleConnection NOTIFY changed)
    Q_PROPERTY(QString urlText READ urlText WRITE setUrlText NOTIFY changed)
    Q_PROPERTY(QString conclusion READ conclusion NOTIFY changed)
    Q_PROPERTY(QColor conclusionColor READ conclusionColor NOTIFY changed)
    Q_PROPERTY(QString latestRxText READ latestRxText NOTIFY changed)
    Q_PROPERTY(QString latestTxText READ latestTxText NOTIFY changed)
    // The metrics endpoint's host:port, as the current values card shows it.
    Q_PROPERTY(QString metricsHostPort READ metricsHostPort CONSTANT)
    Q_PROPERTY(QString metricsUrl READ metricsUrl CONSTANT)
    Q_PROPERTY(int socksPort READ socksPort CONSTANT)
    // Tiles {label, value}: the total summary (empty while there are no
    // samples) and the single-connection summary.
    Q_PROPERTY(QVariantList summaryTiles READ summaryTiles NOTIFY changed)
    Q_PROPERTY(QVariantList singleTiles READ singleTiles NOTIFY changed)
    // The series for the charts: maps {second, rx, tx, total}.
    Q_PROPERTY(QVariantList totalSamples READ totalSampleList NOTIFY changed)
    Q_PROPERTY(QVariantList singleSamples READ singleSampleList NOTIFY changed)
    Q_PROPERTY(int logCount READ logCount NOTIFY changed)
    // The newest 12 entries, newest first: maps {level, color, time, message}.
    Q_PROPERTY(QVariantList logRows READ logRows NOTIFY changed)

public:
    struct Parts {
        // The metrics endpoint, e.g. "http://127.0.0.1:49227/debug/vars".
        QUrl metricsUrl;
        QString socksHost;
        quint16 socksPort = 0;
        // Where exports are written.
        QString exportFolder;
        // Where exports are shared; none: their paths go to the clipboard.
        ShareService *share = nullptr;

        // The route's: over the settings and the system's temporary folder.
        static Parts fromRegistry(DependencyRegistry &registry);
    };

    static constexpr std::chrono::milliseconds kPollPeriod{1000};
    static constexpr std::chrono::milliseconds kQueryConnectLimit{2000};
    static constexpr std::chrono::milliseconds kDownloadConnectLimit{8000};
    static constexpr int kMaxRedirects = 5;
    static constexpr int kShownLogRows = 12;
    static inline const QString kExportSubjectPrefix = QStringLiteral("Xray 限速检测日志 - ");

    explicit RateLimitChartController(Parts parts, QObject *parent = nullptr);
    ~RateLimitChartController() override;

    void onClose() override;

    // ---- The total test ----
    QCoro::Task<> _startRecording();
    void _stopRecording();
    void _resetRecording();
    QCoro::Task<> _pollOnce();
    // Fails with RateQueryError.
    QCoro::Task<XrayTrafficCounter> _queryXrayCounter();

    // ---- The single-connection test ----
    QCoro::Task<> _startSingleConnectionDownloadTest();
    void _stopSingleConnectionDownloadTest(bool summary, const QString &message, bool clearStatus = false,
                                           const std::optional<QString> &error = std::nullopt);
    void _captureSingleConnectionSample(bool force = false, std::optional<QDateTime> now = std::nullopt);

    // ---- The log ----
    void _appendProcessLog(ProcessLogLevel level, const QString &message, const QDateTime &time);
    QString _buildProcessLogExportText() const;
    void _copyProcessLogs();
    // "xray_rate_limit_" + the start of the total test (else now) in ms since
    // the epoch + ".txt".
    QString exportFileName() const;
    // Writes the export and shares it; the path written, or none (and a toast
    // with the reason) on failure.
    QCoro::Task<std::optional<QString>> _exportProcessLogs();

    // ---- Statistics over the total series ----
    double _peakRx() const { return rate_limit::peakRxFor(_totalSeries); }
    double _percentileRx(double p) const { return rate_limit::percentileRxFor(_totalSeries, p); }
    int _countRxOver() const { return rate_limit::countRxOver(_totalSeries); }
    double _effectiveSampleRatio() const { return rate_limit::effectiveSampleRatio(_totalSeries); }
    int _longestLowSpeedSeconds() const { return rate_limit::longestLowSpeedSeconds(_totalSeries); }
    qint64 _durationSeconds() const;

    // ---- State ----
    const SpeedSeries &totalSeries() const { return _totalSeries; }
    const SpeedSeries &singleSeries() const { return _singleSeries; }
    const std::vector<ProcessLogEntry> &processLog() const { return _log; }
    const std::optional<QDateTime> &startTime() const { return _startTime; }
    const std::optional<QDateTime> &endTime() const { return _endTime; }
    const std::optional<XrayTrafficCounter> &lastCounter() const { return _lastCounter; }
    qint64 singleBytesReceived() const { return _singleBytes; }
    bool pollTimerActive() const { return _pollTimer != nullptr; }
    // A poll has begun and not yet completed.
    bool pollInFlight() const { return _pollsInFlight > 0; }
    int pollsInFlight() const { return _pollsInFlight; }
    bool sampleTimerActive() const { return _singleTimer != nullptr; }
    bool closed() const { return _closed; }

    QString statusText() const { return _status; }
    QString lastError() const { return _lastError.value_or(QString()); }
    bool recording() const { return _recording; }
    bool canReset() const { return !_totalSeries.empty() || _startTime.has_value(); }
    QString singleStatusText() const { return _singleStatus; }
    QString singleError() const { return _singleError.value_or(QString()); }
    bool singleRunning() const { return _singleRunning; }
    bool showSingleConnection() const { return _singleRunning || !_singleSeries.empty(); }
    QString urlText() const { return _urlText; }
    void setUrlText(const QString &text);
    QString conclusion() const { return rate_limit::buildConclusion(_totalSeries); }
    QColor conclusionColor() const { return rate_limit::conclusionColor(_totalSeries); }
    QString latestRxText() const { return rate_limit::latestRxText(_totalSeries); }
    QString latestTxText() const { return rate_limit::latestTxText(_totalSeries); }
    QString latestSingleRxText() const { return rate_limit::latestRxText(_singleSeries); }
    QString metricsHostPort() const;
    QString metricsUrl() const { return _parts.metricsUrl.toString(); }
    int socksPort() const { return _parts.socksPort; }
    QVariantList summaryTiles() const;
    QVariantList singleTiles() const;
    QVariantList totalSampleList() const { return sampleList(_totalSeries); }
    QVariantList singleSampleList() const { return sampleList(_singleSeries); }
    int logCount() const { return static_cast<int>(_log.size()); }
    QVariantList logRows() const;

    static QVariantList sampleList(const SpeedSeries &series);

    // ---- The screen's buttons ----
    Q_INVOKABLE void tapStartRecording();
    Q_INVOKABLE void tapStopRecording();
    Q_INVOKABLE void tapReset();
    Q_INVOKABLE void tapStartSingle();
    Q_INVOKABLE void tapStopSingle();
    Q_INVOKABLE void tapCopyLogs();
    Q_INVOKABLE void tapExportLogs();

signals:
    void changed();

private:
    QDateTime _now() const { return vrel::async::Clock::instance().now(); }
    void _tick();
    // Stops the sample timer, takes the last forced sample of a running
    // download and lets go of the download.
    void _releaseSingleConnection(bool wasRunning, const QDateTime &now);
    void _finishSingleConnectionStop(bool wasRunning, bool summary, const QString &message, bool clearStatus,
                                     const std::optional<QString> &error, const QDateTime &now);
    void _onBodyEnded(quint64 attempt);

    Parts _parts;

    // The total test.
    SpeedSeries _totalSeries;
    std::vector<ProcessLogEntry> _log;
    std::shared_ptr<vrel::async::TimerHandle> _pollTimer;
    std::optional<XrayTrafficCounter> _lastCounter;
    std::optional<QDateTime> _lastPollTime;
    std::optional<QDateTime> _startTime;
    std::optional<QDateTime> _endTime;
    QString _status = QStringLiteral("等待开始测试");
    std::optional<QString> _lastError;
    bool _recording = false;
    // Changes at every start, stop, reset and close: the timer of a start is
    // started only while its value holds.
    quint64 _run = 0;
    int _pollsInFlight = 0;

    // The single-connection test.
    SpeedSeries _singleSeries;
    QString _urlText;
    std::shared_ptr<vrel::async::TimerHandle> _singleTimer;
    std::unique_ptr<vrel::async::OwnedNetworkManager> _singleNetwork;
    QPointer<QNetworkReply> _singleReply;
    std::shared_ptr<vrel::async::ReplyWatch> _singleWatch;
    std::shared_ptr<vrel::async::Completion<void>> _singleHead;
    std::optional<QDateTime> _singleStart;
    std::optional<QDateTime> _singleLastSample;
    QString _singleStatus = QStringLiteral("等待开始单连接下载测试");
    std::optional<QString> _singleError;
    bool _singleRunning = false;
    qint64 _singleBytes = 0;
    qint64 _singleBytesAtLastSample = 0;
    // Changes at every start and stop of a download.
    quint64 _singleAttempt = 0;

    bool _closed = false;
};
