#pragma once

// JumpUtils: what a click on a server-given target does (clickJump), and the
// help page and customer-service jumps.
//  1 in-app web page  -> "/webView" with {"url", "title": ""}
//  2 system browser   -> the address in the system's browser
//  3 app page         -> 1 store tab (source "others"), 2 profile tab, 3 login
//  4 other app        -> the address opened by the system; "请先安装应用"
//                        when nothing opens it or its scheme is refused
// Other types, other page codes and empty targets do nothing.
//
// Server-given addresses reach the system only as http or https addresses;
// any other scheme (file:, smb:, a registered handler) is refused with an
// error line. While the in-app web page is not in the route table, opening
// it writes an error line and does nothing else.
//
// One process-wide instance without state. Main thread only.

#include "models/jump_model.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>

// What JumpUtils uses of parts of the library that other subsystems own, each
// installed by its owner when it lands. Empty entries are told below.
struct JumpHooks {
    // MainController::switchToTab. Empty: the tab shell is not there (an
    // error line says so).
    std::function<void(int index, std::optional<QString> from)> switchToTab;
    // LoginManager::startLogin with its jumpFrom. Empty: an error line.
    std::function<void(QString jumpFrom)> startLogin;
    // The access-log report (NativeChannel::checkXrayAccessLogUpload) and the
    // network check with its failure report
    // (GlobalNetworkService::checkNetStatusAndUploadLog). Empty: not run.
    std::function<QCoro::Task<>()> checkXrayAccessLogUpload;
    std::function<QCoro::Task<>(QString reason)> checkNetStatusAndUploadLog;
    // Hands an address to the system (QDesktopServices::openUrl when empty);
    // false when nothing took it.
    std::function<bool(const QUrl &)> openUrl;
};

class JumpUtils {
public:
    static constexpr const char *kWebViewRoute = "/webView";

    static JumpUtils &instance();

    void clickJump(const JumpModel &model);
    QCoro::Task<> jumpToHelp(QVariantMap arguments = {});
    QCoro::Task<> jumpWebPage(std::optional<QString> url, QVariantMap arguments = {}, QString title = {});
    QCoro::Task<> jumpToWechatService();
    // The system's VPN settings cannot be opened on this platform: the error
    // line, and false.
    QCoro::Task<bool> gotoVpnSetting();

    // Only http and https addresses with a host go to the system.
    static bool isOpenableAddress(const QUrl &url);

    static const JumpHooks &hooks();
    static JumpHooks install(JumpHooks hooks);

private:
    JumpUtils() = default;

    void _openWebView(const QVariantMap &arguments);
    bool _openExternal(const QString &address);
};
