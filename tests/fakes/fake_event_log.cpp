/*
 * Records and answers the event endpoint on a FakeHttpsServer. The state lives in a shared_ptr
 * that the handler reaches through a weak_ptr, so a handler that runs after the FakeEventLog is
 * gone answers 404. Uploads are kept only while recording is on; replies follow the script.
 */
#include "fakes/fake_event_log.h"

FakeEventLog::FakeEventLog(FakeHttpsServer &server)
{
    std::weak_ptr<State> weak = _state;
    server.on(QLatin1String(kPath), [weak](const FakeRequest &request) {
        auto state = weak.lock();
        if (!state)
            return FakeReply::json("{}", 404);
        if (state->recording) {
            state->requests.push_back(request);
            // The parse runs without exceptions, so a body that is not JSON is discarded and
            // stored as null.
            Json body = Json::parse(request.body.toStdString(), nullptr, false);
            state->uploads.push_back(body.is_discarded() ? Json(nullptr) : body);
        }
        if (state->replies.empty())
            return withCode(0);
        // The index is clamped to the last reply: with two scripted replies, the third request and
        // every later one get replies[1].
        const std::size_t index = std::min(state->next, state->replies.size() - 1);
        ++state->next;
        return state->replies[index];
    });
}

void FakeEventLog::script(std::vector<FakeReply> replies)
{
    _state->replies = std::move(replies);
    // A new script starts from its first reply.
    _state->next = 0;
}

FakeReply FakeEventLog::withCode(qint64 code)
{
    Json body = {{"code", code}, {"message", code == 0 ? "success" : "error"}};
    return FakeReply::json(QByteArray::fromStdString(body.dump()));
}

std::vector<QString> FakeEventLog::eventNames() const
{
    std::vector<QString> names;
    for (const Json &upload : _state->uploads) {
        // Uploads without "events" are skipped; an event without eventName yields an empty name.
        if (!upload.is_object() || !upload.contains("events"))
            continue;
        for (const Json &event : upload["events"])
            names.push_back(QString::fromStdString(event.value("eventName", std::string())));
    }
    return names;
}

void FakeEventLog::clear()
{
    // The script and its position are kept.
    _state->uploads.clear();
    _state->requests.clear();
}
