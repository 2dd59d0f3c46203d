#pragma once

// The WeChat login callback as the QR dialog's login page reaches it: an
// https address on one of the service's own web hosts whose path ends in
// "/wechat/login/pc" and whose query holds "code". The code and the state are
// the decoded values of those query items; the state is empty when the
// address has none, which the login flow treats as a failed scan. Any other
// address (another host, http, the marker inside another address's query) is
// not the callback.

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

struct WechatLoginCallback {
    QString code;
    QString state;
    bool operator==(const WechatLoginCallback &) const = default;
};

// `isServiceHost`: whether an address is on one of the service's own web
// hosts.
std::optional<WechatLoginCallback> parseWechatLoginCallback(const QUrl &visited,
                                                            const std::function<bool(const QUrl &)> &isServiceHost);
