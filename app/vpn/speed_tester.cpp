/*
 * Carries out the network check's measurements as static coroutines. testTcpLatency runs kAttempts
 * connects through a Connect function, by default _singleTcpTest, and folds the per-attempt times
 * into LatencyResult::fromAttempts; testLocalLatency aims it at the target read from settings.
 * testDnsResolutionDetailed resolves each name in turn through a Lookup function, by default
 * systemLookup, and _resolve adds the time limit, cancellation and logging. Callers can pass their
 * own Connect and Lookup functions in place of the defaults. Failures become values: -1, a lost
 * attempt or an error text.
 */
#include "vpn/speed_tester.h"

#include "core/dependency_registry.h"
#include "utils/app_settings.h"
#include "utils/log.h"
#include "vpn/connectivity_source.h"
#include "vpn/network_detector_utils.h"
#include "vrel_async/clock.h"
#include "vrel_async/completion.h"
#include "vrel_async/errors.h"
#include "vrel_async/timeout.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>

using vrel::async::CancelToken;
using vrel::async::Clock;
using vrel::async::Completion;

namespace {

const QString kSpeedTesterTag = QStringLiteral("[SpeedTester] ");

QString familyLabel(QAbstractSocket::NetworkLayerProtocol protocol)
{
    switch (protocol) {
    case QAbstractSocket::IPv4Protocol:
        return QStringLiteral("IPv4");
    case QAbstractSocket::IPv6Protocol:
        return QStringLiteral("IPv6");
    case QAbstractSocket::AnyIPProtocol:
        return QStringLiteral("ANY");
    default:
        // Any other protocol value, including an unknown one, is labelled "Unix".
        return QStringLiteral("Unix");
    }
}

} // namespace

// ---- Results -------------------------------------------------------------------

qint64 SpeedTester::_calcJitter(const std::vector<qint64> &samples)
{
    // Jitter is the mean absolute difference of consecutive samples, truncated. Samples 30, 50, 35
    // give (20 + 15) / 2 = 17.
    if (samples.size() < 2)
        return 0;
    qint64 sum = 0;
    for (size_t i = 1; i < samples.size(); ++i)
        sum += std::llabs(samples[i] - samples[i - 1]);
    return sum / static_cast<qint64>(samples.size() - 1);
}

LatencyResult LatencyResult::fromAttempts(const std::vector<qint64> &attempts)
{
    LatencyResult result;
    result.totalCount = static_cast<int>(attempts.size());
    for (qint64 attempt : attempts) {
        // Only samples from 0 to kMaxSampleMs count; -1 and anything larger are lost attempts.
        if (attempt >= 0 && attempt <= SpeedTester::kMaxSampleMs)
            result.samples.push_back(attempt);
    }
    result.successCount = static_cast<int>(result.samples.size());
    const int lost = result.totalCount - result.successCount;
    // For example, 2 lost of 5 gives lround(40.0) = 40. No attempts at all counts as 100% loss.
    result.packetLoss = result.totalCount > 0 ? static_cast<int>(std::lround(lost * 100.0 / result.totalCount)) : 100;
    if (result.samples.empty())
        return result;
    const qint64 sum = std::accumulate(result.samples.begin(), result.samples.end(), qint64{0});
    // Integer division truncates, so samples 30 and 45 give 37.
    result.avg = sum / result.successCount;
    result.min = *std::min_element(result.samples.begin(), result.samples.end());
    result.max = *std::max_element(result.samples.begin(), result.samples.end());
    result.jitter = SpeedTester::_calcJitter(result.samples);
    return result;
}

QString LatencyResult::quality() const
{
    if (successCount <= 0 || avg < 0)
        return QStringLiteral("不可用");
    // Checked worst first, so the first threshold met decides. Avg 160, loss 0 and jitter 10 pass
    // this test and yield "一般" on the next.
    if (packetLoss >= 20 || avg >= 300 || jitter >= 120)
        return QStringLiteral("差");
    if (packetLoss >= 5 || avg >= 150 || jitter >= 60)
        return QStringLiteral("一般");
    return QStringLiteral("良好");
}

QString LatencyResult::toString() const
{
    return QStringLiteral("avg: %1 ms, min: %2 ms, max: %3 ms, jitter: %4 ms, packetLoss: %5%, quality: %6")
        .arg(avg)
        .arg(min)
        .arg(max)
        .arg(jitter)
        .arg(packetLoss)
        .arg(quality());
}

