#include "fakes/fake_domains.h"

#include <nlohmann/json.hpp>

FakeOrigin::FakeOrigin(QString name) : _name(std::move(name))
{
    _service.server().on(kHealthPath, [this](const FakeRequest &) {
        FakeReply reply = FakeReply::json("{}", _healthStatus);
        reply.delayMs = _healthDelayMs;
        reply.hold = _holdHealth;
        return reply;
    });
    _service.on(kReportPath, [](const ServiceRequest &) { return ServiceReply::ok(); });
    _service.on(kApiPath, [this](const ServiceRequest &) {
        if (_apiFailure != 0)
            return ServiceReply::httpError(_apiFailure);
        return ServiceReply::ok(nlohmann::ordered_json{{"from", _name.toStdString()}});
    });
}

bool FakeOrigin::start()
{
    if (!_service.start(_port))
        return false;
    _port = _service.server().port();
    _origin = _service.origin();
    return true;
}

void FakeOrigin::stop()
{
    _service.stop();
}

int FakeOrigin::healthProbes()
{
    return static_cast<int>(_service.server().requestsTo(kHealthPath).size());
}

FakeEmergencyList::FakeEmergencyList()
{
    _server.on(kPath, [this](const FakeRequest &) {
        FakeReply reply;
        reply.contentType = "text/plain; charset=utf-8";
        reply.hold = _hold;
        if (!_redirect.isEmpty()) {
            reply.status = 302;
            reply.headers.insert("Location", _redirect.toUtf8());
            return reply;
        }
        reply.status = _status;
        reply.body = _text;
        return reply;
    });
}

void FakeEmergencyList::setText(const QByteArray &text, int status)
{
    _text = text;
    _status = status;
    _redirect.clear();
}

void FakeEmergencyList::redirectTo(const QString &location)
{
    _redirect = location;
}

QByteArray FakeEmergencyList::listOf(const std::vector<std::pair<QString, QString>> &groups)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto &[api, h5] : groups)
        list.push_back({{"api", api.toStdString()}, {"h5", h5.toStdString()}});
    return QByteArray::fromStdString(list.dump());
}
