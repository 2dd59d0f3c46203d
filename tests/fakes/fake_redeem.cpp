/*
 * Answers the redeem path on a FakeService from a table of known codes. Queued replies go out
 * first and skip every check. Otherwise the body must hold a text "code" found in the table. The
 * observer hears only about codes that are found.
 */
#include "fakes/fake_redeem.h"

using Json = nlohmann::ordered_json;

FakeRedeem::FakeRedeem(FakeService &service)
{
    service.on(kRedeemPath, [this](const ServiceRequest &request) { return _answer(request); });
}

void FakeRedeem::addCode(const QString &code, std::optional<Json> data)
{
    // Adding a code again replaces its data.
    _codes[code] = std::move(data);
}

void FakeRedeem::queue(std::vector<ServiceReply> replies)
{
    for (ServiceReply &reply : replies)
        _queued.push_back(std::move(reply));
}

ServiceReply FakeRedeem::_answer(const ServiceRequest &request)
{
    // A queued reply is used whatever the body holds, and the observer is not told.
    if (!_queued.empty()) {
        ServiceReply reply = std::move(_queued.front());
        _queued.pop_front();
        return reply;
    }
    const Json body = request.plain.value_or(Json());
    if (!body.is_object() || !body.contains("code") || !body["code"].is_string())
        return ServiceReply::withCode(4000, QStringLiteral("参数错误"));
    const QString code = QString::fromStdString(body["code"].get<std::string>());
    const auto found = _codes.find(code);
    if (found == _codes.end())
        return ServiceReply::withCode(kUnknownCode, kUnknownMessage);
    if (_observer)
        _observer(request, code);
    return ServiceReply::ok(found->second);
}