QString DnsResolutionResult::qualityWord() const
{
    if (!success)
        return QStringLiteral("失败");
    // Both bounds are inclusive: 1000 ms is still 良好, while 3001 ms is 慢 and also counts as
    // isSlow.
    if (delayMs <= kGoodMs)
        return QStringLiteral("良好");
    if (delayMs <= kFairMs)
        return QStringLiteral("一般");
    return QStringLiteral("慢");
}

QString DnsResolutionResult::toString() const
{
    if (!success)
        return domain + QStringLiteral(": 失败 (") + error.value_or(QString()) + QLatin1Char(')');
    return domain + QStringLiteral(": ") + QString::number(delayMs) + QStringLiteral("ms, ") + qualityWord() +
           QStringLiteral(", ") + addresses.join(QStringLiteral(", "));
}

// ---- Network type --------------------------------------------------------------

QString SpeedTester::networkTypeLabel(const QStringList &kinds)
{
    // The order sets precedence. Kinds holding both Wi-Fi and mobile give WiFi, and kinds holding
    // none together with ethernet give 无网络, because that check comes first.
    if (kinds.contains(ConnectivitySource::kWifi))
        return QStringLiteral("WiFi");
    if (kinds.contains(ConnectivitySource::kMobile))
        return QStringLiteral("移动网络");
    if (kinds.isEmpty() || kinds.contains(ConnectivitySource::kNone))
        return QStringLiteral("无网络");
    if (kinds.contains(ConnectivitySource::kEthernet))
        return QStringLiteral("有线网络");
    return QStringLiteral("其他网络");
}

QCoro::Task<QString> SpeedTester::getNetworkType()
{
    QString label;
    try {
        const QStringList kinds = co_await NetworkDetectorUtils::connectivity();
        Log::network(kSpeedTesterTag + QStringLiteral("result=[") + kinds.join(QStringLiteral(", ")) +
                     QLatin1Char(']'));
        label = networkTypeLabel(kinds);
    } catch (...) {
        // Any exception from the connectivity query becomes this label; nothing propagates.
        label = QStringLiteral("异常");
    }
    Log::network(kSpeedTesterTag + QStringLiteral("getNetworkType=") + label);
    co_return label;
}

// ---- TCP latency ---------------------------------------------------------------

QCoro::Task<qint64> SpeedTester::_singleTcpTest(QString host, quint16 port, std::chrono::milliseconds limit)
{
    // Shared with probeTcp, which fills it; the time taken is read from its "elapsedMs" entry.
    auto diagnostics = std::make_shared<NetworkDetectorUtils::Json>(NetworkDetectorUtils::Json::object());
    const bool connected = co_await NetworkDetectorUtils::probeTcp(std::move(host), port, limit, diagnostics);
    if (!connected)
        co_return -1;
    const auto elapsed = diagnostics->find("elapsedMs");
    // A successful connect without an integer elapsedMs still counts as lost (-1).
    co_return elapsed != diagnostics->end() && elapsed->is_number_integer() ? elapsed->get<qint64>() : -1;
}

QCoro::Task<LatencyResult> SpeedTester::testTcpLatency(QString host, int port, Connect connect)
{
    if (!connect)
        connect = _singleTcpTest;
    std::vector<qint64> attempts;
    attempts.reserve(kAttempts);
    for (int i = 0; i < kAttempts; ++i) {
        qint64 ms = -1;
        // An invalid port or an empty host records -1 without connecting. The pause still runs, so
        // all kAttempts entries exist.
        if (port > 0 && port <= 65535 && !host.isEmpty()) {
            try {
                ms = co_await connect(host, static_cast<quint16>(port), kConnectLimit);
            } catch (...) {
                ms = -1;
            }
        }
        attempts.push_back(ms);
        // Pauses after every attempt, the last one included. The worst case is five times 1800
        // plus 200 ms, about 10 s.
        co_await Clock::instance().sleep(kPause);
    }
    co_return LatencyResult::fromAttempts(attempts);
}

std::pair<QString, quint16> SpeedTester::localTarget()
{
    const QString text = AppSettings::current("speedTest.localTarget").trimmed();
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    // Splits at the last colon only when something precedes it. For example, "host:8053" gives
    // host and 8053, while text with no colon or an unusable port is taken whole with
    // kResolverPort.
    if (colon > 0) {
        bool ok = false;
        const uint port = text.mid(colon + 1).toUInt(&ok);
        if (ok && port > 0 && port <= 65535)
            return {text.left(colon), static_cast<quint16>(port)};
    }
    return {text, kResolverPort};
}

QCoro::Task<LatencyResult> SpeedTester::testLocalLatency(Connect connect)
{
    const auto [host, port] = localTarget();
    const LatencyResult result = co_await testTcpLatency(host, port, std::move(connect));
    Log::network(kSpeedTesterTag + QStringLiteral("本地延迟=") + QString::number(result.avg) +
                 QStringLiteral("ms, 丢包率=") + QString::number(result.packetLoss) + QLatin1Char('%'));
    co_return result;
}

