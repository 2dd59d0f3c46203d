/*
 * Puts the fakes for origin choice on loopback servers. Each handler captures a weak_ptr to state
 * held in a shared_ptr, so setters change the answers to later requests, and a handler that runs
 * after its owner is gone answers 404. FakeOrigin owns a FakeService carrying these endpoints plus
 * a demo API, and its start() reuses the first port, so a restarted origin keeps its address.
 */
#include "fakes/fake_domains.h"

#include <nlohmann/json.hpp>

FakeDomainEndpoints::FakeDomainEndpoints(FakeService &service)
{
    std::weak_ptr<Health> weak = _health;
    service.server().on(kHealthPath, [weak](const FakeRequest &) {
        auto health = weak.lock();
        if (!health)
            return FakeReply::json("{}", 404);
        // The status, delay and hold are read fresh for each request; the body is always "{}".
        FakeReply reply = FakeReply::json("{}", health->status);
        reply.delayMs = health->delayMs;
        reply.hold = health->hold;
        return reply;
    });
    service.on(kReportPath, [](const ServiceRequest &) { return ServiceReply::ok(); });
}

FakeEmergencyListEndpoint::FakeEmergencyListEndpoint(FakeHttpsServer &server)
{
    std::weak_ptr<List> weak = _list;
    server.on(kPath, [weak](const FakeRequest &) {
        auto list = weak.lock();
        if (!list)
            return FakeReply::json("{}", 404);
        FakeReply reply;
        reply.contentType = "text/plain; charset=utf-8";
        reply.hold = list->hold;
        // A non-empty redirect wins over the text and status, answering 302 with Location.
        if (!list->redirect.isEmpty()) {
            reply.status = 302;
            reply.headers.insert("Location", list->redirect.toUtf8());
            return reply;
        }
        reply.status = list->status;
        reply.body = list->text;
        return reply;
    });
}

// Setting text clears any redirect, so the text is served again.
void FakeEmergencyListEndpoint::setText(const QByteArray &text, int status)
{
    _list->text = text;
    _list->status = status;
    _list->redirect.clear();
}

QByteArray FakeEmergencyListEndpoint::listOf(const std::vector<std::pair<QString, QString>> &groups)
{
    // For example {{"a","b"}} gives [{"api":"a","h5":"b"}].
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto &[api, h5] : groups)
        list.push_back({{"api", api.toStdString()}, {"h5", h5.toStdString()}});
    return QByteArray::fromStdString(list.dump());
}

// _endpoints is built on _service, which is declared before it and so exists first.
FakeOrigin::FakeOrigin(QString name) : _name(std::move(name)), _endpoints(_service)
{
    _service.on(kApiPath, [this](const ServiceRequest &) {
        // A nonzero failure affects only this API path; health is served on the server directly.
        if (_apiFailure != 0)
            return ServiceReply::httpError(_apiFailure);
        return ServiceReply::ok(nlohmann::ordered_json{{"from", _name.toStdString()}});
    });
}

bool FakeOrigin::start()
{
    // The first call passes port 0; the port the server took is kept for later starts.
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
