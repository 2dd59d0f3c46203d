#pragma once

// NetworkDiagnosis: the exit checks. The public address the machine's traffic
// leaves from, learnt from IP-lookup services: directly, and through the
// running boost's local SOCKS5 inbound; and a short verdict of the two.
//
// A check asks the services in the order given and answers the first success;
// a service succeeds when its answer, whatever its HTTP status, is a JSON
// object with a non-empty "ip". The direct check first resolves the service's
// host (kDnsLimit) and never goes through a proxy; the proxied check asks the
// SOCKS5 inbound on 127.0.0.1 to connect to the service's host name (resolved
// at the far end). Opening the connection with its TLS handshake, the wait for
// the answer and the answer's body each have kStepLimit. Every failure comes
// back as a NetResult with success false, none is thrown.
//
// The two services are settings (ipCheck.firstUrl, ipCheck.secondUrl). The
// direct client and one proxied client per inbound port are made on first use
// and kept by the diagnosis; overlapping checks share them. The composition
// root owns the client's one and hands it to the network observer and to
// background node probing. A copy shares the clients, and a check under way
// holds them until it ends, so the diagnosis may end while a check runs.
// Whether the boost is connected is the registry's BoostControl: the boost
// session is built after the network observer that uses this. Time
// (stopwatches, limits) is the library clock's. Main thread only.

#include <QCoroTask>
#include <QString>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// One IP-lookup service.
struct IpCheckProvider {
    QString url;

    QString host() const;

    // The two services of the settings, in the order of the direct and the
    // proxied check.
    static std::vector<IpCheckProvider> configured();
};

struct NetResult {
    using Json = nlohmann::ordered_json;

    bool success = false;
    // From the start of the attempt with the answering service to its parsed
    // answer; 0 on failure.
    qint64 delayMs = 0;
    QString ip;
    // The answering service's URL as configured; none on failure.
    std::optional<QString> provider;
    // The service's whole JSON object; none on failure.
    std::optional<Json> raw;
    // None on success.
    std::optional<QString> error;

    static NetResult failure(QString error);
    // "NetResult=(success=..., delayMs=..., ip=..., provider=..., raw=...，error=...)".
    QString toString() const;
};

struct NetDiagnosisResult {
    // Whether the boost was connected when the proxied side was decided.
    bool isConnected = false;
    QString conclusion;
    QString suggest;
    NetResult directDomain;
    NetResult proxy;
};

class NetworkDiagnosis {
public:
    static inline const QString kSkipped = QStringLiteral("未开启加速，跳过加速出口检测");
    static inline const QString kNoProvider = QStringLiteral("所有 IP 查询平台均不可用");
    static inline const QString kNotObject = QStringLiteral("IP 查询平台响应不是 JSON 对象");
    static inline const QString kNoIp = QStringLiteral("IP 查询平台响应缺少 ip 字段");
    static constexpr std::chrono::milliseconds kStepLimit{15000};
    static constexpr std::chrono::milliseconds kDnsLimit{5000};

    NetworkDiagnosis();

    // The direct check, then (only while the boost is connected) the proxied
    // check through the inbound on `socksPort`, and the verdict.
    QCoro::Task<NetDiagnosisResult> startDiagnose(quint16 socksPort) const;
    QCoro::Task<NetResult> checkDirectDomain() const;
    QCoro::Task<NetResult> checkDirectDomainWithProviders(std::vector<IpCheckProvider> providers) const;
    QCoro::Task<NetResult> checkSocks5(quint16 socksPort) const;
    QCoro::Task<NetResult> checkSocks5WithProviders(std::vector<IpCheckProvider> providers, quint16 socksPort) const;

    // (conclusion, suggest) of the two checks. With the boost off the proxied
    // side says nothing about the accelerator, so it is never blamed then.
    static std::pair<QString, QString> result(const NetResult &direct, const NetResult &proxy, bool connected);

    // The HTTP clients of the checks.
    struct Clients;

private:
    std::shared_ptr<Clients> _clients;
};
