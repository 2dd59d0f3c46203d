/*
 * Fakes the message centre endpoints on a FakeService. The constructor routes six paths to
 * _answer, which logs each request body per path and answers from that path's queue first,
 * otherwise from _mailbox over the in-memory message list and the feedback map. A path put on hold
 * gets a defer hook that parks each send in _waiting until release() runs them. List paths page
 * system or other messages with a numeric cursor; read and delete change the list and answer with
 * fresh unread totals.
 */
#include "fakes/fake_messages.h"

#include <algorithm>

using Json = nlohmann::ordered_json;

namespace {

// The code answered for an unknown message, feedback or path.
constexpr qint64 kUnknown = 4004;

bool isSystem(const Json &message)
{
    return message.value("category", std::string()) == "system";
}

// Ids compare as text, so a request id of "7" matches a stored 7 and the reverse; any other JSON
// type gives an empty string.
std::string idText(const Json &value)
{
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_number_integer())
        return std::to_string(value.get<qint64>());
    return std::string();
}

} // namespace

FakeMessages::FakeMessages(FakeService &service)
{
    // Each lambda captures its own path by value, so _answer knows which endpoint was called.
    for (const QString &path : {kSystemListPath, kMineListPath, kUnreadPath, kReadPath, kDeletePath, kFeedbackInfoPath})
        service.on(path, [this, path](const ServiceRequest &request) { return _answer(path, request); });
}

Json FakeMessages::message(qint64 id, const std::string &category, const std::string &title, const std::string &content,
                           const std::string &sendTime, bool isRead, const std::string &eventKey)
{
    // Any category other than system, trial or feedback gets the membership service name.
    const std::string name = category == "system"     ? "系统通知"
                             : category == "trial"    ? "试用通知"
                             : category == "feedback" ? "反馈回复"
                                                      : "会员服务";
    return Json{{"id", id},       {"category", category}, {"category_name", name}, {"event_key", eventKey},
                {"title", title}, {"content", content},   {"sendTime", sendTime},  {"isRead", isRead ? 1 : 0},
                {"badgeMode", 1}};
}

Json FakeMessages::feedback(qint64 id, const std::string &content, const std::string &createTime,
                            const std::string &reply, const std::string &replyTime)
{
    // Status is 1 only when there is a reply, and an empty replyTime becomes JSON null.
    return Json{{"id", id},
                {"createTime", createTime},
                {"status", reply.empty() ? 0 : 1},
                {"concat", ""},
                {"content", content},
                {"files", Json::array()},
                {"reply", reply},
                {"replyTime", replyTime.empty() ? Json() : Json(replyTime)},
                {"evaluate", 0}};
}

void FakeMessages::add(Json message)
{
    _messages.push_back(std::move(message));
}

Json FakeMessages::totals() const
{
    qint64 system = 0;
    qint64 other = 0;
    for (const Json &message : _messages) {
        // A message without isRead counts as unread; two unread system messages and one unread
        // trial message give numberCount 3, system 2 and other 1.
        if (message.value("isRead", 0) == 1)
            continue;
        (isSystem(message) ? system : other) += 1;
    }
    return Json{{"numberCount", system + other},
                {"hasDot", system + other > 0},
                {"system", {{"numberCount", system}, {"dotCount", 0}}},
                {"other", {{"numberCount", other}, {"dotCount", 0}}}};
}

void FakeMessages::queue(const QString &path, std::vector<ServiceReply> replies)
{
    for (ServiceReply &reply : replies)
        _queued[path].push_back(std::move(reply));
}

void FakeMessages::release(const QString &path)
{
    _holding.erase(path);
    // The hold is lifted before the sends run, so requests arriving from then on are answered at
    // once.
    std::vector<std::function<void()>> sends = std::move(_waiting[path]);
    _waiting.erase(path);
    for (const std::function<void()> &send : sends)
        send();
}

int FakeMessages::waiting(const QString &path) const
{
    const auto found = _waiting.find(path);
    return found == _waiting.end() ? 0 : static_cast<int>(found->second.size());
}

std::vector<Json> FakeMessages::bodies(const QString &path) const
{
    const auto found = _bodies.find(path);
    return found == _bodies.end() ? std::vector<Json>{} : found->second;
}

