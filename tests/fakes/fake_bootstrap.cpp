/*
 * Keeps the fake service's accounts by login token and answers init, user info and startup from
 * them. Init either resumes the account of a known token or creates a numbered guest, and records
 * the device named in the body. The account fake and tests add and edit users through addAccount
 * and updateUser; each change calls the state observer, and state and restoreState carry accounts,
 * devices and the guest count out and back as JSON.
 */
#include "fakes/fake_bootstrap.h"

#include <algorithm>

namespace {

// Guest 2 gives "guest-token-2-0123456789"; restoreState rebuilds the last token the same way.
QString guestToken(int guest)
{
    return QStringLiteral("guest-token-%1-0123456789").arg(guest);
}

} // namespace

FakeBootstrap::FakeBootstrap(FakeService &service) : _service(service), _eventLog(service.server())
{
    _startup = Json{{"reviewStatus", false},
                    {"SupportStaff", "https://support.test.invalid/chat"},
                    {"SupportStaffId", "support-test"},
                    {"probe_interval", 3600}};
    service.on(QStringLiteral("/s/v1/init"), [this](const ServiceRequest &request) { return _init(request); });
    service.on(QStringLiteral("/s/v1/user/info"), [this](const ServiceRequest &request) { return _userInfo(request); });
    // Startup needs no token and returns _startup unchanged.
    service.on(QStringLiteral("/s/v1/startup"), [this](const ServiceRequest &) { return ServiceReply::ok(_startup); });
}

void FakeBootstrap::requireKnownTokens()
{
    _service.setGate([this](const ServiceRequest &request) -> std::optional<ServiceReply> {
        // Init stays open because it is how a client gets a token; any other path needs a token
        // already in _accounts, else 4003.
        if (request.raw.path == QLatin1String("/s/v1/init") ||
            _accounts.count(request.authorization.value_or(QString())) != 0)
            return std::nullopt;
        return ServiceReply::withCode(4003, QStringLiteral("token invalid"));
    });
}

void FakeBootstrap::addAccount(const QString &token, Json userInfo)
{
    // An existing token is overwritten.
    _accounts[token] = std::move(userInfo);
    _changed();
}

FakeBootstrap::Json FakeBootstrap::account(const QString &token) const
{
    auto it = _accounts.find(token);
    // An unknown token gives JSON null, which callers test with is_null.
    return it == _accounts.end() ? Json(nullptr) : it->second;
}

FakeBootstrap::Json FakeBootstrap::userOfUid(const QString &uid) const
{
    // Returns the first match; one uid can sit under several tokens.
    for (const auto &[token, user] : _accounts) {
        if (user.value("uid", std::string()) == uid.toStdString())
            return user;
    }
    return Json(nullptr);
}

void FakeBootstrap::updateUser(const QString &uid, const std::function<void(Json &)> &edit)
{
    bool changed = false;
    // Every token holding the uid is edited, yet the observer is told at most once.
    for (auto &[token, user] : _accounts) {
        if (user.value("uid", std::string()) == uid.toStdString()) {
            edit(user);
            changed = true;
        }
    }
    if (changed)
        _changed();
}

FakeBootstrap::Json FakeBootstrap::device(const QString &deviceId) const
{
    auto it = _devices.find(deviceId);
    return it == _devices.end() ? Json(nullptr) : it->second;
}

FakeBootstrap::Json FakeBootstrap::state() const
{
    Json accounts = Json::object();
    for (const auto &[token, user] : _accounts)
        accounts[token.toStdString()] = user;
    Json devices = Json::object();
    for (const auto &[id, device] : _devices)
        devices[id.toStdString()] = device;
    return Json{{"guests", _guests}, {"accounts", std::move(accounts)}, {"devices", std::move(devices)}};
}

