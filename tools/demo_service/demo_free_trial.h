#pragma once

// DemoFreeTrial: the demo's free trial runs down while an account boosts.
// Each business configuration it answers names a boost serial of its own and
// the account's remaining trial ("freeTrial" of the account, 0 when it has
// none). The seconds from a boost's start (/s/v1/line/boost/start) to its end
// (/s/v1/line/boost/end), counted at each heartbeat (/s/v1/line/boost/ping) on
// the way, are taken off the "freeTrial" of the account that boosts (every
// session of it), which the bootstrap keeps with the account; a member's boost
// takes nothing. Once a non-member has no trial left:
//  - the business configuration answers kNoTimeLeft (4601), the service's
//    code for an account without acceleration time;
//  - the boost start answers status 1 (end the boost now), and so does a
//    heartbeat once the boost has run more than kEndGraceSeconds past the
//    trial's end (the client's own count-down of the trial ends the boost at
//    that end, with its prompt; a heartbeat that comes just after it leaves
//    that to the client).
// A heartbeat of a boost it does not know (started before the service was
// restarted) counts from then on. Its time is the process's
// vrel::async::Clock.

#include "fakes/fake_boost.h"
#include "fakes/fake_bootstrap.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <map>
#include <optional>

class DemoFreeTrial {
public:
    using Json = nlohmann::ordered_json;

    static constexpr qint64 kNoTimeLeft = 4601;
    static constexpr qint64 kEndGraceSeconds = 5;
    static inline const QString kNoTimeLeftMessage = QStringLiteral("免费加速时长已用完，开通会员即可继续加速");

    // Serves the boost endpoints of `boost` over the accounts of `accounts`;
    // both outlive it.
    DemoFreeTrial(FakeBoost &boost, FakeBootstrap &accounts);

    // Gives every account the whole trial of a new one again.
    void resetAll();

    // The remaining trial of `user`: its "freeTrial", 0 when it has none.
    static qint64 remaining(const Json &user);
    static bool isMember(const Json &user);
    // The uid of `user`, empty when it has none.
    static QString uidOf(const Json &user);

private:
    struct Boost {
        QString uid;
        qint64 countedToMs = 0;    // the clock's monotonic time counted up to
        qint64 pastEndSeconds = 0; // counted after the trial was gone
        bool ended = false;
    };

    std::optional<ServiceReply> _start(const ServiceRequest &request);
    std::optional<ServiceReply> _ping(const ServiceRequest &request);
    std::optional<ServiceReply> _end(const ServiceRequest &request);
    // Takes the whole seconds since it was last counted off its account;
    // gives them.
    qint64 _count(Boost &boost);
    Json _user(const ServiceRequest &request) const;
    static ServiceReply _endNow();

    FakeBootstrap &_accounts;
    std::map<QString, Boost> _boosts; // by serial
    qint64 _serials = 0;
};
