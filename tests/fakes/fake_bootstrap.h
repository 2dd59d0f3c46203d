#pragma once

// FakeBootstrap: the service's bootstrap endpoints on a FakeService.
//  - /s/v1/init: a request without a known login token gets a new guest
//    (tourist 1, with a free trial of freeTrialSeconds()) with a new token; a
//    known token gets its own account back;
//    either way the request's device (its `deviceId`) is noted for the account;
//  - /s/v1/user/info: the account of the request's token (code 4003 without one);
//  - /s/v1/startup: the configuration set by the test (review off by default);
//  - /s/v1/event/log: the plain usage-event endpoint (FakeEventLog).
// Tests may still script any of these paths on the FakeService directly.
// With requireKnownTokens(), every other envelope path of the service answers
// code 4003 to a request without a login token it knows, as the service does,
// so that a client without a token first obtains a guest's through /s/v1/init.

#include "fakes/fake_event_log.h"
#include "fakes/fake_service.h"

#include <QString>

#include <functional>
#include <map>

class FakeBootstrap {
public:
    using Json = nlohmann::ordered_json;

    explicit FakeBootstrap(FakeService &service);

    // The free trial (seconds) a new account starts with, here and in the
    // fakes that make accounts on this one.
    static constexpr qint64 kFreeTrialSeconds = 600;
    qint64 freeTrialSeconds() const { return _freeTrialSeconds; }
    void setFreeTrialSeconds(qint64 seconds) { _freeTrialSeconds = seconds; }

    void addAccount(const QString &token, Json userInfo);
    void setStartupConfig(Json config) { _startup = std::move(config); }
    // The `popUpList` of every /s/v1/init answer (an empty list by default,
    // which a known token's answer leaves out).
    void setPopUps(Json popUps) { _popUps = std::move(popUps); }
    void requireKnownTokens();

    int guestsCreated() const { return _guests; }
    QString lastGuestToken() const { return _lastGuestToken; }
    // The user object the service holds for `token` (null when unknown).
    Json account(const QString &token) const;
    // The user object of the account `uid` (null when no token holds it).
    // Every token of an account holds the same object; updateUser() edits
    // them all at once.
    Json userOfUid(const QString &uid) const;
    void updateUser(const QString &uid, const std::function<void(Json &)> &edit);
    // The device as /s/v1/init last saw it, {"uid", "os", "model"} (null when
    // unknown).
    Json device(const QString &deviceId) const;

    // What the service holds, {"guests", "accounts" (user objects by token),
    // "devices" (by device id)}, and back; parts of another shape are left
    // empty. The observer is told after every change.
    Json state() const;
    void restoreState(const Json &state);
    void setStateObserver(std::function<void()> observer) { _stateObserver = std::move(observer); }

    FakeEventLog &eventLog() { return _eventLog; }

private:
    ServiceReply _init(const ServiceRequest &request);
    ServiceReply _userInfo(const ServiceRequest &request);
    void _noteDevice(const ServiceRequest &request, const Json &user);
    void _changed();

    FakeService &_service;
    std::map<QString, Json> _accounts;
    std::map<QString, Json> _devices;
    Json _startup;
    Json _popUps = Json::array();
    int _guests = 0;
    qint64 _freeTrialSeconds = kFreeTrialSeconds;
    QString _lastGuestToken;
    std::function<void()> _stateObserver;
    FakeEventLog _eventLog;
};
