/*
 * Serves the account side of a fake service for tests: WeChat login, binding, unbinding and
 * cancellation, with users kept in the FakeBootstrap by token so other fakes see the same
 * accounts. Every registered path goes through _answer, which sends queued replies first and lets
 * only the login-url and login paths through without a known token. A login code maps to a uid in
 * _wechatUsers, and the one counter _next numbers states, tokens and new uids, so each takes a
 * fresh number. FakeWechatPage stands in for the login page and sends the browser back to the
 * callback with a code and state.
 */
#include "fakes/fake_account.h"

#include <QUrlQuery>

#include <algorithm>

using Json = nlohmann::ordered_json;

namespace {

// The {"token","userInfo"} answer shared by login, bind, unbind and cancel.
ServiceReply session(const QString &token, const Json &user)
{
    return ServiceReply::ok(Json{{"token", token.toStdString()}, {"userInfo", user}});
}

} // namespace

FakeAccount::FakeAccount(FakeService &service, FakeBootstrap &bootstrap) : _service(service), _bootstrap(bootstrap)
{
    // All five paths share one handler; capturing path lets _answer tell them apart.
    for (const QString &path : {kUrlPath, kLoginPath, kBindPath, kUnbindPath, kCancelPath})
        service.on(path, [this, path](const ServiceRequest &request) { return _answer(path, request); });
    // Registered on the underlying server rather than through the service, so this page never
    // meets queued replies or the token check.
    service.server().on(kCallbackPath, [](const FakeRequest &) {
        FakeReply reply;
        reply.contentType = "text/html; charset=utf-8";
        reply.body = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>登录中</title></head>"
                                    "<body>登录中…</body></html>")
                         .toUtf8();
        return reply;
    });
}

void FakeAccount::queue(const QString &path, std::vector<ServiceReply> replies)
{
    // Appends to replies already queued for the path, so repeated calls accumulate in order.
    for (ServiceReply &reply : replies)
        _queued[path].push_back(std::move(reply));
}

ServiceReply FakeAccount::_answer(const QString &path, const ServiceRequest &request)
{
    auto queued = _queued.find(path);
    // A queued reply wins over every computed answer, even for a request without a valid token; an
    // empty deque falls through.
    if (queued != _queued.end() && !queued->second.empty()) {
        ServiceReply reply = std::move(queued->second.front());
        queued->second.pop_front();
        return reply;
    }
    if (path == kUrlPath)
        return _loginUrl();
    if (path == kLoginPath)
        return _login(request);
    // From here every path needs a token the bootstrap holds; a missing header becomes an empty
    // string and is refused with 4003.
    const QString token = request.authorization.value_or(QString());
    if (token.isEmpty() || _bootstrap.account(token).is_null())
        return ServiceReply::withCode(4003, QStringLiteral("请先登录"));
    if (path == kBindPath)
        return _bind(token, request);
    if (path == kUnbindPath)
        return _unbind(token, request);
    // Only the cancel path can reach this point.
    return _cancel(token);
}

ServiceReply FakeAccount::_loginUrl()
{
    // With _next at 1 the state is "st-1" and _next becomes 2; every issued state is remembered.
    const QString state = QStringLiteral("st-%1").arg(_next++);
    _states.push_back(state);
    QUrl page(_loginPage.isEmpty() ? callbackOrigin() + kScanPagePath : _loginPage);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("appid"), QStringLiteral("vrel-desktop"));
    query.addQueryItem(QStringLiteral("state"), state);
    // The callback is percent-encoded before going into the query, so the page decodes it back
    // into a whole URL.
    query.addQueryItem(QStringLiteral("redirect_uri"),
                       QString::fromLatin1(QUrl::toPercentEncoding(callbackOrigin() + kCallbackPath)));
    page.setQuery(query);
    return ServiceReply::ok(Json{{"url", page.toString(QUrl::FullyEncoded).toStdString()}});
}

ServiceReply FakeAccount::_login(const ServiceRequest &request)
{
    const QString code = request.textOf("code");
    const QString state = request.textOf("state");
    // _states only grows, so a state stays valid for repeated use; an empty code or a state never
    // issued answers kBadState before any account is touched.
    if (code.isEmpty() || std::find(_states.begin(), _states.end(), state) == _states.end())
        return ServiceReply::withCode(kBadState, QStringLiteral("登录状态已失效，请重新扫码"));
    QString uid = _wechatUsers.count(code) ? _wechatUsers[code] : QString();
    Json user;
    if (!uid.isEmpty()) {
        // The newest copy the bootstrap holds of that account.
        const Json state = _bootstrap.state();
        // When several tokens hold the uid, the last one this loop reaches is kept.
        for (const auto &[token, account] : state["accounts"].items()) {
            if (account.value("uid", std::string()) == uid.toStdString())
                user = account;
        }
    }
    // A new code, or one whose uid the bootstrap no longer holds, gets a fresh account: with _next
    // at 3 the uid is "800003" and the token below takes 4.
    if (user.is_null()) {
        uid = QString::number(800000 + _next++);
        _wechatUsers[code] = uid;
        user = Json{{"uid", uid.toStdString()},
                    {"nickname", kWechatNickname},
                    {"tourist", 0},
                    {"phoneNum", ""},
                    {"vip", 0},
                    {"status", 1},
                    {"freeTrial", _bootstrap.freeTrialSeconds()},
                    {"wxBind", 1}};
    }
    // Every login issues a new token, so one account can sit under several tokens.
    const QString token = _newToken("wx");
    _bootstrap.addAccount(token, user);
    return session(token, user);
}

