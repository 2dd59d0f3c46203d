/*
 * Answers the service's device list and kick paths on a FakeService, with every request going
 * through _answer. A reply queued for the path wins; otherwise the kick or list is built from the
 * local device vector, or from the Accounts callbacks once useAccounts() has set them. When a path
 * is held, the reply's send is parked in _waiting until release() runs it. Tests fill the list
 * with device() and may have the requesting device put first.
 */
#include "fakes/fake_devices.h"

#include <algorithm>

using Json = nlohmann::ordered_json;

FakeDevices::FakeDevices(FakeService &service)
{
    // Both paths share one handler, and the captured path lets _answer pick the behaviour and key
    // the queue and hold maps. The handlers capture this.
    for (const QString &path : {kListPath, kKickPath})
        service.on(path, [this, path](const ServiceRequest &request) { return _answer(path, request); });
}

Json FakeDevices::device(qint64 id, const std::string &uuid, const std::string &brand, qint64 os,
                         const std::string &model, const std::string &updateTime)
{
    // The deviceId comes from the id, so id 3 gives "device-3".
    return Json{{"os", os},
                {"uuid", uuid},
                {"id", id},
                {"deviceId", "device-" + std::to_string(id)},
                {"brand", brand},
                {"model", model},
                {"updateTime", updateTime}};
}

void FakeDevices::queue(const QString &path, std::vector<ServiceReply> replies)
{
    for (ServiceReply &reply : replies)
        _queued[path].push_back(std::move(reply));
}

void FakeDevices::release(const QString &path)
{
    _holding.erase(path);
    // The senders are moved out and the entry is erased before any runs, so a send that touches
    // _waiting cannot disturb the loop. The hold was already lifted, so later requests answer at
    // once.
    std::vector<std::function<void()>> sends = std::move(_waiting[path]);
    _waiting.erase(path);
    for (const std::function<void()> &send : sends)
        send();
}

int FakeDevices::waiting(const QString &path) const
{
    const auto found = _waiting.find(path);
    return found == _waiting.end() ? 0 : static_cast<int>(found->second.size());
}

ServiceReply FakeDevices::_answer(const QString &path, const ServiceRequest &request)
{
    ServiceReply reply;
    // A queued reply is taken before anything else, so a queued kick answer removes no device.
    if (auto queued = _queued.find(path); queued != _queued.end() && !queued->second.empty()) {
        reply = std::move(queued->second.front());
        queued->second.pop_front();
    } else if (path == kKickPath) {
        reply = _kick(request);
    } else {
        reply = ServiceReply::ok(_list(request));
    }
    // Holding covers queued and built replies alike. The reply (and a kick's removal) happens now;
    // only the sending waits.
    if (_holding.contains(path))
        reply.defer = [this, path](std::function<void()> send) { _waiting[path].push_back(std::move(send)); };
    return reply;
}

Json FakeDevices::_list(const ServiceRequest &request) const
{
    // Json of a vector is an array, built from the request account's devices when that callback is
    // set.
    Json list = Json(_accounts.devices ? _accounts.devices(request) : _devices);
    const Json body = request.plain.value_or(Json());
    // The caller is added only with listCaller() on and a body carrying a string uuid.
    if (!_listCaller || !body.is_object() || !body.contains("uuid") || !body["uuid"].is_string())
        return list;
    // A uuid already in the list leaves the list unchanged.
    for (const Json &device : list) {
        if (device.value("uuid", Json()) == body["uuid"])
            return list;
    }
    // Fields missing from the body become null; updateTime is always null.
    Json caller{{"os", body.value("os", Json())},
                {"uuid", body["uuid"]},
                {"id", kCallerId},
                {"deviceId", body.value("deviceId", Json())},
                {"brand", body.value("brand", Json())},
                {"model", body.value("model", Json())},
                {"updateTime", nullptr}};
    list.insert(list.begin(), std::move(caller));
    return list;
}

ServiceReply FakeDevices::_kick(const ServiceRequest &request)
{
    const Json body = request.plain.value_or(Json());
    // The body must be an object with an integer userExtId; anything else answers 4000.
    if (!body.is_object() || !body.contains("userExtId") || !body["userExtId"].is_number_integer())
        return ServiceReply::withCode(4000, QStringLiteral("参数错误"));
    const qint64 id = body["userExtId"].get<qint64>();
    // With a signOut callback, that callback alone decides and removes; false answers 4004.
    if (_accounts.signOut) {
        if (!_accounts.signOut(request, id))
            return ServiceReply::withCode(4004, QStringLiteral("设备不存在"));
    } else {
        // Only the first device with an integer id equal to userExtId is removed.
        const auto found = std::find_if(_devices.begin(), _devices.end(), [id](const Json &device) {
            return device.contains("id") && device["id"].is_number_integer() && device["id"].get<qint64>() == id;
        });
        if (found == _devices.end())
            return ServiceReply::withCode(4004, QStringLiteral("设备不存在"));
        _devices.erase(found);
    }
    // No answer callback, or a null answer, gives code 0 with no data.
    const Json answer = _kickAnswer ? _kickAnswer(request) : Json();
    return answer.is_null() ? ServiceReply::ok() : ServiceReply::ok(answer);
}