ServiceReply FakeMessages::_answer(const QString &path, const ServiceRequest &request)
{
    const Json body = request.plain.value_or(Json());
    _bodies[path].push_back(body);
    ServiceReply reply;
    if (auto queued = _queued.find(path); queued != _queued.end() && !queued->second.empty()) {
        reply = std::move(queued->second.front());
        queued->second.pop_front();
    } else {
        reply = _mailbox(path, body);
    }
    // The hold also applies to queued replies, not only to mailbox answers.
    if (_holding.contains(path))
        reply.defer = [this, path](std::function<void()> send) { _waiting[path].push_back(std::move(send)); };
    return reply;
}

ServiceReply FakeMessages::_page(bool system, const Json &body) const
{
    std::vector<Json> category;
    for (const Json &message : _messages) {
        if (isSystem(message) == system)
            category.push_back(message);
    }
    // The limit is used only when it is an unsigned integer, otherwise 20; with 45 messages and
    // limit 20, cursor "20" gives items 20 to 39 and nextCursor "40", and cursor "40" gives 40 to
    // 44 and an empty nextCursor.
    const std::size_t limit =
        body.is_object() && body.value("limit", Json()).is_number_unsigned() ? body.at("limit").get<std::size_t>() : 20;
    const std::string cursor = body.is_object() ? body.value("cursor", std::string()) : std::string();
    std::size_t offset = 0;
    if (!cursor.empty()) {
        try {
            // A cursor that stoul cannot read answers code 4000.
            offset = static_cast<std::size_t>(std::stoul(cursor));
        } catch (...) {
            return ServiceReply::withCode(4000, QStringLiteral("无效的游标"));
        }
    }
    Json list = Json::array();
    for (std::size_t i = offset; i < category.size() && i < offset + limit; ++i)
        list.push_back(category[i]);
    const std::size_t next = offset + limit;
    return ServiceReply::ok(Json{{"list", list}, {"nextCursor", next < category.size() ? std::to_string(next) : ""}});
}

ServiceReply FakeMessages::_mailbox(const QString &path, const Json &body)
{
    if (path == kSystemListPath || path == kMineListPath)
        return _page(path == kSystemListPath, body);
    if (path == kUnreadPath)
        return ServiceReply::ok(totals());
    if (!body.is_object())
        return ServiceReply::withCode(4000, QStringLiteral("参数错误"));
    const std::string category = body.value("category", std::string());
    const auto matches = [&category](const Json &message, const std::string &id) {
        return message.value("category", std::string()) == category && idText(message.value("id", Json())) == id;
    };
    if (path == kReadPath) {
        // "all" marks messages of every category read, whatever category the body gives.
        if (body.value("all", false)) {
            for (Json &message : _messages)
                message["isRead"] = 1;
            return ServiceReply::ok(totals());
        }
        // Each id must match together with the body's category; one match is enough for success,
        // and none answers kUnknown.
        const Json ids = body.value("ids", Json::array());
        bool found = false;
        for (const Json &id : ids) {
            for (Json &message : _messages) {
                if (matches(message, idText(id))) {
                    message["isRead"] = 1;
                    found = true;
                }
            }
        }
        return found ? ServiceReply::ok(totals()) : ServiceReply::withCode(kUnknown, QStringLiteral("消息不存在"));
    }
    if (path == kDeletePath) {
        const std::string id = idText(body.value("id", Json()));
        // Every message with the matching category and id is removed.
        const auto removed = std::erase_if(_messages, [&](const Json &message) { return matches(message, id); });
        return removed > 0 ? ServiceReply::ok(totals())
                           : ServiceReply::withCode(kUnknown, QStringLiteral("消息不存在"));
    }
    if (path == kFeedbackInfoPath) {
        const Json id = body.value("id", Json());
        // The feedback id must be a JSON integer; a string id answers kUnknown.
        if (id.is_number_integer()) {
            if (auto found = _feedbacks.find(id.get<qint64>()); found != _feedbacks.end())
                return ServiceReply::ok(found->second);
        }
        return ServiceReply::withCode(kUnknown, QStringLiteral("反馈不存在"));
    }
    return ServiceReply::withCode(kUnknown, QStringLiteral("不存在"));
}
