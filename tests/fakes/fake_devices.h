#pragma once

// FakeDevices: the device endpoints of the service on a FakeService, over
// one account's list of signed-in devices:
//  - /s/v1/user/device/list: the list, in its order; with listCaller(), the
//    requesting device (from the device map of its body) first when its
//    uuid is not listed, with the id kCallerId;
//  - /s/v1/user/kick ({userExtId}): removes the device of that id and
//    answers the kick answer (an InitInfo; null: no data); an unknown id
//    answers 4004, a body without an integer userExtId 4000.
// With useAccounts(), each request's account has its own list (the list and
// the kick act on the devices of the request's account instead of the one
// list).
// Answers queued for a path go out first, in order; `hold` keeps the
// following answers of a path until `release`. What each request carried
// is in the FakeService's received().

#include "fakes/fake_service.h"

#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <vector>

class FakeDevices {
public:
    using Json = nlohmann::ordered_json;

    static inline const QString kListPath = QStringLiteral("/s/v1/user/device/list");
    static inline const QString kKickPath = QStringLiteral("/s/v1/user/kick");
    static constexpr qint64 kCallerId = 1000;
    // The data of a successful kick for that request.
    using KickAnswer = std::function<Json(const ServiceRequest &)>;

    explicit FakeDevices(FakeService &service);

    // A device as the service lists it; os 4 is a desktop.
    static Json device(qint64 id, const std::string &uuid, const std::string &brand, qint64 os = 4,
                       const std::string &model = "PC", const std::string &updateTime = "2025-05-02 09:03:00");

    void add(Json device) { _devices.push_back(std::move(device)); }
    void clear() { _devices.clear(); }
    const std::vector<Json> &devices() const { return _devices; }
    void setKickAnswer(Json answer)
    {
        _kickAnswer = [answer](const ServiceRequest &) { return answer; };
    }
    void setKickAnswer(KickAnswer answer) { _kickAnswer = std::move(answer); }
    void listCaller(bool list) { _listCaller = list; }
    // The devices of the request's account, and the sign-out of one of them
    // by id (false: the account has no such device).
    struct Accounts {
        std::function<std::vector<Json>(const ServiceRequest &)> devices;
        std::function<bool(const ServiceRequest &, qint64 id)> signOut;
    };
    void useAccounts(Accounts accounts) { _accounts = std::move(accounts); }

    void queue(const QString &path, std::vector<ServiceReply> replies);
    void hold(const QString &path) { _holding.insert(path); }
    void release(const QString &path);
    int waiting(const QString &path) const;

private:
    ServiceReply _answer(const QString &path, const ServiceRequest &request);
    ServiceReply _kick(const ServiceRequest &request);
    Json _list(const ServiceRequest &request) const;

    std::vector<Json> _devices;
    Accounts _accounts;
    KickAnswer _kickAnswer;
    bool _listCaller = false;
    std::map<QString, std::deque<ServiceReply>> _queued;
    std::set<QString> _holding;
    std::map<QString, std::vector<std::function<void()>>> _waiting;
};
