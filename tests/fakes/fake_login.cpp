/*
 * Implements the fake SMS login over a FakeService: the constructor registers send and verify
 * handlers that first pop queued replies for their path and otherwise call _send and _verify.
 * Accounts are kept by phone, each with a uid and a device list; tokens map back to phones, and
 * the one counter _next numbers both new uids and tokens. Every token issued is also added to the
 * FakeBootstrap, whose user record for the uid is preferred when building user objects. Each
 * change calls _changed(), so an observer can save state(), which restoreState() reads back.
 */
#include "fakes/fake_login.h"

#include <QDateTime>

using Json = nlohmann::ordered_json;

// The handlers capture this, so the FakeLogin must outlive every request the service handles.
FakeLogin::FakeLogin(FakeService &service, FakeBootstrap &bootstrap) : _bootstrap(bootstrap)
{
    service.on(kSendPath, [this](const ServiceRequest &request) {
        auto queued = _queued.find(kSendPath);
        // A queued reply is used only while the path's deque has one left; an emptied deque stays
        // in the map and falls through to the account logic.
        if (queued != _queued.end() && !queued->second.empty()) {
            ServiceReply reply = std::move(queued->second.front());
            queued->second.pop_front();
            return reply;
        }
        return _send(request);
    });
    service.on(kVerifyPath, [this](const ServiceRequest &request) {
        auto queued = _queued.find(kVerifyPath);
        if (queued != _queued.end() && !queued->second.empty()) {
            ServiceReply reply = std::move(queued->second.front());
            queued->second.pop_front();
            return reply;
        }
        return _verify(request);
    });
}

Json FakeLogin::device(qint64 id, const std::string &deviceId, const std::string &brand, const std::string &model,
                       const std::string &updateTime)
{
    // "os" is fixed at 2 and "uuid" equals deviceId here; signInDevice overwrites both afterwards.
    return Json{{"os", 2},        {"uuid", deviceId},        {"id", id}, {"deviceId", deviceId}, {"brand", brand},
                {"model", model}, {"updateTime", updateTime}};
}

void FakeLogin::sendCodes(CodeMaker make, CodeObserver told)
{
    // Passing an empty maker switches back to the single shared code, since acceptsCode and _send
    // test whether _makeCode is set.
    _makeCode = std::move(make);
    _codeTold = std::move(told);
}

bool FakeLogin::acceptsCode(const QString &phone, const QString &code) const
{
    // Without per-phone codes every phone accepts _code; with them, only the last code sent to
    // that phone, a phone never sent one accepts nothing, and an empty code never passes.
    if (!_makeCode)
        return code == _code;
    auto sent = _sentCodes.find(phone);
    return sent != _sentCodes.end() && !code.isEmpty() && sent->second == code;
}

void FakeLogin::spendCode(const QString &phone)
{
    // After spending, the same code fails until a new send for the phone.
    _sentCodes.erase(phone);
}

ServiceReply FakeLogin::_send(const ServiceRequest &request)
{
    // Without a code maker, sending succeeds and stores nothing.
    if (!_makeCode)
        return ServiceReply::ok();
    const QString phone = request.textOf("phone");
    if (phone.isEmpty())
        return ServiceReply::withCode(4000, QStringLiteral("手机号格式错误"));
    const QString code = _makeCode();
    // A new send replaces the phone's earlier code.
    _sentCodes[phone] = code;
    if (_codeTold)
        _codeTold(phone, code);
    return ServiceReply::ok();
}

Json FakeLogin::ensureAccount(const QString &phone)
{
    if (_accounts.count(phone) == 0) {
        // The uid is 700000 plus the shared counter, so with _next at 1 the uid is "700001" and
        // _next becomes 2.
        _accounts[phone] = Account{QString::number(700000 + _next++), {}};
        _changed();
    }
    return _user(phone);
}

Json FakeLogin::_user(const QString &phone) const
{
    const Account &account = _accounts.at(phone);
    // What the account holds already (a membership, its trial) stays.
    Json user = _bootstrap.userOfUid(account.uid);
    if (!user.is_object()) {
        user = Json{{"uid", account.uid.toStdString()},
                    {"nickname", ("用户" + phone.right(4)).toStdString()},
                    {"tourist", 0},
                    {"phoneNum", phone.toStdString()},
                    {"vip", 0},
                    {"status", 1},
                    {"freeTrial", _bootstrap.freeTrialSeconds()},
                    {"wxBind", 0}};
    }
    // These two fields are set whichever record was used.
    user["tourist"] = 0;
    user["phoneNum"] = phone.toStdString();
    return user;
}