// ---- DNS timing ------------------------------------------------------------------

QStringList SpeedTester::dnsTestNames()
{
    QStringList names;
    for (const QString &part : AppSettings::current("speedTest.dnsNames").split(QLatin1Char(','))) {
        // Blank parts are dropped, so "a, ,b" yields a and b.
        const QString name = part.trimmed();
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

QCoro::Task<SpeedTester::LookupAnswer> SpeedTester::systemLookup(QString name, CancelToken cancel)
{
    auto answer = Completion<LookupAnswer>::create();
    // The receiver is the context object for the callback and is deleted only after an answer
    // arrives.
    auto *receiver = new QObject();
    const int id = QHostInfo::lookupHost(name, receiver, [answer](const QHostInfo &info) {
        LookupAnswer found;
        if (info.error() != QHostInfo::NoError) {
            found.error = info.errorString();
        } else if (info.addresses().isEmpty()) {
            found.error = QStringLiteral("no address");
        } else {
            for (const QHostAddress &address : info.addresses()) {
                found.addresses << address.toString();
                found.families << familyLabel(address.protocol());
            }
        }
        answer->complete(std::move(found));
    });
    // A lookup given up is aborted, so its thread's work is not left running.
    CancelToken::Registration abort = cancel.onCancel([answer, id] {
        QHostInfo::abortHostLookup(id);
        answer->complete(LookupAnswer{{}, {}, QStringLiteral("cancelled")});
    });
    LookupAnswer found = co_await answer->wait();
    receiver->deleteLater();
    co_return found;
}

QCoro::Task<DnsResolutionResult> SpeedTester::_resolve(QString name, Lookup lookup)
{
    Clock &clock = Clock::instance();
    const qint64 started = clock.monotonicMs();
    CancelToken cancel;
    LookupAnswer answer;
    try {
        // A timeout and a thrown lookup both end in the catch. Cancelling the token there lets the
        // lookup abort its pending work.
        answer = co_await vrel::async::withTimeout(lookup(name, cancel), kDnsLimit, clock);
    } catch (...) {
        cancel.cancel();
        answer = LookupAnswer{{}, {}, vrel::async::describeError(std::current_exception())};
    }
    // An answer with no error but no addresses is also a failure, reported as "no address" with
    // delay -1.
    if (answer.error || answer.addresses.isEmpty()) {
        const QString error = answer.error.value_or(QStringLiteral("no address"));
        Log::_log(QStringLiteral("❌ DNS解析失败: ") + name + QStringLiteral(" — 错误: ") + error);
        co_return DnsResolutionResult{name, false, -1, {}, error};
    }
    // Elapsed is measured only for successes. It starts before the lookup call, so it includes all
    // waiting on the resolver.
    const qint64 elapsed = Clock::instance().monotonicMs() - started;
    if (Log::recordEnabled()) {
        Log::_log(QStringLiteral("✅ DNS解析成功: ") + name + QStringLiteral(" (") + QString::number(elapsed) +
                  QStringLiteral("ms)"));
        for (qsizetype i = 0; i < answer.addresses.size(); ++i) {
            // Addresses without a matching family label are shown as ANY.
            const QString family = i < answer.families.size() ? answer.families.at(i) : QStringLiteral("ANY");
            Log::_log(QStringLiteral("   → ") + answer.addresses.at(i) + QStringLiteral(" [") + family +
                      QLatin1Char(']'));
        }
    }
    DnsResolutionResult result{name, true, elapsed, answer.addresses, std::nullopt};
    // Lookups longer than kFairMs (3000 ms) get an extra warning line.
    if (result.isSlow())
        Log::_log(QStringLiteral("⚠️ DNS响应较慢: ") + name);
    co_return result;
}

QCoro::Task<std::vector<DnsResolutionResult>> SpeedTester::testDnsResolutionDetailed()
{
    // Uses the configured names and the system resolver.
    return testDnsResolutionDetailed(dnsTestNames());
}

QCoro::Task<std::vector<DnsResolutionResult>> SpeedTester::testDnsResolutionDetailed(QStringList names, Lookup lookup)
{
    if (!lookup)
        lookup = systemLookup;
    std::vector<DnsResolutionResult> results;
    results.reserve(static_cast<size_t>(names.size()));
    // Names are resolved one after another, so each timing stands alone and the results keep the
    // input order.
    for (const QString &name : names)
        results.push_back(co_await _resolve(name, lookup));
    co_return results;
}
