#pragma once

// FakeEventLog: the plain JSON usage-event endpoint (/s/v1/event/log) on a
// FakeHttpsServer. It records every upload and answers {"code":0} unless
// scripted otherwise.

#include "fakes/fake_https_server.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

class FakeEventLog {
public:
    using Json = nlohmann::ordered_json;

    static constexpr const char *kPath = "/s/v1/event/log";

    explicit FakeEventLog(FakeHttpsServer &server);

    // Answers in this order; the last answer repeats.
    void script(std::vector<FakeReply> replies);
    // {"code": code, "message": ...} with HTTP status 200.
    static FakeReply withCode(qint64 code);

    // The uploads' bodies in arrival order (null for a body that is not JSON).
    const std::vector<Json> &uploads() const { return _state->uploads; }
    int uploadCount() const { return static_cast<int>(_state->uploads.size()); }
    // The names of every uploaded event, in order.
    std::vector<QString> eventNames() const;
    const std::vector<FakeRequest> &requests() const { return _state->requests; }
    void clear();
    // An endpoint that runs for long keeps no uploads.
    void setRecording(bool recording) { _state->recording = recording; }

private:
    struct State {
        std::vector<FakeReply> replies;
        std::size_t next = 0;
        std::vector<Json> uploads;
        std::vector<FakeRequest> requests;
        bool recording = true;
    };
    std::shared_ptr<State> _state = std::make_shared<State>();
};
