/*
 * Puts an answer on the logout path of the FakeService. Each request takes the next queued reply
 * if there is one; otherwise _logout makes a new guest and gives its token to the FakeBootstrap.
 * While holding, every reply gets a defer that parks its send function in _waiting, and release()
 * runs those sends in the order the requests came.
 */
#include "fakes/fake_settings.h"

using Json = nlohmann::ordered_json;

FakeSettings::FakeSettings(FakeService &service, FakeBootstrap &bootstrap) : _bootstrap(bootstrap)
{
    service.on(kLogoutPath, [this](const ServiceRequest &request) { return _answer(request); });
}

void FakeSettings::queue(std::vector<ServiceReply> replies)
{
    for (ServiceReply &reply : replies)
        _queued.push_back(std::move(reply));
}

void FakeSettings::release()
{
    _holding = false;
    // The list is moved out before the sends run, so any send that leads to a new entry in
    // _waiting adds to a fresh list instead of the one being looped over.
    std::vector<std::function<void()>> sends = std::move(_waiting);
    _waiting.clear();
    for (const std::function<void()> &send : sends)
        send();
}

ServiceReply FakeSettings::_answer(const ServiceRequest &request)
{
    ServiceReply reply;
    if (!_queued.empty()) {
        reply = std::move(_queued.front());
        _queued.pop_front();
    } else {
        reply = _logout(request);
    }
    // Queued replies are held too, not only the ones this fake builds.
    if (_holding)
        reply.defer = [this](std::function<void()> send) { _waiting.push_back(std::move(send)); };
    return reply;
}

ServiceReply FakeSettings::_logout(const ServiceRequest &request)
{
    // An absent or empty Authorization is refused before the observer, the ended tokens or the
    // guest counter are touched.
    if (!request.authorization || request.authorization->isEmpty())
        return ServiceReply::withCode(4003, QStringLiteral("登录已失效"));
    if (_observer)
        _observer(request);
    _ended.push_back(*request.authorization);
    ++_guests;
    // The counter numbers the guests: the first logout gives "logout-guest-token-1" and uid
    // "8001".
    _lastGuestToken = QStringLiteral("logout-guest-token-%1").arg(_guests);
    const std::string uid = std::to_string(8000 + _guests);
    const Json guest = {{"status", 0},  {"uid", uid},   {"nickname", "游客" + uid},
                        {"avatar", ""}, {"tourist", 1}, {"freeTrial", _bootstrap.freeTrialSeconds()}};
    _bootstrap.addAccount(_lastGuestToken, guest);
    return ServiceReply::ok(Json{{"token", _lastGuestToken.toStdString()}, {"userInfo", guest}});
}
