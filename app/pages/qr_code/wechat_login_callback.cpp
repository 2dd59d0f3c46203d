/*
 * Recognises the login callback among the addresses the embedded browser hands over, and pulls its
 * code and state out of the query.
 */
#include "pages/qr_code/wechat_login_callback.h"

#include "features_shared/browser/browser_rules.h"

#include <QUrlQuery>

std::optional<WechatLoginCallback> parseWechatLoginCallback(const QUrl &visited,
                                                            const std::function<bool(const QUrl &)> &isServiceHost)
{
    // A null isServiceHost rejects every address, as do http and invalid URLs; the host test runs
    // before the path rule.
    if (!visited.isValid() || visited.scheme() != QLatin1String("https") || !isServiceHost || !isServiceHost(visited))
        return std::nullopt;
    // The browser hands on what this same rule picks out.
    if (!BrowserRules::isWechatLoginCallback(visited))
        return std::nullopt;
    const QUrlQuery query(visited);
    return WechatLoginCallback{query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded),
                               query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded)};
}
