/*
 * Answers the boost endpoints of a fake service in a fixed priority: each body is recorded, then a
 * queued reply, a gate's reply or a standing reply is sent, else the configuration, edited per
 * request. Start, ping and end get standing replies here, so normally only the configuration path
 * reaches the line check and _config.
 */
#include "fakes/fake_boost.h"

#include <algorithm>

using Json = nlohmann::ordered_json;

FakeBoost::FakeBoost(FakeService &service)
{
    // The configuration path gets no standing answer, so it falls through to _config.
    _standing[kStartPath] = ServiceReply::ok(Json{{"left", 0}, {"status", 0}});
    _standing[kPingPath] = ServiceReply::ok(Json{{"left", 0}, {"status", 0}});
    _standing[kEndPath] = ServiceReply::ok();
    for (const QString &path : {kConfigPath, kStartPath, kPingPath, kEndPath})
        service.on(path, [this, path](const ServiceRequest &request) { return _answer(path, request); });
}

void FakeBoost::setConfig(Json config)
{
    _config = std::move(config);
    // Drops a config answer set with setAnswer, so the new configuration is served.
    _standing.erase(kConfigPath);
}

void FakeBoost::setAnswer(const QString &path, ServiceReply reply)
{
    _standing[path] = std::move(reply);
}

void FakeBoost::queue(const QString &path, std::vector<ServiceReply> replies)
{
    for (ServiceReply &reply : replies)
        _queued[path].push_back(std::move(reply));
}

std::vector<Json> FakeBoost::bodies(const QString &path) const
{
    const auto found = _bodies.find(path);
    // Returns a copy; an unknown path gives an empty list.
    return found == _bodies.end() ? std::vector<Json>{} : found->second;
}

int FakeBoost::requests(const QString &path) const
{
    // Counts recorded bodies, so requests answered from a queue or a gate count too.
    return static_cast<int>(bodies(path).size());
}

ServiceReply FakeBoost::_answer(const QString &path, const ServiceRequest &request)
{
    // Recorded before any answer is chosen; a body that did not decrypt is stored as null.
    _bodies[path].push_back(request.plain.value_or(Json()));
    if (auto queued = _queued.find(path); queued != _queued.end() && !queued->second.empty()) {
        ServiceReply reply = std::move(queued->second.front());
        queued->second.pop_front();
        return reply;
    }
    if (auto gate = _gates.find(path); gate != _gates.end() && gate->second) {
        if (std::optional<ServiceReply> reply = gate->second(request))
            return std::move(*reply);
    }
    if (auto standing = _standing.find(path); standing != _standing.end())
        return standing->second;
    // A missing id compares as null and passes only if some listed line also lacks an id; e.g. id
    // 7 absent from the list answers kLineWithdrawn.
    if (_lineList != nullptr) {
        const Json id = request.plain && request.plain->is_object() ? request.plain->value("id", Json()) : Json();
        const Json &lines = _lineList->lines();
        const bool listed = lines.is_array() && std::any_of(lines.begin(), lines.end(), [&id](const Json &line) {
                                return line.is_object() && line.value("id", Json()) == id;
                            });
        if (!listed)
            return ServiceReply::withCode(kLineWithdrawn, QStringLiteral("线路已下线"));
    }
    // The edit works on a copy, so _config is unchanged between requests.
    Json config = _config;
    if (_configEdit)
        _configEdit(config, request);
    return ServiceReply::ok(std::move(config));
}

Json FakeBoost::routing()
{
    return Json{
        {"domainStrategy", "AsIs"},
        {"rules",
         Json::array({Json{{"type", "field"},
                           {"ip", Json::array({"127.0.0.0/8", "10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16"})},
                           {"outboundTag", "direct"}}})}};
}

Json FakeBoost::businessConfig(const Json &nodes)
{
    // "router" holds the routing object serialised to a string, not nested JSON.
    return Json{{"id", 9001},
                {"beatTime", 60},
                {"freeTrial", 3600},
                {"serial", "serial-1"},
                {"router", routing().dump()},
                {"expireTime", 1735689600},
                {"nodes", nodes}};
}