void FakeLogin::addDevice(const QString &phone, Json device)
{
    ensureAccount(phone);
    // ensureAccount may already have called _changed(), so the observer can be told twice.
    _accounts[phone].devices.push_back(std::move(device));
    _changed();
}

bool FakeLogin::removeDevice(const QString &phone, qint64 id)
{
    auto account = _accounts.find(phone);
    if (account == _accounts.end())
        return false;
    auto &list = account->second.devices;
    for (auto it = list.begin(); it != list.end(); ++it) {
        // Only the first device with that id is removed; a device without "id" compares as -1.
        if (it->value("id", qint64(-1)) == id) {
            list.erase(it);
            _changed();
            return true;
        }
    }
    return false;
}

void FakeLogin::signInDevice(const QString &phone, const Json &plain)
{
    // Gives the key's value only when it is a non-empty string, otherwise the given default.
    const auto text = [&plain](const char *key, const std::string &otherwise) {
        auto found = plain.is_object() ? plain.find(key) : plain.end();
        return plain.is_object() && found != plain.end() && found->is_string() &&
                       !found->get_ref<const std::string &>().empty()
                   ? found->get<std::string>()
                   : otherwise;
    };
    const std::string deviceId = text("deviceId", std::string());
    ensureAccount(phone);
    Account &account = _accounts[phone];
    // The new id is one past the largest listed id and at least 1, so ids 1 and 3 give 4; a device
    // whose deviceId is already listed ends the call early, after the account has been made.
    qint64 id = 1;
    for (const Json &device : account.devices) {
        if (device.value("deviceId", std::string()) == deviceId)
            return;
        id = std::max(id, device.value("id", qint64(0)) + 1);
    }
    Json device =
        FakeLogin::device(id, deviceId, text("brand", "Desktop"), text("model", "Linux"),
                          QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString());
    device["uuid"] = text("uuid", deviceId);
    // The request's "os" is used only when it is an integer, otherwise 4.
    device["os"] = plain.is_object() && plain.contains("os") && plain["os"].is_number_integer() ? plain["os"] : Json(4);
    account.devices.push_back(std::move(device));
    _changed();
}

bool FakeLogin::signOutDevice(const QString &phone, const QString &deviceId)
{
    auto account = _accounts.find(phone);
    // An empty deviceId never matches, so it removes nothing.
    if (account == _accounts.end() || deviceId.isEmpty())
        return false;
    auto &list = account->second.devices;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->value("deviceId", std::string()) == deviceId.toStdString()) {
            list.erase(it);
            _changed();
            return true;
        }
    }
    return false;
}

std::vector<Json> FakeLogin::devices(const QString &phone) const
{
    auto account = _accounts.find(phone);
    return account == _accounts.end() ? std::vector<Json>() : account->second.devices;
}

QString FakeLogin::phoneOfToken(const QString &token) const
{
    auto found = _tokens.find(token);
    return found == _tokens.end() ? QString() : found->second;
}

QString FakeLogin::issueToken(const QString &phone)
{
    const Json user = ensureAccount(phone);
    // ensureAccount may already have advanced the counter: for a new phone with _next at 1, the
    // uid is 700001 and the token is "sms-token-2-0123456789".
    const QString token = QStringLiteral("sms-token-%1-0123456789").arg(_next++);
    _tokens[token] = phone;
    _bootstrap.addAccount(token, user);
    _changed();
    return token;
}

std::optional<QString> FakeLogin::uidOfPhone(const QString &phone) const
{
    auto found = _accounts.find(phone);
    return found == _accounts.end() ? std::nullopt : std::optional<QString>(found->second.uid);
}

void FakeLogin::assignAccount(const QString &phone, const QString &uid)
{
    std::vector<Json> devices;
    // Every other phone holding this uid loses its account and its tokens, and its devices are
    // gathered to move to `phone`.
    for (auto it = _accounts.begin(); it != _accounts.end();) {
        if (it->second.uid == uid && it->first != phone) {
            devices.insert(devices.end(), it->second.devices.begin(), it->second.devices.end());
            for (auto token = _tokens.begin(); token != _tokens.end();)
                token = token->second == it->first ? _tokens.erase(token) : std::next(token);
            it = _accounts.erase(it);
        } else {
            ++it;
        }
    }
    // The phone's account is created if it has none; its own devices stay, and the gathered ones
    // are appended.
    Account &account = _accounts[phone];
    account.uid = uid;
    account.devices.insert(account.devices.end(), devices.begin(), devices.end());
    _changed();
}

