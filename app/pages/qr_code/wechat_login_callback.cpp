#include "pages/qr_code/wechat_login_callback.h"

#include <QUrlQuery>

std::optional<WechatLoginCallback> parseWechatLoginCallback(const QUrl &visited,
                                                            const std::function<bool(const QUrl &)> &isServiceHost)
{
    if (!visited.isValid() || visited.scheme() != QLatin1String("https") || !isServiceHost || !isServiceHost(visited))
        return std::nullopt;
    if (!visited.path().endsWith(QLatin1String("/wechat/login/pc")))
        return std::nullopt;
    const QUrlQuery query(visited);
    if (!query.hasQueryItem(QStringLiteral("code")))
        return std::nullopt;
    return WechatLoginCallback{query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded),
                               query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded)};
}
