#pragma once

// The embedded browser's decisions that need no web view: whether a visited
// address is the WeChat login callback, the masking of credentials in the
// addresses it logs, the address of a hosted page moved to a new web base,
// local asset pages, the user agent and the body-centring script.

#include <QString>
#include <QUrl>

#include <optional>

namespace BrowserRules {

inline const QString kWechatLoginPath = QStringLiteral("/wechat/login/pc");
inline const QString kAssetPrefix = QStringLiteral("assets/");

// The address is the WeChat login callback: its path ends in
// "/wechat/login/pc" and its query holds "code", wherever it stands among the
// other items. An address that only names the callback inside its query is
// not it. Whose host it is, is for the page that takes the callback to judge.
bool isWechatLoginCallback(const QUrl &url);

// The address with the values of its `code=` and `state=` parameters shown as
// "****" (in the query and in the fragment alike).
QString maskUrl(const QString &url);

// `current` on the new web base: scheme and host of `newBase`, its port when it
// names one (else the address keeps its own), path, query and fragment kept.
// None when either cannot be read as an address with a host.
std::optional<QString> switchedOrigin(const QString &current, const QString &newBase);

// A path of the app's assets ("assets/...").
bool isLocalAsset(const QString &url);

// "VrelPellora/" + the version as shown ("v 1.2.3") + " Mobile".
QString userAgent(const QString &appVersionDisplay);

// Centres the body's content on both axes.
QString centerContentScript();

// The type of a failed main-frame load in the diagnosis message:
// "source=webview;stage=mainFrame;type=" + the type.
QString diagnosisMessage(const QString &errorType);

} // namespace BrowserRules
