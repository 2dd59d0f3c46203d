#pragma once

// FakeSettings: the logout endpoint of the service on a FakeService.
//  - /s/v1/user/logout: ends the request's session and answers a new guest,
//    {"token", "userInfo" (tourist 1)}, whose token the FakeBootstrap knows
//    from then on. A request without a login token answers 4003.
// Answers queued for the path go out first, in order (refusals, partial or
// unreadable answers); `hold` keeps the following answers until `release`.
// What each request carried is on the FakeService.

#include "fakes/fake_bootstrap.h"
#include "fakes/fake_service.h"

#include <deque>
#include <functional>
#include <vector>

class FakeSettings {
public:
    using Json = nlohmann::ordered_json;

    static inline const QString kLogoutPath = QStringLiteral("/s/v1/user/logout");

    FakeSettings(FakeService &service, FakeBootstrap &bootstrap);

    void queue(std::vector<ServiceReply> replies);
    void hold() { _holding = true; }
    void release();
    int waiting() const { return static_cast<int>(_waiting.size()); }

    // Told of every logout the fake answers itself, before its answer.
    void setLogoutObserver(std::function<void(const ServiceRequest &)> observer) { _observer = std::move(observer); }

    // The tokens whose session a logout ended, in order.
    const std::vector<QString> &endedTokens() const { return _ended; }
    // The guest token of the last logout answered by the fake itself.
    QString lastGuestToken() const { return _lastGuestToken; }

private:
    ServiceReply _answer(const ServiceRequest &request);
    ServiceReply _logout(const ServiceRequest &request);

    FakeBootstrap &_bootstrap;
    std::deque<ServiceReply> _queued;
    bool _holding = false;
    std::vector<std::function<void()>> _waiting;
    std::function<void(const ServiceRequest &)> _observer;
    std::vector<QString> _ended;
    QString _lastGuestToken;
    int _guests = 0;
};
