#pragma once

// FakePhone: the phone-binding endpoint of the service on a FakeService,
// beside the SMS login (FakeLogin, whose /s/v1/sms/send and /s/v1/sms/verify
// serve the binding's code requests and the change of number's check):
//  - /s/v1/user/mobile/bind {"type": 1, "phone", "code"}: a request without
//    a login token the bootstrap knows answers 4003; a code the SMS login does
//    not accept for that phone (FakeLogin::acceptsCode) 4010 "验证码错误"; a
//    phone that is not 11 digits 4000;
//    a number that is another account's (an account of the SMS login with
//    another uid) 4109 "该手机号已绑定". Otherwise the number becomes the
//    account's: its user object carries it as "phoneNum", the SMS login of
//    that number reaches this account (and of its previous number no more),
//    and the answer is code 0 with {"token", "userInfo"}.
// Answers queued go out first, in order; `hold` keeps the following answers
// until `release`. Requests' bodies are on the FakeService.

#include "fakes/fake_bootstrap.h"
#include "fakes/fake_login.h"
#include "fakes/fake_service.h"

#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <vector>

class FakePhone {
public:
    using Json = nlohmann::ordered_json;

    static inline const QString kBindPath = QStringLiteral("/s/v1/user/mobile/bind");
    static constexpr qint64 kPhoneBoundCode = 4109;

    FakePhone(FakeService &service, FakeBootstrap &bootstrap, FakeLogin &login);

    void queue(std::vector<ServiceReply> replies);
    void hold() { _holding = true; }
    void release();
    int waiting() const { return static_cast<int>(_waiting.size()); }

private:
    ServiceReply _answer(const ServiceRequest &request);
    ServiceReply _bind(const ServiceRequest &request);

    FakeBootstrap &_bootstrap;
    FakeLogin &_login;
    std::deque<ServiceReply> _queued;
    bool _holding = false;
    std::vector<std::function<void()>> _waiting;
};