void FakeBootstrap::restoreState(const Json &state)
{
    // Everything is reset before the shape check, so a non-object state leaves no accounts,
    // devices or guests.
    _accounts.clear();
    _devices.clear();
    _guests = 0;
    _lastGuestToken.clear();
    if (!state.is_object())
        return;
    if (auto guests = state.find("guests"); guests != state.end() && guests->is_number_integer())
        _guests = std::max(0, guests->get<int>());
    // The last guest token comes from the count alone, e.g. 3 gives "guest-token-3-0123456789",
    // whether or not that account was restored.
    if (_guests > 0)
        _lastGuestToken = guestToken(_guests);
    if (auto accounts = state.find("accounts"); accounts != state.end() && accounts->is_object()) {
        for (const auto &[token, user] : accounts->items()) {
            // Non-object entries are dropped.
            if (user.is_object())
                _accounts[QString::fromStdString(token)] = user;
        }
    }
    if (auto devices = state.find("devices"); devices != state.end() && devices->is_object()) {
        for (const auto &[id, device] : devices->items()) {
            if (device.is_object())
                _devices[QString::fromStdString(id)] = device;
        }
    }
}

void FakeBootstrap::_changed()
{
    if (_stateObserver)
        _stateObserver();
}

void FakeBootstrap::_noteDevice(const ServiceRequest &request, const Json &user)
{
    if (!request.plain || !request.plain->is_object())
        return;
    const Json &plain = *request.plain;
    auto id = plain.find("deviceId");
    // Only a non-empty string deviceId is recorded; otherwise _devices is untouched.
    if (id == plain.end() || !id->is_string() || id->get_ref<const std::string &>().empty())
        return;
    Json device = Json::object();
    device["uid"] = user.value("uid", std::string());
    // os and model are copied when present, whatever their type.
    for (const char *key : {"os", "model"}) {
        if (auto value = plain.find(key); value != plain.end())
            device[key] = *value;
    }
    // A later request with the same device id replaces the record, with the new account's uid.
    _devices[QString::fromStdString(id->get<std::string>())] = std::move(device);
}

ServiceReply FakeBootstrap::_init(const ServiceRequest &request)
{
    const QString token = request.authorization.value_or(QString());
    auto it = _accounts.find(token);
    // A known token is answered with itself, newDevice 0, and popUpList only when some are set.
    if (it != _accounts.end()) {
        _noteDevice(request, it->second);
        _changed();
        Json answer{{"token", token.toStdString()}, {"newDevice", 0}, {"userInfo", it->second}};
        if (!_popUps.empty())
            answer["popUpList"] = _popUps;
        return ServiceReply::ok(std::move(answer));
    }

    // An absent or unknown token makes a new guest: the first gets token
    // "guest-token-1-0123456789" and uid "9001".
    ++_guests;
    _lastGuestToken = guestToken(_guests);
    const std::string uid = std::to_string(9000 + _guests);
    Json guest = {{"status", 0},
                  {"uid", uid},
                  {"nickname", "游客" + uid},
                  {"avatar", ""},
                  {"tourist", 1},
                  {"uuid", "uuid-" + uid},
                  {"phoneNum", ""},
                  {"vip", 0},
                  {"vipTime", ""},
                  {"vipNum", 0},
                  {"freeTrial", _freeTrialSeconds},
                  {"wxBind", 0}};
    _accounts[_lastGuestToken] = guest;
    _noteDevice(request, guest);
    _changed();
    // A guest answer always carries popUpList, even when empty.
    return ServiceReply::ok(Json{{"token", _lastGuestToken.toStdString()},
                                 {"newDevice", 1},
                                 {"userInfo", guest},
                                 {"copyWrite", "欢迎使用"},
                                 {"popUpList", _popUps}});
}

ServiceReply FakeBootstrap::_userInfo(const ServiceRequest &request)
{
    const QString token = request.authorization.value_or(QString());
    auto it = _accounts.find(token);
    // Same 4003 the gate from requireKnownTokens uses.
    if (it == _accounts.end())
        return ServiceReply::withCode(4003, QStringLiteral("token invalid"));
    return ServiceReply::ok(Json{{"userInfo", it->second}});
}
