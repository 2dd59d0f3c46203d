#pragma once

// FakeRedeem: the redemption endpoint of the service on a FakeService:
//  - /s/v1/redeem ({code}): a known code answers its data (code 0; null: no
//    data) and is told to the observer; an unknown one answers kUnknownCode
//    with kUnknownMessage, a body without a text code 4000.
// Answers queued go out first, in order. What each request carried is in the
// FakeService's received().

#include "fakes/fake_service.h"

#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <map>
#include <optional>

class FakeRedeem {
public:
    using Json = nlohmann::ordered_json;

    static inline const QString kRedeemPath = QStringLiteral("/s/v1/redeem");
    static constexpr qint64 kUnknownCode = 4001;
    static inline const QString kUnknownMessage = QStringLiteral("兑换码无效或已使用");
    // Told after a known code was redeemed: the request and the code.
    using Observer = std::function<void(const ServiceRequest &, const QString &)>;

    explicit FakeRedeem(FakeService &service);

    // A code the service accepts, with the answer's data ({"hours": n}).
    void addCode(const QString &code, std::optional<Json> data);
    void setObserver(Observer observer) { _observer = std::move(observer); }
    void queue(std::vector<ServiceReply> replies);

private:
    ServiceReply _answer(const ServiceRequest &request);

    std::map<QString, std::optional<Json>> _codes;
    std::deque<ServiceReply> _queued;
    Observer _observer;
};
