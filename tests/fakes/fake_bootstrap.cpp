#include "fakes/fake_bootstrap.h"

FakeBootstrap::FakeBootstrap(FakeService &service) : _eventLog(service.server())
{
    _startup = Json{{"reviewStatus", false},
                    {"SupportStaff", "https://support.test.invalid/chat"},
                    {"SupportStaffId", "support-test"},
                    {"probe_interval", 3600}};
    service.on(QStringLiteral("/s/v1/init"), [this](const ServiceRequest &request) { return _init(request); });
    service.on(QStringLiteral("/s/v1/user/info"),
               [this](const ServiceRequest &request) { return _userInfo(request); });
    service.on(QStringLiteral("/s/v1/startup"), [this](const ServiceRequest &) { return ServiceReply::ok(_startup); });
}

void FakeBootstrap::addAccount(const QString &token, Json userInfo)
{
    _accounts[token] = std::move(userInfo);
}

FakeBootstrap::Json FakeBootstrap::account(const QString &token) const
{
    auto it = _accounts.find(token);
    return it == _accounts.end() ? Json(nullptr) : it->second;
}

ServiceReply FakeBootstrap::_init(const ServiceRequest &request)
{
    const QString token = request.authorization.value_or(QString());
    auto it = _accounts.find(token);
    if (it != _accounts.end())
        return ServiceReply::ok(Json{{"token", token.toStdString()}, {"newDevice", 0}, {"userInfo", it->second}});

    ++_guests;
    _lastGuestToken = QStringLiteral("guest-token-%1-0123456789").arg(_guests);
    const std::string uid = std::to_string(9000 + _guests);
    Json guest = {{"status", 0},     {"uid", uid},         {"nickname", "游客" + uid},
                  {"avatar", ""},    {"tourist", 1},       {"uuid", "uuid-" + uid},
                  {"phoneNum", ""},  {"vip", 0},           {"vipTime", ""},
                  {"vipNum", 0},     {"freeTrial", 600},   {"wxBind", 0}};
    _accounts[_lastGuestToken] = guest;
    return ServiceReply::ok(Json{{"token", _lastGuestToken.toStdString()},
                                 {"newDevice", 1},
                                 {"userInfo", guest},
                                 {"copyWrite", "欢迎使用"},
                                 {"popUpList", Json::array()}});
}

ServiceReply FakeBootstrap::_userInfo(const ServiceRequest &request)
{
    const QString token = request.authorization.value_or(QString());
    auto it = _accounts.find(token);
    if (it == _accounts.end())
        return ServiceReply::withCode(4003, QStringLiteral("token invalid"));
    return ServiceReply::ok(Json{{"userInfo", it->second}});
}
