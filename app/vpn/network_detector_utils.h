#pragma once

// NetworkDetectorUtils: four questions about the user's network.
//  - isNoNetwork(errorMsg): the connectivity lists "none". With a message the
//    retry prompt (flag "isNoNetwork") asks first; "重试" checks once more
//    (without a further prompt once the flag's try is used) and gives that
//    answer, giving up answers false. Without a message: the plain answer.
//  - vpnConnectCheck(): whether a boost may start. Another VPN ("vpn" in the
//    connectivity) shows the conflict dialog and refuses; no network offers
//    "重试" (the whole check again) and refuses otherwise.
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

    static inline const QString kDefaultErrorMsg = QStringLiteral("网络异常，请检查网络连接");
    static inline const QString kNoNetworkFlag = QStringLiteral("isNoNetwork");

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

    static QCoro::Task<bool> isNoNetwork(std::optional<QString> errorMsg = kDefaultErrorMsg);
    static QCoro::Task<bool> vpnConnectCheck();
    static QCoro::Task<bool> isInternetReachable(Diagnostics diagnostics = {});
    static QCoro::Task<bool> isInternetReachable(Diagnostics diagnostics, ReachabilityOptions options);
    static QCoro::Task<bool> probeTcp(QString host, quint16 port, std::chrono::milliseconds limit,
                                      Diagnostics diagnostics = {});

    // The connectivity kinds as the checks read them.
    static QCoro::Task<QStringList> connectivity();

private:
    static QCoro::Task<> _showVpnConflictDialog();
    // Runs `write` on the map; nothing without one, a failure logged.
    static void _recordDiagnostics(const Diagnostics &diagnostics, const std::function<void(Json &)> &write);
};