void FakeLogin::queue(const QString &path, std::vector<ServiceReply> replies)
{
    // New replies go after any still queued for the path.
    for (ServiceReply &reply : replies)
        _queued[path].push_back(std::move(reply));
}

ServiceReply FakeLogin::_verify(const ServiceRequest &request)
{
    const QString phone = request.textOf("phone");
    // A missing phone or a code the phone does not accept answers kWrongCode, and no token is
    // issued.
    if (phone.isEmpty() || !acceptsCode(phone, request.textOf("code")))
        return ServiceReply::withCode(kWrongCode, QStringLiteral("验证码错误"));
    // The code is spent and the token issued before the limit check, so even a 4022 answer uses up
    // the code and leaves a valid token.
    spendCode(phone);
    const QString token = issueToken(phone);
    const std::string deviceId = request.textOf("deviceId").toStdString();
    Account &account = _accounts[phone];
    // With a limit of 2 and devices A and B listed, a request from C has 2 others and is refused,
    // while one from A is known and signs in.
    int others = 0;
    bool known = false;
    for (const Json &device : account.devices) {
        if (device.value("deviceId", std::string()) == deviceId)
            known = true;
        else
            ++others;
    }
    if (_deviceLimit > 0 && !known && others >= _deviceLimit) {
        ServiceReply reply = ServiceReply::withCode(kDeviceLimitCode, QStringLiteral("登录设备数量已达上限"));
        reply.data =
            Json{{"token", token.toStdString()}, {"userInfo", _user(phone)}, {"deviceList", Json(account.devices)}};
        return reply;
    }
    // Without a device map the request is signed in from an empty object, giving an empty deviceId
    // and the default brand, model and os.
    if (!known)
        signInDevice(phone, request.plain.value_or(Json::object()));
    return ServiceReply::ok(Json{{"token", token.toStdString()}, {"userInfo", _user(phone)}});
}

Json FakeLogin::state() const
{
    Json accounts = Json::object();
    for (const auto &[phone, account] : _accounts)
        accounts[phone.toStdString()] = Json{{"uid", account.uid.toStdString()}, {"devices", Json(account.devices)}};
    Json tokens = Json::object();
    for (const auto &[token, phone] : _tokens)
        tokens[token.toStdString()] = phone.toStdString();
    return Json{{"accounts", std::move(accounts)}, {"tokens", std::move(tokens)}, {"next", _next}};
}

void FakeLogin::restoreState(const Json &state)
{
    _accounts.clear();
    _tokens.clear();
    // State is reset first, so a non-object state leaves no accounts and no tokens.
    _next = 1;
    if (!state.is_object())
        return;
    if (auto next = state.find("next"); next != state.end() && next->is_number_integer())
        _next = std::max<qint64>(1, next->get<qint64>());
    if (auto accounts = state.find("accounts"); accounts != state.end() && accounts->is_object()) {
        for (const auto &[phone, account] : accounts->items()) {
            // Accounts without a string uid are skipped, and non-object devices are dropped.
            if (!account.is_object() || !account.contains("uid") || !account["uid"].is_string())
                continue;
            Account restored{QString::fromStdString(account["uid"].get<std::string>()), {}};
            if (auto list = account.find("devices"); list != account.end() && list->is_array()) {
                for (const Json &device : *list) {
                    if (device.is_object())
                        restored.devices.push_back(device);
                }
            }
            _accounts[QString::fromStdString(phone)] = std::move(restored);
        }
    }
    if (auto tokens = state.find("tokens"); tokens != state.end() && tokens->is_object()) {
        for (const auto &[token, phone] : tokens->items()) {
            // A token is restored only if its phone's account was restored.
            if (phone.is_string() && _accounts.count(QString::fromStdString(phone.get<std::string>())) != 0)
                _tokens[QString::fromStdString(token)] = QString::fromStdString(phone.get<std::string>());
        }
    }
}

void FakeLogin::_changed()
{
    if (_stateObserver)
        _stateObserver();
}
