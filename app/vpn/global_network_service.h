#pragma once

// GlobalNetworkService: the process's network observer and the network report.
//  - initNetworkObserver(): follows the machine's connectivity: at once and
//    at every change report of the watch, the connectivity kinds are read
//    (NetworkDetectorUtils::connectivity) and the first becomes
//    currentConnectivity. Once per service; later calls do nothing.
//  - checkNetStatusAndUploadLog(reason): with a network and a connected boost,
//    the exit checks (NetworkDiagnosis, through the inbound of the last
//    connect), once more 2 s later unless both sides succeeded, and their
//    outcome posted in plain JSON to /s/v1/network/fail/log: the device and
//    node of the last connect, the reason with the verdicts, and the first
//    successful result of each side. A failed upload is sent again at once
//    while fewer than 3 uploads have failed since the last success.
//  - setConnectionInfo(): the boost engine tells the line and the SOCKS5
//    inbound port of each successful connect, before its report; kept after
//    the boost stops.
//
// The composition root owns the client's (on the system's connectivity
// watch, with the client's exit checks); tests make their own with a watch
// and a diagnosis of their choosing. Time (the
// 2 s pause) is the library clock's. Main thread only.

#include "vpn/connection_models.h"
#include "vpn/network_diagnosis.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>

// Tells when the machine's connectivity may have changed.
class ConnectivityWatch : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // A watch on the platform's network information (the desktop's network
    // manager) when a backend of it loads, else a look every 30 s; a child
    // of `owner`.
    static ConnectivityWatch *system(QObject *owner);

signals:
    void changed();
};

class GlobalNetworkService : public QObject {
    Q_OBJECT

public:
    using Json = nlohmann::ordered_json;
    using Diagnose = std::function<QCoro::Task<NetDiagnosisResult>(quint16 socksPort)>;

    static inline const QString kReportPath = QStringLiteral("/s/v1/network/fail/log");
    static constexpr std::chrono::milliseconds kSecondRunDelay{2000};
    static constexpr int kUploadAttempts = 3;

    // Null watch: the system's, made for this service when it starts
    // observing; empty diagnosis: the exit checks of a NetworkDiagnosis of
    // its own.
    explicit GlobalNetworkService(ConnectivityWatch *watch = nullptr, Diagnose diagnose = {},
                                  QObject *parent = nullptr);

    void initNetworkObserver();
    QCoro::Task<> checkNetStatusAndUploadLog(QString reason);
    void setConnectionInfo(ConnectionInfoModel info, quint16 socksPort);

    QString currentConnectivity() const { return _currentConnectivity; }
    // The local SOCKS5 port the proxied checks go through.
    quint16 socksPort() const { return _socksPort; }
    int uploadFailures() const { return _uploadFailures; }

    QCoro::Task<> _uploadLog(Json body);
    // {success, ip, ms, raw: {provider, value}}, null without a successful result.
    static Json _toReportResult(const NetResult *result);

private:
    QCoro::Task<> _readConnectivity();

    QPointer<ConnectivityWatch> _watch;
    Diagnose _diagnose;
    bool _observing = false;
    QString _currentConnectivity;
    std::optional<ConnectionInfoModel> _connectionInfo;
    quint16 _socksPort = 0;
    int _uploadFailures = 0;
};
