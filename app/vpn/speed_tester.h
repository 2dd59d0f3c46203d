#pragma once

// SpeedTester: the single measurements of the client network check.
//  - getNetworkType(): "WiFi", "移动网络", "有线网络", "其他网络" or "无网络"
//    from the connectivity kinds (NetworkDetectorUtils::connectivity); "异常"
//    when they cannot be read.
//  - testTcpLatency(host, port): five TCP connects one after the other, each
//    within kConnectLimit and followed by a kPause pause, as a LatencyResult.
//    A connect that fails, times out or takes longer than kMaxSampleMs is a
//    lost attempt. A connect measured as 0 ms (a LAN or loopback peer on a
//    millisecond stopwatch) is a sample like any other.
//  - testLocalLatency(): testTcpLatency to the local latency target (the
//    setting "speedTest.localTarget": a public resolver's IPv4 address and
//    port 53).
//  - testDnsResolutionDetailed(): the five test names of the setting
//    "speedTest.dnsNames" (comma-separated), looked up one after the other,
//    each within kDnsLimit.
// Nothing fails outward: a failed connect is a lost attempt, a failed lookup
// is a DnsResolutionResult with its error. Time (stopwatches, limits and
// pauses) is the library clock's. Main thread only.

#include "vrel_async/cancel_token.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

struct LatencyResult {
    // Milliseconds, truncated; -1 when no attempt succeeded (jitter: 0 with
    // one sample).
    qint64 avg = -1;
    qint64 min = -1;
    qint64 max = -1;
    qint64 jitter = -1;
    // Lost attempts as a rounded percentage of all attempts.
    int packetLoss = 100;
    int totalCount = 0;
    int successCount = 0;
    // The successful samples in attempt order.
    std::vector<qint64> samples;

    // The statistics of `attempts` (each a sample in ms, or -1 for a lost
    // attempt).
    static LatencyResult fromAttempts(const std::vector<qint64> &attempts);

    // "不可用", "差", "一般" or "良好".
    QString quality() const;
    // "avg: 40 ms, min: 30 ms, max: 50 ms, jitter: 15 ms, packetLoss: 40%, quality: 差".
    QString toString() const;

    bool operator==(const LatencyResult &) const = default;
};

struct DnsResolutionResult {
    QString domain;
    bool success = false;
    // The lookup time in ms; -1 on failure.
    qint64 delayMs = -1;
    // In the resolver's order; empty on failure.
    QStringList addresses;
    // None on success.
    std::optional<QString> error;

    static constexpr qint64 kGoodMs = 1000;
    static constexpr qint64 kFairMs = 3000;

    // "失败", "良好", "一般" or "慢".
    QString qualityWord() const;
    bool isSlow() const { return success && delayMs > kFairMs; }
    // "name: 12ms, 良好, 1.2.3.4" or "name: 失败 (error)".
    QString toString() const;
};

class SpeedTester {
public:
    static constexpr int kAttempts = 5;
    static constexpr std::chrono::milliseconds kConnectLimit{1800};
    static constexpr std::chrono::milliseconds kPause{200};
    static constexpr qint64 kMaxSampleMs = 9998;
    static constexpr std::chrono::milliseconds kDnsLimit{5000};
    static constexpr quint16 kResolverPort = 53;

    // One connect within `limit`: the milliseconds it took, or -1.
    using Connect = std::function<QCoro::Task<qint64>(QString host, quint16 port, std::chrono::milliseconds limit)>;

    // What one lookup found: the addresses with their family labels, or an error.
    struct LookupAnswer {
        QStringList addresses;
        QStringList families;
        std::optional<QString> error;
    };
    // One lookup; it stops when `cancel` is cancelled (its answer is dropped then).
    using Lookup = std::function<QCoro::Task<LookupAnswer>(QString name, vrel::async::CancelToken cancel)>;

    SpeedTester() = delete;

    static QCoro::Task<QString> getNetworkType();
    // The label of the connectivity kinds.
    static QString networkTypeLabel(const QStringList &kinds);

    // Empty `connect`: a plain TCP connect (_singleTcpTest).
    static QCoro::Task<LatencyResult> testTcpLatency(QString host, int port, Connect connect = {});
    static QCoro::Task<LatencyResult> testLocalLatency(Connect connect = {});

    static QCoro::Task<std::vector<DnsResolutionResult>> testDnsResolutionDetailed();
    // Empty `lookup`: the system resolver (systemLookup).
    static QCoro::Task<std::vector<DnsResolutionResult>> testDnsResolutionDetailed(QStringList names,
                                                                                   Lookup lookup = {});

    // The settings: the local latency target as host and port, the test names.
    static std::pair<QString, quint16> localTarget();
    static QStringList dnsTestNames();

    static QCoro::Task<qint64> _singleTcpTest(QString host, quint16 port, std::chrono::milliseconds limit);
    static QCoro::Task<LookupAnswer> systemLookup(QString name, vrel::async::CancelToken cancel);
    static qint64 _calcJitter(const std::vector<qint64> &samples);

private:
    static QCoro::Task<DnsResolutionResult> _resolve(QString name, Lookup lookup);
};
