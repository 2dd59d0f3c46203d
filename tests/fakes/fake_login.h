#pragma once

// FakeLogin: the SMS-code login endpoints of the service on a FakeService,
// over accounts by phone number. Every token it gives is also an account of
// the FakeBootstrap, so the bootstrap endpoints and the other fakes know it.
//  - /s/v1/sms/send {"phone", "type"}: code 0; with codes per phone
//    (sendCodes), a new code for that phone, told to the observer (a request
//    without a phone answers 4000);
//  - /s/v1/sms/verify {"phone", "code"}: a code the phone does not accept
//    (acceptsCode) answers 4010 "验证码错误"; else the code is spent and the
//    phone's account (made at its first login, tourist 0, with a uid of its
//    own) gets a new login token. When the
//    account's other signed-in devices (those whose deviceId differs from the
//    request's) have reached deviceLimit(), the answer is code 4022 with the
//    payload {"token", "userInfo", "deviceList"}: the token is known, but
//    the request's device is not added. Otherwise code 0 with {"token",
//    "userInfo"}, and the request's device joins the account's devices.
// A device is an object of the account's list {"os", "uuid", "id",
// "deviceId", "brand", "model", "updateTime"}; "id" is unique per account. A
// request's device is what its device map says (deviceId, uuid, os, brand,
// model). The user object of a token is the account's as the bootstrap holds
// it (what was granted to it stays), with the phone's number.
// Answers queued for a path go out first, in order (refusals, 4014/4022
// payloads, held answers). Requests' bodies are on the FakeService.

#include "fakes/fake_bootstrap.h"
#include "fakes/fake_service.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class FakeLogin {
public:
    using Json = nlohmann::ordered_json;

    static inline const QString kSendPath = QStringLiteral("/s/v1/sms/send");
    static inline const QString kVerifyPath = QStringLiteral("/s/v1/sms/verify");
    static constexpr const char *kDefaultCode = "123456";
    static constexpr qint64 kWrongCode = 4010;
    static constexpr qint64 kDeviceLimitCode = 4022;

    FakeLogin(FakeService &service, FakeBootstrap &bootstrap);

    // The one code every phone accepts (the default), until sendCodes().
    void setCode(const QString &code) { _code = code; }
    QString code() const { return _code; }
    // From now on each /s/v1/sms/send makes a new code (`make`) for its phone,
    // which that phone alone accepts, once; `told` hears the phone and code.
    using CodeMaker = std::function<QString()>;
    using CodeObserver = std::function<void(const QString &phone, const QString &code)>;
    void sendCodes(CodeMaker make, CodeObserver told);
    // Whether `phone` accepts `code` now; spendCode() uses up its code.
    bool acceptsCode(const QString &phone, const QString &code) const;
    void spendCode(const QString &phone);
    // 0: no limit (the default).
    void setDeviceLimit(int limit) { _deviceLimit = limit; }
    int deviceLimit() const { return _deviceLimit; }

    // A device object of the account's list.
    static Json device(qint64 id, const std::string &deviceId, const std::string &brand, const std::string &model,
                       const std::string &updateTime);
    // Makes the phone's account when it has none; gives its user object.
    Json ensureAccount(const QString &phone);
    void addDevice(const QString &phone, Json device);
    // Removes the device `id` of the phone's account; false when none has it.
    bool removeDevice(const QString &phone, qint64 id);
    // Adds the device of the request's device map `plain` to the phone's
    // account unless its deviceId is listed; removes the one of `deviceId`.
    void signInDevice(const QString &phone, const Json &plain);
    bool signOutDevice(const QString &phone, const QString &deviceId);
    std::vector<Json> devices(const QString &phone) const;
    // The phone whose account a token of this fake belongs to ("" when none).
    QString phoneOfToken(const QString &token) const;
    // A new login token of the phone's account, known to the bootstrap.
    QString issueToken(const QString &phone);
    // The uid of the phone's account (none when the phone has none).
    std::optional<QString> uidOfPhone(const QString &phone) const;
    // Makes the phone the number of the account `uid`: the phone's next
    // login reaches that account, a previous number of it no more (its
    // devices move along).
    void assignAccount(const QString &phone, const QString &uid);

    // Answers for the next requests of `path`, before the accounts'.
    void queue(const QString &path, std::vector<ServiceReply> replies);

    // What it holds, {"accounts": {phone: {"uid", "devices"}}, "tokens":
    // {token: phone}, "next"}, and back. The observer is told after every
    // change.
    Json state() const;
    void restoreState(const Json &state);
    void setStateObserver(std::function<void()> observer) { _stateObserver = std::move(observer); }

private:
    struct Account {
        QString uid;
        std::vector<Json> devices;
    };

    ServiceReply _send(const ServiceRequest &request);
    ServiceReply _verify(const ServiceRequest &request);
    Json _user(const QString &phone) const;
    void _changed();

    FakeBootstrap &_bootstrap;
    QString _code = QString::fromLatin1(kDefaultCode);
    CodeMaker _makeCode;
    CodeObserver _codeTold;
    std::map<QString, QString> _sentCodes;
    int _deviceLimit = 0;
    std::map<QString, Account> _accounts;
    std::map<QString, QString> _tokens;
    qint64 _next = 1;
    std::map<QString, std::deque<ServiceReply>> _queued;
    std::function<void()> _stateObserver;
};
