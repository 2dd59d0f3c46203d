#pragma once

// FakeReports: the service's plain report endpoints on a server: the proxy
// core's access-log report /s/v1/boost/log and the network report
// /s/v1/network/fail/log. Plain JSON, no login token. Each answers
// {"code":0,"message":"success"}, or first the answers queued for it, in
// order, and keeps the JSON bodies it received (null for a body that is not
// JSON) while recording.
//
// serveIpLookup(): an IP-lookup service on a server: GET `path` answers
// {"ip": the address the request came from, "org": "Vrel fake lookup"}.

#include "fakes/fake_https_server.h"

#include <nlohmann/json.hpp>

#include <deque>
#include <map>
#include <vector>

class FakeReports {
public:
    using Json = nlohmann::ordered_json;

    static inline const QString kBoostLogPath = QStringLiteral("/s/v1/boost/log");
    static inline const QString kNetworkFailPath = QStringLiteral("/s/v1/network/fail/log");

    explicit FakeReports(FakeHttpsServer &server);
    FakeReports(const FakeReports &) = delete;
    FakeReports &operator=(const FakeReports &) = delete;

    void queue(const QString &path, std::vector<FakeReply> replies);
    std::vector<Json> bodies(const QString &path) const;
    int requests(const QString &path) const { return static_cast<int>(bodies(path).size()); }
    // Forgets the queued answers and the bodies.
    void reset()
    {
        _queued.clear();
        _bodies.clear();
    }
    // A service that runs for long keeps no bodies.
    void setRecording(bool recording) { _recording = recording; }

    // The plain success answer, and one with another code.
    static FakeReply ok();
    static FakeReply withCode(int code, int httpStatus = 200);

    static void serveIpLookup(FakeHttpsServer &server, const QString &path);

private:
    bool _recording = true;
    std::map<QString, std::deque<FakeReply>> _queued;
    std::map<QString, std::vector<Json>> _bodies;
};
