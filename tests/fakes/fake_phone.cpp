/*
 * Answers the phone-binding path on a FakeService using the account sessions in FakeBootstrap and
 * the codes and phone owners in FakeLogin. Each request takes the oldest queued reply, or else
 * runs _bind, which may change the bootstrap and login state right away. When holding, only the
 * reply's delivery is postponed: its send is kept in _waiting until release().
 */
#include "fakes/fake_phone.h"

#include <QRegularExpression>

using Json = nlohmann::ordered_json;

FakePhone::FakePhone(FakeService &service, FakeBootstrap &bootstrap, FakeLogin &login)
    : _bootstrap(bootstrap), _login(login)
{
    service.on(kBindPath, [this](const ServiceRequest &request) { return _answer(request); });
}

void FakePhone::queue(std::vector<ServiceReply> replies)
{
    for (ServiceReply &reply : replies)
        _queued.push_back(std::move(reply));
}

void FakePhone::release()
{
    _holding = false;
    // Moves the sends out and clears the member before running them, so a send that leads to a new
    // request cannot change the vector being iterated. Holding is off by then, so such a request
    // is answered at once.
    std::vector<std::function<void()>> sends = std::move(_waiting);
    _waiting.clear();
    for (const std::function<void()> &send : sends)
        send();
}

ServiceReply FakePhone::_answer(const ServiceRequest &request)
{
    ServiceReply reply;
    if (!_queued.empty()) {
        reply = std::move(_queued.front());
        _queued.pop_front();
    } else {
        reply = _bind(request);
    }
    // _bind has already run by this point, so a held bind has changed the account before its
    // answer arrives.
    if (_holding)
        reply.defer = [this](std::function<void()> send) { _waiting.push_back(std::move(send)); };
    return reply;
}

ServiceReply FakePhone::_bind(const ServiceRequest &request)
{
    // A missing or empty Authorization skips the lookup and answers 4003.
    const QString token = request.authorization.value_or(QString());
    Json user = token.isEmpty() ? Json() : _bootstrap.account(token);
    if (!user.is_object())
        return ServiceReply::withCode(4003, QStringLiteral("登录已失效"));
    const QString phone = request.textOf("phone");
    // The code is checked before the number's format, so a malformed number with a rejected code
    // answers the code error.
    if (!_login.acceptsCode(phone, request.textOf("code")))
        return ServiceReply::withCode(FakeLogin::kWrongCode, QStringLiteral("验证码错误"));
    static const QRegularExpression digits(QStringLiteral("^\\d{11}$"));
    if (!digits.match(phone).hasMatch())
        return ServiceReply::withCode(4000, QStringLiteral("手机号格式错误"));
    const QString uid = QString::fromStdString(user.value("uid", std::string()));
    const std::optional<QString> owner = _login.uidOfPhone(phone);
    // A number that already belongs to this same uid passes, so binding it again succeeds.
    if (owner && *owner != uid)
        return ServiceReply::withCode(kPhoneBoundCode, QStringLiteral("该手机号已绑定"));
    // The code is spent only on success; every earlier failure leaves it usable.
    _login.spendCode(phone);
    _login.assignAccount(phone, uid);
    // Every session of the account holds the number.
    user["phoneNum"] = phone.toStdString();
    // Stores the updated user back under the requesting token, then updates the copies held under
    // the uid.
    _bootstrap.addAccount(token, user);
    if (!uid.isEmpty())
        _bootstrap.updateUser(uid, [&phone](Json &held) { held["phoneNum"] = phone.toStdString(); });
    return ServiceReply::ok(Json{{"token", token.toStdString()}, {"userInfo", user}});
}
