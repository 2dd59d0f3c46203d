#pragma once

// FakeBootstrap: the service's bootstrap endpoints on a FakeService.
//  - /s/v1/init: a request without a known login token gets a new guest
//    (tourist 1) with a new token; a known token gets its own account back;
//  - /s/v1/user/info: the account of the request's token (code 4003 without one);
//  - /s/v1/startup: the configuration set by the test (review off by default);
//  - /s/v1/event/log: the plain usage-event endpoint (FakeEventLog).
// Tests may still script any of these paths on the FakeService directly.

#include "fakes/fake_event_log.h"
#include "fakes/fake_service.h"

#include <QString>

#include <map>

class FakeBootstrap {
public:
    using Json = nlohmann::ordered_json;

    explicit FakeBootstrap(FakeService &service);

    void addAccount(const QString &token, Json userInfo);
    void setStartupConfig(Json config) { _startup = std::move(config); }

    int guestsCreated() const { return _guests; }
    QString lastGuestToken() const { return _lastGuestToken; }
    // The user object the service holds for `token` (null when unknown).
    Json account(const QString &token) const;

    FakeEventLog &eventLog() { return _eventLog; }

private:
    ServiceReply _init(const ServiceRequest &request);
    ServiceReply _userInfo(const ServiceRequest &request);

    std::map<QString, Json> _accounts;
    Json _startup;
    int _guests = 0;
    QString _lastGuestToken;
    FakeEventLog _eventLog;
};
