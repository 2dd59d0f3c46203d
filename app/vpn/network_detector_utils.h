#pragma once

// NetworkDetectorUtils: four questions about the user's network.
//  - isNoNetwork(): the connectivity lists "none".
//  - connectCheck(): whether a boost may start: another VPN ("vpn" in the
//    connectivity) conflicts, no network ("none") refuses, else allowed. What
//    the user is shown of a refusal is the screen's (NetworkPrompts).
//  - isInternetReachable(diagnostics): a TCP connect to each public
//    reachability host at once; the first success decides "reachable", all
//    failed "unreachable"; past the overall limit "timeout". The diagnostics
//    map (a JSON object the caller keeps) gets networkTypes, probes (one map
//    per host: host, port, status "pending" until its probe ends, then the
//    probe's details), status, errorType (for "timeout" and "error") and
//    elapsedMs, written last. A probe that ends after the verdict updates only
//    its own entry.
//  - probeTcp(host, port, limit, diagnostics): one TCP connect, closed at once
//    and without sending anything; the limit includes the name resolution.
//    Its map gets status ("success" or "failed"), elapsedMs, and on failure
//    errorType (the socket error's name, or the timeout's type) and errorCode
//    (the socket error's code).
// No check fails outward; a write into a diagnostics map that fails is logged
// and changes nothing else.
//
// The connectivity comes from the registry's ConnectivitySource, else the
// system's. The public hosts and their port are settings
// ("reachability.hostA", "reachability.hostB", "reachability.port"). Time
// (stopwatches and limits) is the library clock's. Main thread only.

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class NetworkDetectorUtils {
public:
    using Json = nlohmann::ordered_json;
    // A map the check fills; null: none.
    using Diagnostics = std::shared_ptr<Json>;
    using Probe = std::function<QCoro::Task<bool>(QString host, quint16 port, std::chrono::milliseconds limit,
                                                  Diagnostics diagnostics)>;

    enum class ConnectCheck { allowed, vpnConflict, noNetwork };

    // What the public reachability check probes, and its limits.
    struct ReachabilityOptions {
        QStringList hosts;
        quint16 port = 443;
        std::chrono::milliseconds probeLimit{700};
        std::chrono::milliseconds overallLimit{2000};
        // One probe; probeTcp when empty.
        Probe probe;

        // The hosts and the port from the settings, the built-in limits.
        static ReachabilityOptions fromSettings();
    };

    NetworkDetectorUtils() = delete;

    static QCoro::Task<bool> isNoNetwork();
    static QCoro::Task<ConnectCheck> connectCheck();
    static QCoro::Task<bool> isInternetReachable(Diagnostics diagnostics = {});
    static QCoro::Task<bool> isInternetReachable(Diagnostics diagnostics, ReachabilityOptions options);
    static QCoro::Task<bool> probeTcp(QString host, quint16 port, std::chrono::milliseconds limit,
                                      Diagnostics diagnostics = {});

    // The connectivity kinds as the checks read them.
    static QCoro::Task<QStringList> connectivity();

private:
    // Runs `write` on the map; nothing without one, a failure logged.
    static void _recordDiagnostics(const Diagnostics &diagnostics, const std::function<void(Json &)> &write);
};
