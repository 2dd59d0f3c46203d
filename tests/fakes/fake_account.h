#pragma once

// FakeAccount: the account endpoints of the service on a FakeService, over
// the accounts the FakeBootstrap holds by login token.
//  - /s/v1/wechat/login/url: {"url": the login page (setLoginPage; by
//    default kScanPagePath on the callback origin, which the fake does not
//    serve itself) with the
//    query items "appid", a new "state" and "redirect_uri" (the callback
//    kCallbackPath on callbackOrigin(), the service's origin unless set)}.
//  - /s/v1/wechat/login/pc {"code", "state"}: a state it never gave answers
//    kBadState; else the account the WeChat user `code` is bound to gets a
//    new login token (an account without a phone is made for a new WeChat
//    user): {"token", "userInfo"}.
//  - /s/v1/user/wechat/bind/pc {"code", "state"}: binds the WeChat user
//    `code` to the account of the request's token (wxBind 1, nickname
//    kWechatNickname); a WeChat user bound to another account answers
//    kAlreadyBound; answer {"token", "userInfo"}.
//  - /s/v1/user/unbind {"type": 1 phone, 2 WeChat}: removes that method;
//    removing the last one answers kLastMethod. Answer {"token", "userInfo"}.
//  - /s/v1/user/cancel: the account of the request's token is deleted; the
//    answer is a new guest {"token", "userInfo"} known to the bootstrap.
// A request without a token the bootstrap knows answers 4003. Answers queued
// for a path go out first, in order. The callback path itself serves a small
// HTML page.
//
// FakeWechatPage: the WeChat login page on its own loopback HTTPS server.
// kPagePath?state=S&redirect_uri=R sends the browser on to R?code=<code()>&
// state=S (or stateOverride()), by an HTTP redirect or by a page script.

#include "fakes/fake_bootstrap.h"
#include "fakes/fake_https_server.h"
#include "fakes/fake_service.h"

#include <QString>
#include <QUrl>

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <vector>

class FakeAccount {
public:
    using Json = nlohmann::ordered_json;

    static inline const QString kUrlPath = QStringLiteral("/s/v1/wechat/login/url");
    static inline const QString kLoginPath = QStringLiteral("/s/v1/wechat/login/pc");
    static inline const QString kBindPath = QStringLiteral("/s/v1/user/wechat/bind/pc");
    static inline const QString kUnbindPath = QStringLiteral("/s/v1/user/unbind");
    static inline const QString kCancelPath = QStringLiteral("/s/v1/user/cancel");
    static inline const QString kCallbackPath = QStringLiteral("/wechat/login/pc");
    static inline const QString kScanPagePath = QStringLiteral("/wechat/qrconnect");
    static constexpr qint64 kBadState = 4001;
    static constexpr qint64 kAlreadyBound = 4105;
    static constexpr qint64 kLastMethod = 4108;
    static constexpr const char *kWechatNickname = "微信用户";

    FakeAccount(FakeService &service, FakeBootstrap &bootstrap);

    void setLoginPage(const QString &address) { _loginPage = address; }
    void setCallbackOrigin(const QString &origin) { _callbackOrigin = origin; }
    QString callbackOrigin() const { return _callbackOrigin.isEmpty() ? _service.origin() : _callbackOrigin; }
    // The states given so far, oldest first.
    const std::vector<QString> &states() const { return _states; }

    void queue(const QString &path, std::vector<ServiceReply> replies);

    // Which account each WeChat user is bound to, {"wechatUsers": {user:
    // uid}, "next"}, and back (a part of another shape is left empty).
    Json state() const;
    void restoreState(const Json &state);

private:
    ServiceReply _answer(const QString &path, const ServiceRequest &request);
    ServiceReply _loginUrl();
    ServiceReply _login(const ServiceRequest &request);
    ServiceReply _bind(const QString &token, const ServiceRequest &request);
    ServiceReply _unbind(const QString &token, const ServiceRequest &request);
    ServiceReply _cancel(const QString &token);
    ServiceReply _session(const QString &token);
    QString _newToken(const char *kind);

    FakeService &_service;
    FakeBootstrap &_bootstrap;
    QString _loginPage;
    QString _callbackOrigin;
    std::vector<QString> _states;
    std::map<QString, QString> _wechatUsers; // WeChat user -> uid
    qint64 _next = 1;
    std::map<QString, std::deque<ServiceReply>> _queued;
};

class FakeWechatPage {
public:
    enum class Redirect { http, script };

    static inline const QString kPagePath = QStringLiteral("/connect/qrconnect");

    FakeWechatPage();

    bool start() { return _server.start(); }
    QString pageAddress() const { return _server.origin() + kPagePath; }
    FakeHttpsServer &server() { return _server; }

    void setRedirect(Redirect redirect) { _redirect = redirect; }
    void setCode(const QString &code) { _code = code; }
    QString code() const { return _code; }
    void setStateOverride(std::optional<QString> state) { _stateOverride = std::move(state); }
    // The callback's query names the state before the code.
    void setStateFirst(bool first) { _stateFirst = first; }

private:
    FakeHttpsServer _server;
    Redirect _redirect = Redirect::http;
    QString _code = QStringLiteral("wx-code-1");
    std::optional<QString> _stateOverride;
    bool _stateFirst = false;
};
