#pragma once

// Fakes of the service's several origins and of the remote emergency list,
// on loopback HTTPS.
//
// FakeOrigin: one service origin: the health path "/heath" (200 unless told
// otherwise), the switch report "/s/v1/domain/switch" and the API path
// "/s/v1/demo" (answering {"from": <name>}), over the encrypted envelope.
// Tests stop it and start it again on the same port, change its health
// status, or delay its health answers.
//
// FakeEmergencyList: the list location "/domains/service-domains.txt"; tests
// set its text and status, let it redirect, or hold its answer.

#include "fakes/fake_https_server.h"
#include "fakes/fake_service.h"

#include <QString>

#include <vector>

class FakeOrigin {
public:
    static inline const QString kApiPath = QStringLiteral("/s/v1/demo");
    static inline const QString kReportPath = QStringLiteral("/s/v1/domain/switch");
    static inline const QString kHealthPath = QStringLiteral("/heath");

    explicit FakeOrigin(QString name);

    // The first start takes a fresh port; later starts take the same one.
    bool start();
    void stop();
    bool isRunning() { return _service.server().isRunning(); }
    QString origin() const { return _origin; }
    QString name() const { return _name; }

    // The status of the health answers (200: healthy).
    void setHealthStatus(int status) { _healthStatus = status; }
    // Real milliseconds before each health answer.
    void setHealthDelay(int ms) { _healthDelayMs = ms; }
    // Health answers never come (the client runs into its time limit).
    void holdHealth(bool hold) { _holdHealth = hold; }
    // Everything but health fails with this HTTP status (0: answer normally).
    void failApiWith(int status) { _apiFailure = status; }

    int healthProbes();
    std::vector<ServiceRequest> reports() const { return _service.received(kReportPath); }
    std::vector<ServiceRequest> apiCalls() const { return _service.received(kApiPath); }
    void clear()
    {
        _service.clearReceived();
        _service.server().clearRequests();
    }

    FakeService &service() { return _service; }

private:
    QString _name;
    FakeService _service;
    QString _origin;
    quint16 _port = 0;
    int _healthStatus = 200;
    int _healthDelayMs = 0;
    bool _holdHealth = false;
    int _apiFailure = 0;
};

class FakeEmergencyList {
public:
    static inline const QString kPath = QStringLiteral("/domains/service-domains.txt");

    FakeEmergencyList();

    bool start() { return _server.start(); }
    // The list location, with a query of its own that the client replaces.
    QString url() const { return _server.origin() + kPath + QStringLiteral("?from=settings"); }

    void setText(const QByteArray &text, int status = 200);
    void redirectTo(const QString &location);
    void hold(bool hold) { _hold = hold; }

    std::vector<FakeRequest> fetches() const { return _server.requestsTo(kPath); }
    void clear() { _server.clearRequests(); }
    FakeHttpsServer &server() { return _server; }

    // A list text of {api, h5} pairs.
    static QByteArray listOf(const std::vector<std::pair<QString, QString>> &groups);

private:
    FakeHttpsServer _server;
    QByteArray _text = "[]";
    int _status = 200;
    QString _redirect;
    bool _hold = false;
};
