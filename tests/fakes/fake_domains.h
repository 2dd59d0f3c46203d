#pragma once

// Fakes of the service's several origins and of the remote emergency list,
// on loopback HTTPS.
//
// FakeDomainEndpoints: what every service origin serves for the client's
// choice of origins, on a FakeService: the health path "/heath" (200 unless
// told otherwise) and the switch report "/s/v1/domain/switch" (accepted).
//
// FakeEmergencyListEndpoint: the list location "/domains/service-domains.txt"
// on a server, with its text and status, a redirect, or a held answer.
//
// FakeOrigin: one service origin of its own with those endpoints and the API
// path "/s/v1/demo" (answering {"from": <name>}). Tests stop it and start it
// again on the same port, change its health status, or delay its health
// answers.
//
// FakeEmergencyList: the emergency list on a server of its own.

#include "fakes/fake_https_server.h"
#include "fakes/fake_service.h"

#include <QString>

#include <memory>
#include <vector>

class FakeDomainEndpoints {
public:
    static inline const QString kReportPath = QStringLiteral("/s/v1/domain/switch");
    static inline const QString kHealthPath = QStringLiteral("/heath");

    explicit FakeDomainEndpoints(FakeService &service);

    // The status of the health answers (200: healthy).
    void setHealthStatus(int status) { _health->status = status; }
    // Real milliseconds before each health answer.
    void setHealthDelay(int ms) { _health->delayMs = ms; }
    // Health answers never come (the client runs into its time limit).
    void holdHealth(bool hold) { _health->hold = hold; }

private:
    struct Health {
        int status = 200;
        int delayMs = 0;
        bool hold = false;
    };
    std::shared_ptr<Health> _health = std::make_shared<Health>();
};

class FakeEmergencyListEndpoint {
public:
    static inline const QString kPath = QStringLiteral("/domains/service-domains.txt");

    explicit FakeEmergencyListEndpoint(FakeHttpsServer &server);

    void setText(const QByteArray &text, int status = 200);
    void redirectTo(const QString &location) { _list->redirect = location; }
    void hold(bool hold) { _list->hold = hold; }

    // A list text of {api, h5} pairs.
    static QByteArray listOf(const std::vector<std::pair<QString, QString>> &groups);

private:
    struct List {
        QByteArray text = "[]";
        int status = 200;
        QString redirect;
        bool hold = false;
    };
    std::shared_ptr<List> _list = std::make_shared<List>();
};

class FakeOrigin {
public:
    static inline const QString kApiPath = QStringLiteral("/s/v1/demo");
    static inline const QString kReportPath = FakeDomainEndpoints::kReportPath;
    static inline const QString kHealthPath = FakeDomainEndpoints::kHealthPath;

    explicit FakeOrigin(QString name);

    // The first start takes a fresh port; later starts take the same one.
    bool start();
    void stop();
    bool isRunning() { return _service.server().isRunning(); }
    QString origin() const { return _origin; }
    QString name() const { return _name; }

    void setHealthStatus(int status) { _endpoints.setHealthStatus(status); }
    void setHealthDelay(int ms) { _endpoints.setHealthDelay(ms); }
    void holdHealth(bool hold) { _endpoints.holdHealth(hold); }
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
    FakeDomainEndpoints _endpoints;
    QString _origin;
    quint16 _port = 0;
    int _apiFailure = 0;
};

class FakeEmergencyList {
public:
    static inline const QString kPath = FakeEmergencyListEndpoint::kPath;

    FakeEmergencyList() : _endpoint(_server) {}

    bool start() { return _server.start(); }
    // The list location, with a query of its own that the client replaces.
    QString url() const { return _server.origin() + kPath + QStringLiteral("?from=settings"); }

    void setText(const QByteArray &text, int status = 200) { _endpoint.setText(text, status); }
    void redirectTo(const QString &location) { _endpoint.redirectTo(location); }
    void hold(bool hold) { _endpoint.hold(hold); }

    std::vector<FakeRequest> fetches() const { return _server.requestsTo(kPath); }
    void clear() { _server.clearRequests(); }
    FakeHttpsServer &server() { return _server; }

    static QByteArray listOf(const std::vector<std::pair<QString, QString>> &groups)
    {
        return FakeEmergencyListEndpoint::listOf(groups);
    }

private:
    FakeHttpsServer _server;
    FakeEmergencyListEndpoint _endpoint;
};
