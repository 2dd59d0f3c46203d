/*
 * Runs the demo's free trial down by putting gates and a configuration edit into the fake boost
 * service. The configuration gate refuses a non-member with no trial left, and the edit stamps a
 * new serial and the remaining trial. The start, ping and end gates then track each boost by that
 * serial in _boosts. Elapsed whole seconds are written back into the account's "freeTrial" through
 * the bootstrap, so every session of one account draws on the same trial. A gate that returns
 * nullopt adds no reply of its own.
 */
#include "demo_free_trial.h"

#include "vrel_async/clock.h"

#include <algorithm>
#include <set>

namespace {

qint64 monotonicMs()
{
    return vrel::async::Clock::instance().monotonicMs();
}

} // namespace

DemoFreeTrial::DemoFreeTrial(FakeBoost &boost, FakeBootstrap &accounts) : _accounts(accounts)
{
    boost.setGate(FakeBoost::kConfigPath, [this](const ServiceRequest &request) -> std::optional<ServiceReply> {
        // An unknown or missing authorization gives an empty object (see _user), which is no
        // member and has 0 left, so it is refused as well.
        const Json user = _user(request);
        if (!isMember(user) && remaining(user) <= 0)
            return ServiceReply::withCode(kNoTimeLeft, kNoTimeLeftMessage);
        return std::nullopt;
    });
    boost.setConfigEdit([this](Json &config, const ServiceRequest &request) {
        // A serial of its own for each boost, also across restarts.
        config["serial"] =
            QStringLiteral("demo-%1-%2").arg(vrel::async::Clock::instance().epochMs()).arg(++_serials).toStdString();
        config["freeTrial"] = remaining(_user(request));
    });
    boost.setGate(FakeBoost::kStartPath, [this](const ServiceRequest &request) { return _start(request); });
    boost.setGate(FakeBoost::kPingPath, [this](const ServiceRequest &request) { return _ping(request); });
    boost.setGate(FakeBoost::kEndPath, [this](const ServiceRequest &request) { return _end(request); });
}

qint64 DemoFreeTrial::remaining(const Json &user)
{
    if (!user.is_object())
        return 0;
    auto it = user.find("freeTrial");
    // A negative stored value is clamped to 0, and a value that is not an integer, such as 12.5 or
    // "30", counts as 0.
    return it != user.end() && it->is_number_integer() ? std::max<qint64>(0, it->get<qint64>()) : 0;
}

QString DemoFreeTrial::uidOf(const Json &user)
{
    if (!user.is_object())
        return QString();
    auto it = user.find("uid");
    return it != user.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

bool DemoFreeTrial::isMember(const Json &user)
{
    // Only "vip" equal to 2 makes a member; a missing key yields a null Json, which is not equal
    // to 2.
    return user.is_object() && user.value("vip", Json()) == Json(2);
}

void DemoFreeTrial::resetAll()
{
    // A set, so that an account reached through several tokens is reset only once.
    std::set<QString> uids;
    const Json state = _accounts.state();
    for (const auto &[token, user] : state["accounts"].items()) {
        if (const QString uid = uidOf(user); !uid.isEmpty())
            uids.insert(uid);
    }
    const qint64 whole = _accounts.freeTrialSeconds();
    for (const QString &uid : uids)
        _accounts.updateUser(uid, [whole](Json &user) { user["freeTrial"] = whole; });
}

DemoFreeTrial::Json DemoFreeTrial::_user(const ServiceRequest &request) const
{
    const Json user = _accounts.account(request.authorization.value_or(QString()));
    // A token without an account becomes an empty object, so callers always get an object.
    return user.is_object() ? user : Json::object();
}

ServiceReply DemoFreeTrial::_endNow()
{
    // Status 1 tells the client to end the boost now, with 0 left.
    return ServiceReply::ok(Json{{"left", 0}, {"status", 1}});
}

qint64 DemoFreeTrial::_count(Boost &boost)
{
    // The division drops the fraction, and countedToMs moves on by whole seconds only, so leftover
    // milliseconds carry into the next count. For example, 2500 ms counts 2 s and keeps 500 ms,
    // which together with a later 600 ms makes the next second.
    const qint64 seconds = (monotonicMs() - boost.countedToMs) / 1000;
    if (seconds <= 0)
        return 0;
    boost.countedToMs += seconds * 1000;
    // The trial is the account's: every session of it runs down together.
    _accounts.updateUser(boost.uid, [seconds](Json &user) {
        // Membership is checked at each count, so time stops being taken once the account is a
        // member.
        if (!isMember(user))
            user["freeTrial"] = std::max<qint64>(0, remaining(user) - seconds);
    });
    return seconds;
}

std::optional<ServiceReply> DemoFreeTrial::_start(const ServiceRequest &request)
{
    const Json user = _user(request);
    const QString uid = uidOf(user);
    const QString serial = request.textOf("serial");
    // Members and accounts without a uid are never tracked.
    if (isMember(user) || uid.isEmpty())
        return std::nullopt;
    if (remaining(user) <= 0)
        return _endNow();
    // A repeated start of a known serial counts the time since its last count instead of
    // restarting it; an ended serial is never counted again.
    auto known = _boosts.find(serial);
    if (known == _boosts.end())
        _boosts[serial] = Boost{uid, monotonicMs(), 0, false};
    else if (!known->second.ended)
        _count(known->second);
    return std::nullopt;
}

std::optional<ServiceReply> DemoFreeTrial::_ping(const ServiceRequest &request)
{
    const Json user = _user(request);
    const QString uid = uidOf(user);
    const QString serial = request.textOf("serial");
    if (isMember(user) || uid.isEmpty())
        return std::nullopt;
    const qint64 before = remaining(user);
    qint64 counted = 0;
    auto known = _boosts.find(serial);
    if (known == _boosts.end()) {
        // A boost of an earlier run of the service: counted from now on.
        known = _boosts.emplace(serial, Boost{uid, monotonicMs(), 0, false}).first;
    } else if (!known->second.ended) {
        counted = _count(known->second);
    }
    // The client ends the boost itself when its count-down of the trial
    // reaches 0; a heartbeat just after that end leaves it to the client.
    known->second.pastEndSeconds += std::max<qint64>(0, counted - before);
    // Example with kEndGraceSeconds 5: before 3 s, counted 8 s adds 5 to pastEndSeconds, which is
    // not more than 5, so nothing is sent. The next heartbeat, with before 0 and counted 1,
    // reaches 6, which ends the boost with status 1.
    if (before > counted || known->second.pastEndSeconds <= kEndGraceSeconds)
        return std::nullopt;
    known->second.ended = true;
    return _endNow();
}

std::optional<ServiceReply> DemoFreeTrial::_end(const ServiceRequest &request)
{
    // Counting at the end takes the seconds since the last heartbeat; an unknown or already ended
    // serial changes nothing.
    auto known = _boosts.find(request.textOf("serial"));
    if (known != _boosts.end() && !known->second.ended) {
        _count(known->second);
        known->second.ended = true;
    }
    return std::nullopt;
}
