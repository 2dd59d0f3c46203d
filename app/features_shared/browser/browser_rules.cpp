/*
 * Stateless string and address rules for the embedded browser, usable without a web view.
 */
#include "features_shared/browser/browser_rules.h"

#include <QRegularExpression>
#include <QUrlQuery>

namespace BrowserRules {

bool isWechatLoginCallback(const QUrl &url)
{
    return url.isValid() && url.path().endsWith(kWechatLoginPath) &&
           QUrlQuery(url).hasQueryItem(QStringLiteral("code"));
}

QString maskUrl(const QString &url)
{
    // Compiled once. The leading group keeps the separator, so only whole names match:
    // "?code=abc&x=1" becomes "?code=****&x=1", while "mycode=abc" stays. Case is ignored, and the
    // name keeps its case.
    static const QRegularExpression secret(QStringLiteral("(^|[?&#])(code|state)=[^&#]*"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString masked = url;
    masked.replace(secret, QStringLiteral("\\1\\2=****"));
    return masked;
}

std::optional<QString> switchedOrigin(const QString &current, const QString &newBase)
{
    QUrl url(current);
    const QUrl base(newBase);
    // A relative address, or one without a host, gives none rather than a half-moved address.
    if (!url.isValid() || url.host().isEmpty() || !base.isValid() || base.host().isEmpty())
        return std::nullopt;
    url.setScheme(base.scheme());
    url.setHost(base.host());
    // QUrl reports -1 when no port is named, and the address then keeps its own.
    if (base.port() != -1)
        url.setPort(base.port());
    return url.toString();
}

bool isLocalAsset(const QString &url)
{
    // A plain, case-sensitive prefix test, so only relative "assets/" paths count.
    return url.startsWith(kAssetPrefix);
}

QString userAgent(const QString &appVersionDisplay)
{
    return QStringLiteral("VrelPellora/") + appVersionDisplay + QStringLiteral(" Mobile");
}

QString centerContentScript()
{
    return QStringLiteral("(function(){var b=document.body;if(!b)return;b.style.textAlign='center';"
                          "b.style.display='flex';b.style.justifyContent='center';b.style.alignItems='center';"
                          "b.style.minHeight='100vh';b.style.margin='0';})();");
}

QString diagnosisMessage(const QString &errorType)
{
    return QStringLiteral("source=webview;stage=mainFrame;type=") + errorType;
}

} // namespace BrowserRules
