/*
 * Answers questions about the network with coroutines. connectCheck and isNoNetwork read the
 * connectivity kinds straight from the registry's ConnectivitySource, or the system's when none is
 * registered. The reachability check runs one TCP probe per configured host at the same time and
 * wraps the race in an overall timeout. Each probe settles a shared Completion and writes its
 * details into its own entry of the caller's diagnostics map. Every diagnostics write goes through
 * recordInto, so a missing map or a write that throws never changes a check's answer.
 */
#include "vpn/network_detector_utils.h"

#include "core/dependency_registry.h"
#include "utils/app_settings.h"
#include "utils/log.h"
#include "vpn/connectivity_source.h"
#include "vrel_async/clock.h"
#include "vrel_async/completion.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"
#include "vrel_async/timeout.h"

#include <QMetaEnum>
#include <QNetworkProxy>
#include <QPointer>
#include <QTcpSocket>

using vrel::async::Clock;
using vrel::async::Completion;
using vrel::async::errorTypeName;

namespace {

const QString kProbeTag = QStringLiteral("[NetworkProbe] ");

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// noNetwork is kept apart from unreachable only so the diagnostics status can say "no_network".
// Both give false to the caller.
enum class Verdict { noNetwork, reachable, unreachable };

// How one TCP connect ended.
struct ProbeOutcome {
    bool connected = false;
    QString errorType;
    // Only socket errors carry a code; the timer's outcome leaves it empty.
    std::optional<int> errorCode;
};

QString socketErrorName(QAbstractSocket::SocketError error)
{
    // Qt's meta-object turns the value into its enumerator name. A value the enum does not know
    // gives a null key, hence the fallback name.
    const char *key = QMetaEnum::fromType<QAbstractSocket::SocketError>().valueToKey(error);
    return key != nullptr ? QString::fromLatin1(key) : QStringLiteral("UnknownSocketError");
}

QString kindsText(const QStringList &kinds)
{
    // For example, {"a", "b"} gives "[a, b]" and an empty list gives "[]".
    return QLatin1Char('[') + kinds.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// Runs `write` on the map; nothing without one, a failure logged.
void recordInto(const NetworkDetectorUtils::Diagnostics &diagnostics,
                const std::function<void(NetworkDetectorUtils::Json &)> &write)
{
    if (!diagnostics)
        return;
    // A write that throws, such as at() on a missing key, is logged by its type and dropped. The
    // check goes on as if nothing was written.
    try {
        write(*diagnostics);
    } catch (...) {
        Log::_log(kProbeTag + QStringLiteral("忽略诊断写入失败：type=") + errorTypeName(std::current_exception()));
    }
}

} // namespace

NetworkDetectorUtils::ReachabilityOptions NetworkDetectorUtils::ReachabilityOptions::fromSettings()
{
    const AppSettings &settings = AppSettings::instance();
    ReachabilityOptions options;
    // Each host setting is trimmed and dropped when blank, so hosts can end with zero, one or two
    // entries.
    for (const QString &configured : {settings.reachabilityHostA(), settings.reachabilityHostB()}) {
        const QString host = configured.trimmed();
        if (!host.isEmpty())
            options.hosts.append(host);
    }
    const int port = settings.reachabilityPort();
    // A port outside 1..65535 keeps the default. For example, 0 or 70000 leaves 443.
    if (port > 0 && port <= 65535)
        options.port = static_cast<quint16>(port);
    return options;
}

QCoro::Task<QStringList> NetworkDetectorUtils::connectivity()
{
    // A registered source comes first; the system's is used only when the registry has none.
    ConnectivitySource *source = DependencyRegistry::instance().find<ConnectivitySource>();
    if (source == nullptr)
        source = &ConnectivitySource::system();
    QStringList kinds = co_await source->connectivity();
    co_return kinds;
}

void NetworkDetectorUtils::_recordDiagnostics(const Diagnostics &diagnostics, const std::function<void(Json &)> &write)
{
    recordInto(diagnostics, write);
}

// ---- No network --------------------------------------------------------------

QCoro::Task<bool> NetworkDetectorUtils::isNoNetwork()
{
    const QStringList kinds = co_await connectivity();
    co_return kinds.contains(ConnectivitySource::kNone);
}

// ---- Start gate ----------------------------------------------------------------

QCoro::Task<NetworkDetectorUtils::ConnectCheck> NetworkDetectorUtils::connectCheck()
{
    const QStringList kinds = co_await connectivity();
    Log::i(QStringLiteral("vpnConnectCheck：") + kindsText(kinds));
    // The VPN test comes before the "none" test, so a list holding both kinds answers vpnConflict.
    if (kinds.contains(ConnectivitySource::kVpn)) {
        Log::i(QStringLiteral("vpnConnectCheck：VPN 运行冲突"));
        co_return ConnectCheck::vpnConflict;
    }
    if (kinds.contains(ConnectivitySource::kNone)) {
        Log::i(QStringLiteral("vpnConnectCheck：无网"));
        co_return ConnectCheck::noNetwork;
    }
    Log::i(QStringLiteral("vpnConnectCheck：放行"));
    co_return ConnectCheck::allowed;
}

// ---- One TCP probe -------------------------------------------------------------

QCoro::Task<bool> NetworkDetectorUtils::probeTcp(QString host, quint16 port, std::chrono::milliseconds limit,
                                                 Diagnostics diagnostics)
{
    Clock &clock = Clock::instance();
    const qint64 started = clock.monotonicMs();
    // Three things can complete outcome: the connected signal, the errorOccurred signal, or the
    // timer at `limit`. The waiter resumes on the first of them.
    auto outcome = Completion<ProbeOutcome>::create();

    // The socket's signals settle the outcome through the event queue: the
    // waiter then closes the socket outside of its own signal.
    QPointer<QTcpSocket> socket = new QTcpSocket();
    // NoProxy makes the connect go straight to the host even when an application or system proxy
    // is set.
    socket->setProxy(QNetworkProxy::NoProxy);
    QObject::connect(
        socket, &QAbstractSocket::connected, socket,
        [outcome] {
            outcome->complete(ProbeOutcome{true, {}, {}});
        },
        Qt::QueuedConnection);
    QObject::connect(
        socket, &QAbstractSocket::errorOccurred, socket,
        [outcome](QAbstractSocket::SocketError error) {
            outcome->complete(ProbeOutcome{false, socketErrorName(error), static_cast<int>(error)});
        },
        Qt::QueuedConnection);
    // The type name comes from a TimeoutError built for this limit, so a timed-out probe reports
    // the same name errorTypeName gives any TimeoutError.
    const QString timeoutType = errorTypeName(std::make_exception_ptr(vrel::async::TimeoutError(limit)));
    std::shared_ptr<vrel::async::TimerHandle> timer = clock.schedule(limit, [outcome, timeoutType] {
        outcome->complete(ProbeOutcome{false, timeoutType, std::nullopt});
    });
    socket->connectToHost(host, port);

    const ProbeOutcome result = co_await outcome->wait();
    // The timer is cancelled however the probe ended; after a timeout it has already fired.
    timer->cancel();
    // The QPointer is null if the socket is already gone. Otherwise its signals are cut first, so
    // nothing it emits while aborting reaches outcome. Then it is deleted through the event loop
    // instead of inside this call.
    if (!socket.isNull()) {
        socket->disconnect();
        socket->abort();
        socket->deleteLater();
    }

    // The clock in use now: the one the probe started with may have been
    // replaced while it waited.
    const qint64 elapsed = Clock::instance().monotonicMs() - started;
    const QString target = QStringLiteral("TCP=") + host + QLatin1Char(':') + QString::number(port);
    if (result.connected) {
        Log::network(kProbeTag + target + QStringLiteral(", reachable=true, elapsedMs=") + QString::number(elapsed));
    } else {
        Log::network(kProbeTag + target + QStringLiteral(", reachable=false, type=") + result.errorType +
                     QStringLiteral(", elapsedMs=") + QString::number(elapsed));
    }
    // For a refused connect, the map gets status "failed", errorType "ConnectionRefusedError" and
    // errorCode 0. A timeout has no errorCode.
    _recordDiagnostics(diagnostics, [&](Json &map) {
        map["status"] = result.connected ? "success" : "failed";
        map["elapsedMs"] = elapsed;
        if (!result.connected)
            map["errorType"] = utf8(result.errorType);
        if (result.errorCode)
            map["errorCode"] = *result.errorCode;
    });
    co_return result.connected;
}

// ---- Public reachability ---------------------------------------------------------

namespace {

using Json = nlohmann::ordered_json;
using Diagnostics = NetworkDetectorUtils::Diagnostics;

// The probes of one check: the first success or the last failure settles it.
struct ProbeRace {
    // Completed with true by the first success, or with false by the last failure.
    std::shared_ptr<Completion<bool>> verdict = Completion<bool>::create();
    // The number of probes that have not failed yet.
    int outstanding = 0;
};

// One host's probe; its entry in "probes" follows it, also after the verdict.
QCoro::Task<> runProbe(NetworkDetectorUtils::Probe probe, Diagnostics diagnostics, std::size_t index, QString host,
                       quint16 port, std::chrono::milliseconds limit, std::shared_ptr<ProbeRace> race)
{
    // A private map handed to the probe as its diagnostics. It is copied into probes[index] only
    // when the probe ends, even if the verdict came earlier.
    auto entry = std::make_shared<Json>(Json{{"host", utf8(host)}, {"port", port}, {"status", "pending"}});
    bool connected = false;
    // A probe that throws counts as a failure.
    try {
        connected = co_await probe(host, port, limit, entry);
    } catch (...) {
        Log::_log(kProbeTag + QStringLiteral("探测异常：type=") + errorTypeName(std::current_exception()));
    }
    // at() writes only into the probes array that reachCheck made. If it is missing, the write
    // throws and recordInto logs it.
    recordInto(diagnostics, [&](Json &map) { map.at("probes").at(index) = *entry; });
    // With two hosts, A failing drops outstanding to 1, and B's success then completes true. If B
    // fails as well, outstanding reaches 0 and the verdict is false.
    if (connected)
        race->verdict->complete(true);
    else if (--race->outstanding == 0)
        race->verdict->complete(false);
}

// The check without its limit: it records what it sees; the verdict is
// written by the caller, so that a verdict past the limit changes nothing.
QCoro::Task<Verdict> reachCheck(Diagnostics diagnostics, NetworkDetectorUtils::ReachabilityOptions options)
{
    // networkTypes is written before any decision, so it is in the map even for a no-network
    // answer.
    const QStringList kinds = co_await NetworkDetectorUtils::connectivity();
    recordInto(diagnostics, [&](Json &map) {
        Json types = Json::array();
        for (const QString &kind : kinds)
            types.push_back(utf8(kind));
        map["networkTypes"] = std::move(types);
    });
    if (kinds.contains(ConnectivitySource::kNone))
        co_return Verdict::noNetwork;
    // With no hosts no probe runs and outstanding stays 0, so the verdict would only come from the
    // overall limit. It is answered as unreachable right away instead.
    if (options.hosts.isEmpty())
        co_return Verdict::unreachable;

    // The probes array is filled with "pending" entries in host order, so index i in runProbe
    // matches hosts[i].
    recordInto(diagnostics, [&](Json &map) {
        Json probes = Json::array();
        for (const QString &host : options.hosts)
            probes.push_back(Json{{"host", utf8(host)}, {"port", options.port}, {"status", "pending"}});
        map["probes"] = std::move(probes);
    });
    auto race = std::make_shared<ProbeRace>();
    // outstanding is set before any probe starts. A probe can run up to its first suspension
    // inside startDetached, and an early failure there must not reach zero too soon.
    race->outstanding = static_cast<int>(options.hosts.size());
    for (qsizetype i = 0; i < options.hosts.size(); ++i) {
        // Each detached probe holds race and diagnostics through shared pointers. It can finish
        // after this check has returned and still update its entry. Its errors are ignored.
        vrel::async::startDetached(runProbe(options.probe, diagnostics, static_cast<std::size_t>(i),
                                            options.hosts.at(i), options.port, options.probeLimit, race),
                                   [](std::exception_ptr) {});
    }
    const bool reachable = co_await race->verdict->wait();
    co_return reachable ? Verdict::reachable : Verdict::unreachable;
}

} // namespace

QCoro::Task<bool> NetworkDetectorUtils::isInternetReachable(Diagnostics diagnostics)
{
    return isInternetReachable(std::move(diagnostics), ReachabilityOptions::fromSettings());
}

QCoro::Task<bool> NetworkDetectorUtils::isInternetReachable(Diagnostics diagnostics, ReachabilityOptions options)
{
    Clock &clock = Clock::instance();
    const qint64 started = clock.monotonicMs();
    // An empty probe falls back to probeTcp.
    if (!options.probe)
        options.probe = probeTcp;
    // The limit is read before options is moved into reachCheck.
    const std::chrono::milliseconds limit = options.overallLimit;

    bool reachable = false;
    std::exception_ptr failure;
    try {
        // If reachCheck runs past the limit, withTimeout throws. The status is written only here,
        // so a verdict that comes late changes nothing.
        const Verdict verdict =
            co_await vrel::async::withTimeout(reachCheck(diagnostics, std::move(options)), limit, clock);
        reachable = verdict == Verdict::reachable;
        const char *status = verdict == Verdict::noNetwork ? "no_network" : (reachable ? "reachable" : "unreachable");
        _recordDiagnostics(diagnostics, [&](Json &map) { map["status"] = status; });
    } catch (...) {
        failure = std::current_exception();
    }
    // Rethrowing sorts the failure: a TimeoutError becomes "timeout" and anything else "error".
    // Both leave reachable false.
    if (failure) {
        bool timedOut = false;
        try {
            std::rethrow_exception(failure);
        } catch (const vrel::async::TimeoutError &) {
            timedOut = true;
        } catch (...) {
        }
        const QString type = errorTypeName(failure);
        _recordDiagnostics(diagnostics, [&](Json &map) {
            map["status"] = timedOut ? "timeout" : "error";
            map["errorType"] = utf8(type);
        });
        Log::_log(kProbeTag + QStringLiteral("公网可达性未确认：type=") + type + QStringLiteral(", elapsedMs=") +
                  QString::number(clock.monotonicMs() - started));
    }
    const qint64 elapsed = clock.monotonicMs() - started;
    // elapsedMs is written last on every path, after status.
    _recordDiagnostics(diagnostics, [&](Json &map) { map["elapsedMs"] = elapsed; });
    co_return reachable;
}
