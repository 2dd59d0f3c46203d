/*
 * Serves the two report paths on a fake HTTPS server and answers each request from a per-path
 * queue of scripted replies, falling back to a success reply when none is queued. While recording,
 * each request body is parsed as JSON and kept per path. A body that is not JSON is kept as a
 * discarded value, since parsing never throws.
 */
#include "fakes/fake_reports.h"

using Json = nlohmann::ordered_json;

FakeReports::FakeReports(FakeHttpsServer &server)
{
    for (const QString &path : {kBoostLogPath, kNetworkFailPath}) {
        server.on(path, [this, path](const FakeRequest &request) {
            if (_recording)
                _bodies[path].push_back(Json::parse(request.body.toStdString(), nullptr, false));
            // Queued replies are used first-in, first-out. Once a path's queue is empty, every
            // later request gets ok().
            if (auto queued = _queued.find(path); queued != _queued.end() && !queued->second.empty()) {
                FakeReply reply = std::move(queued->second.front());
                queued->second.pop_front();
                return reply;
            }
            return ok();
        });
    }
}

FakeReply FakeReports::ok()
{
    return withCode(0);
}

FakeReply FakeReports::withCode(int code, int httpStatus)
{
    // For example, withCode(0) gives {"code":0,"message":"success"} with HTTP 200, and withCode(7,
    // 500) gives {"code":7,"message":"error"} with HTTP 500.
    const Json body = {{"code", code}, {"message", code == 0 ? "success" : "error"}};
    return FakeReply::json(QByteArray::fromStdString(body.dump()), httpStatus);
}

void FakeReports::queue(const QString &path, std::vector<FakeReply> replies)
{
    for (FakeReply &reply : replies)
        _queued[path].push_back(std::move(reply));
}

std::vector<Json> FakeReports::bodies(const QString &path) const
{
    const auto found = _bodies.find(path);
    return found == _bodies.end() ? std::vector<Json>{} : found->second;
}

void FakeReports::serveIpLookup(FakeHttpsServer &server, const QString &path)
{
    server.on(path, [](const FakeRequest &request) {
        const Json answer = {{"ip", request.peerAddress.toStdString()}, {"org", "Vrel fake lookup"}};
        return FakeReply::json(QByteArray::fromStdString(answer.dump()));
    });
}
