#pragma once

// ServiceHealthProbe: whether a service API origin answers.
//
// GET <api origin>/heath with 1.5 s per phase (connect, send, receive);
// healthy only on status 200. Every other answer and every failure gives the
// code and text a domain-switch report carries (HttpUtils). The lines of a
// probe are labelled by the origin: "主服务" for the primary API origin, "备服务"
// for the backup one, "应急服务" for any other.
//
// checkHealth() also times the probe and appends an entry to a diagnosis's
// list of health checks: {host, healthy, elapsedMs, httpStatus (200 only),
// errorCode, errorMsg}.
//
// A running probe keeps nothing of the probe object, which may go before the
// probe ends. Main thread only.

#include "vrel_async/cancel_token.h"

#include <QCoroTask>
#include <QString>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <optional>

class ServiceHealthProbe {
public:
    using Json = nlohmann::ordered_json;

    static constexpr std::chrono::milliseconds kPhaseLimit{1500};

    struct Health {
        std::optional<qint64> errorCode;
        std::optional<QString> errorMsg;
        bool healthy = false;
    };
    using Checks = std::shared_ptr<Json>; // a JSON array of health-check entries

    // The built-in API origins name the probes' lines.
    ServiceHealthProbe(QString primaryApi, QString backupApi);

    // One probe of `apiOrigin`; `cancelToken` ends it early (not healthy).
    QCoro::Task<Health> probeHealth(QString apiOrigin,
                                    std::optional<vrel::async::CancelToken> cancelToken = std::nullopt) const;
    // A probe whose entry goes into `checks` when given.
    QCoro::Task<Health> checkHealth(QString apiOrigin, Checks checks = {},
                                    std::optional<vrel::async::CancelToken> cancelToken = std::nullopt) const;
    QCoro::Task<bool> isHealthy(QString apiOrigin, Checks checks = {},
                                std::optional<vrel::async::CancelToken> cancelToken = std::nullopt) const;

    // The host of an origin as diagnosis records name it: a JSON text, null
    // when the origin does not parse or has no host.
    static Json recordedHost(const QString &origin);

private:
    QString _serviceLabelForApiBaseUrl(const QString &origin) const;
    static QCoro::Task<Health> _probe(QString apiOrigin, QString label,
                                      std::optional<vrel::async::CancelToken> cancelToken);
    static QCoro::Task<Health> _check(QString apiOrigin, QString label, Checks checks,
                                      std::optional<vrel::async::CancelToken> cancelToken);

    QString _primaryApi;
    QString _backupApi;
};