ServiceReply FakeAccount::_bind(const QString &token, const ServiceRequest &request)
{
    const QString code = request.textOf("code");
    const QString state = request.textOf("state");
    if (code.isEmpty() || std::find(_states.begin(), _states.end(), state) == _states.end())
        return ServiceReply::withCode(kBadState, QStringLiteral("登录状态已失效，请重新扫码"));
    Json user = _bootstrap.account(token);
    const QString uid = QString::fromStdString(user.value("uid", std::string()));
    // Rebinding a code to the uid it already has passes; only a code held by another uid is
    // refused.
    if (_wechatUsers.count(code) && _wechatUsers[code] != uid)
        return ServiceReply::withCode(kAlreadyBound, QStringLiteral("该微信已绑定其他账号"));
    _wechatUsers[code] = uid;
    user["wxBind"] = 1;
    user["nickname"] = kWechatNickname;
    _bootstrap.addAccount(token, user);
    return session(token, user);
}

ServiceReply FakeAccount::_unbind(const QString &token, const ServiceRequest &request)
{
    Json user = _bootstrap.account(token);
    const bool phone = !user.value("phoneNum", std::string()).empty();
    const bool wechat = user.value("wxBind", 0) == 1;
    // A missing or non-object body gives type 0, which the check below refuses.
    const int type = request.plain && request.plain->is_object() ? request.plain->value("type", 0) : 0;
    // A method may go only if the other stays: type 1 needs WeChat bound and clears the phone,
    // type 2 needs a phone and clears WeChat, any other type is refused.
    if (type == 1 ? !wechat : type == 2 ? !phone : true)
        return ServiceReply::withCode(kLastMethod, QStringLiteral("为了账号安全，请至少绑定手机号或微信"));
    if (type == 1) {
        user["phoneNum"] = "";
    } else {
        user["wxBind"] = 0;
        // Dropping every code bound to this uid makes a later login with such a code create a new
        // account.
        for (auto it = _wechatUsers.begin(); it != _wechatUsers.end();) {
            if (it->second.toStdString() == user.value("uid", std::string()))
                it = _wechatUsers.erase(it);
            else
                ++it;
        }
    }
    _bootstrap.addAccount(token, user);
    return session(token, user);
}

ServiceReply FakeAccount::_cancel(const QString &token)
{
    const std::string uid = _bootstrap.account(token).value("uid", std::string());
    // Frees this uid's codes, so logging in with them later starts a new account.
    for (auto it = _wechatUsers.begin(); it != _wechatUsers.end();) {
        if (it->second.toStdString() == uid)
            it = _wechatUsers.erase(it);
        else
            ++it;
    }
    // With _next at 7 the token is "guest-token-7-0123456789" and the uid "950008".
    const QString guestToken = _newToken("guest");
    const std::string guestUid = std::to_string(950000 + _next++);
    const Json guest{{"uid", guestUid},
                     {"nickname", "游客" + guestUid},
                     {"tourist", 1},
                     {"phoneNum", ""},
                     {"vip", 0},
                     {"status", 0},
                     {"freeTrial", _bootstrap.freeTrialSeconds()},
                     {"wxBind", 0}};
    _bootstrap.addAccount(guestToken, guest);
    return session(guestToken, guest);
}

FakeAccount::Json FakeAccount::state() const
{
    Json users = Json::object();
    for (const auto &[user, uid] : _wechatUsers)
        users[user.toStdString()] = uid.toStdString();
    return Json{{"wechatUsers", std::move(users)}, {"next", _next}};
}

void FakeAccount::restoreState(const Json &state)
{
    // Bindings are cleared before the shape check, so a non-object state leaves none.
    _wechatUsers.clear();
    if (!state.is_object())
        return;
    // The counter never moves backwards, so numbers this object already gave out are not reused.
    if (auto next = state.find("next"); next != state.end() && next->is_number_integer())
        _next = std::max<qint64>(_next, next->get<qint64>());
    if (auto users = state.find("wechatUsers"); users != state.end() && users->is_object()) {
        for (const auto &[user, uid] : users->items()) {
            if (uid.is_string())
                _wechatUsers[QString::fromStdString(user)] = QString::fromStdString(uid.get<std::string>());
        }
    }
}

QString FakeAccount::_newToken(const char *kind)
{
    return QStringLiteral("%1-token-%2-0123456789").arg(QLatin1String(kind)).arg(_next++);
}

FakeWechatPage::FakeWechatPage()
{
    _server.on(kPagePath, [this](const FakeRequest &request) {
        const QUrlQuery query(request.url);
        // An override replaces the state from the incoming URL, so a state the service never
        // issued can be sent back.
        const QString state =
            _stateOverride.value_or(query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded));
        QUrl target(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        QUrlQuery callback;
        // State goes before or after code so both query orders can be produced.
        if (_stateFirst)
            callback.addQueryItem(QStringLiteral("state"), state);
        callback.addQueryItem(QStringLiteral("code"), _code);
        if (!_stateFirst)
            callback.addQueryItem(QStringLiteral("state"), state);
        target.setQuery(callback);
        const QByteArray address = target.toString(QUrl::FullyEncoded).toUtf8();
        FakeReply reply;
        reply.contentType = "text/html; charset=utf-8";
        // Http mode answers 302 with Location; script mode serves a page whose script goes to the
        // same address after 50 ms.
        if (_redirect == Redirect::http) {
            reply.status = 302;
            reply.headers.insert("Location", address);
            return reply;
        }
        reply.body = "<!DOCTYPE html><html><head><title>WeChat</title></head><body><script>"
                     "setTimeout(function () { window.location.href = '" +
                     address + "'; }, 50);</script></body></html>";
        return reply;
    });
}
