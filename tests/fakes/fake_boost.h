#pragma once

// FakeBoost: the boost endpoints of the service on a FakeService:
//  - /s/v1/line/config/info/v3: the line's business configuration;
//  - /s/v1/line/boost/start, /s/v1/line/boost/ping, /s/v1/line/boost/end.
// Each endpoint gives its standing answer (the set configuration, status 0,
// status 0, code 0), or first the answers queued for it, in order; a gate set
// on a path sees each request before the standing answer and may answer in its
// place. Every request is recorded with its decrypted body. With a line list to check
// (checkLinesOf), the configuration of a line id that is not in it answers
// 4701, as the service does for a withdrawn line.

#include "fakes/fake_service.h"

#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class FakeBoost {
public:
    using Json = nlohmann::ordered_json;

    static inline const QString kConfigPath = QStringLiteral("/s/v1/line/config/info/v3");
    static inline const QString kStartPath = QStringLiteral("/s/v1/line/boost/start");
    static inline const QString kPingPath = QStringLiteral("/s/v1/line/boost/ping");
    static inline const QString kEndPath = QStringLiteral("/s/v1/line/boost/end");

    explicit FakeBoost(FakeService &service);

    // The data of a successful business configuration answer.
    void setConfig(Json config);
    // Fits the configuration to each request (for instance the account's free
    // trial) before it is answered.
    using ConfigEdit = std::function<void(Json &config, const ServiceRequest &request)>;
    void setConfigEdit(ConfigEdit edit) { _configEdit = std::move(edit); }
    // The lines whose configuration is given; any other id answers 4701.
    // `lines` outlives this fake.
    void checkLinesOf(const FakeLineList &lines) { _lineList = &lines; }
    static constexpr qint64 kLineWithdrawn = 4701;
    const Json &config() const { return _config; }
    // The answer of `path` from now on (the configuration path: in place of
    // the set configuration).
    void setAnswer(const QString &path, ServiceReply reply);
    // Answers for the next requests of `path`, before the standing one.
    void queue(const QString &path, std::vector<ServiceReply> replies);
    // Sees each request of `path` that no queued answer took; an answer from
    // it is sent in place of the standing one.
    using Gate = std::function<std::optional<ServiceReply>(const ServiceRequest &request)>;
    void setGate(const QString &path, Gate gate) { _gates[path] = std::move(gate); }

    // The decrypted bodies `path` received, in order (null for a body that
    // did not decrypt).
    std::vector<Json> bodies(const QString &path) const;
    int requests(const QString &path) const;

    // A business configuration: serial "serial-1", beatTime 60, freeTrial
    // 3600, expireTime, a routing section the proxy core accepts, `nodes`.
    static Json businessConfig(const Json &nodes);
    // {"domainStrategy": "AsIs", "rules": [...]}: loopback and private
    // networks direct (by address, so that no geo file is needed).
    static Json routing();

private:
    ServiceReply _answer(const QString &path, const ServiceRequest &request);

    Json _config = Json::object();
    ConfigEdit _configEdit;
    const FakeLineList *_lineList = nullptr;
    std::map<QString, ServiceReply> _standing;
    std::map<QString, std::deque<ServiceReply>> _queued;
    std::map<QString, Gate> _gates;
    std::map<QString, std::vector<Json>> _bodies;
};
