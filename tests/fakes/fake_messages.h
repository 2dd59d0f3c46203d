#pragma once

// FakeMessages: the message endpoints of the service on a FakeService, over a
// small in-memory mailbox:
//  - /s/v1/message/system/list and /s/v1/message/other/list: pages of `limit`
//    messages (20 when not given) of the category, in mailbox order, from the
//    offset the cursor names ("" is the start); the next cursor is "" after
//    the last message;
//  - /s/v1/message/unread: the totals (every unread message counts, the dot
//    shows while any is unread);
//  - /s/v1/message/read ({category, ids} or {all: true}) and
//    /s/v1/message/delete ({category, id}): change the mailbox and answer
//    the totals after the change; an unknown message answers 4004;
//  - /s/v1/feedback/info ({id}): the feedback set for that id, else 4004.
// Answers queued for a path go out first, in order; `hold` keeps the
// following answers of a path until `release`. Every request's decrypted
// body is recorded.

#include "fakes/fake_service.h"

#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <vector>

class FakeMessages {
public:
    using Json = nlohmann::ordered_json;

    static inline const QString kSystemListPath = QStringLiteral("/s/v1/message/system/list");
    static inline const QString kMineListPath = QStringLiteral("/s/v1/message/other/list");
    static inline const QString kUnreadPath = QStringLiteral("/s/v1/message/unread");
    static inline const QString kReadPath = QStringLiteral("/s/v1/message/read");
    static inline const QString kDeletePath = QStringLiteral("/s/v1/message/delete");
    static inline const QString kFeedbackInfoPath = QStringLiteral("/s/v1/feedback/info");

    explicit FakeMessages(FakeService &service);

    // A message as the service sends it; `category` is "system", "trial",
    // "feedback" or "member_service".
    static Json message(qint64 id, const std::string &category, const std::string &title, const std::string &content,
                        const std::string &sendTime, bool isRead = false, const std::string &eventKey = "0");
    // A submitted feedback with the service's reply ("" for none, no reply
    // time then).
    static Json feedback(qint64 id, const std::string &content, const std::string &createTime, const std::string &reply,
                         const std::string &replyTime);

    // Appends to the mailbox.
    void add(Json message);
    void clear() { _messages.clear(); }
    void setFeedback(qint64 id, Json detail) { _feedbacks[id] = std::move(detail); }
    // The feedback set for `id`, or null.
    Json feedbackFor(qint64 id) const
    {
        const auto found = _feedbacks.find(id);
        return found == _feedbacks.end() ? Json() : found->second;
    }
    const std::vector<Json> &messages() const { return _messages; }
    Json totals() const;

    // Answers for the next requests of `path`, before the mailbox's.
    void queue(const QString &path, std::vector<ServiceReply> replies);
    // The following answers of `path` wait until release(path) sends them.
    void hold(const QString &path) { _holding.insert(path); }
    // Sends the waiting answers of `path`, oldest first (the path stops holding).
    void release(const QString &path);
    int waiting(const QString &path) const;

    std::vector<Json> bodies(const QString &path) const;
    int requests(const QString &path) const { return static_cast<int>(bodies(path).size()); }
    void clearRequests() { _bodies.clear(); }

private:
    ServiceReply _answer(const QString &path, const ServiceRequest &request);
    ServiceReply _mailbox(const QString &path, const Json &body);
    ServiceReply _page(bool system, const Json &body) const;

    std::vector<Json> _messages;
    std::map<qint64, Json> _feedbacks;
    std::map<QString, std::deque<ServiceReply>> _queued;
    std::set<QString> _holding;
    std::map<QString, std::vector<std::function<void()>>> _waiting;
    std::map<QString, std::vector<Json>> _bodies;
};
