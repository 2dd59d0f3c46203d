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
// An address for the browser (click type 2, the customer-service chat) that no
// browser takes is put on the clipboard with the toast
// "未能打开浏览器，链接已复制到剪贴板". The chat's address carries the user's
// uid as its query item "scene_param" ("null" without a user).
//
// Server-given addresses reach the system only as http or https addresses;
// any other scheme (file:, smb:, a registered handler) is refused with an
// error line. A server's in-app page must be an https address: the app's own
// asset pages, qrc: and file: addresses open in the in-app browser only when
// the app itself asks for them (jumpWebPage). While the in-app web page is not
// in the route table, opening it writes an error line and does nothing else.
//
// What it uses of other parts comes from the registry: the tab shell
// (TabSwitcher), the login entry (LoginEntry), the access-log report
// (AccessLogReport), the network check (NetworkStatus) and the hand-over of an
// address to the system (UrlOpener; QDesktopServices::openUrl without one).
// The dialogs reach its help page, customer service and VPN settings as
// SupportPages, the screens its jumpWebPage as InAppWebPages, the home
// screen's banners its clickJump as ClickTargets.
//
// Without state of its own; the composition root holds the process's one and
// registers it (also as SupportPages, InAppWebPages and ClickTargets). Main thread only.

#include "core/seams/support_pages.h"
#include "models/jump_model.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <optional>

class InitSerVice;

class JumpUtils : public SupportPages, public InAppWebPages, public ClickTargets {
public:
    // `init` gives the customer service's link (the start-up configuration).
    explicit JumpUtils(const InitSerVice &init);

    void clickJump(const JumpModel &model);
    QCoro::Task<> jumpToHelp(QVariantMap arguments = {});
    QCoro::Task<> jumpWebPage(std::optional<QString> url, QVariantMap arguments = {}, QString title = {});
    QCoro::Task<> jumpToWechatService();
    // The desktop's network settings, where the VPN connections are: GNOME's
    // (and its kin's) network panel, KDE's network connections, else the
    // network manager's connection editor. False (with the error line) where
    // the desktop has none of them or it did not start.
    QCoro::Task<bool> gotoVpnSetting();
    // The program and arguments that open them here; none: nothing to open.
    static std::optional<QStringList> networkSettingsCommand();

    // Only http and https addresses with a host go to the system.
    static bool isOpenableAddress(const QUrl &url);
    // Only https addresses with a host open in the in-app browser from a
    // server's click target.
    static bool isInAppPageAddress(const QUrl &url);
    // The customer-service chat's address for the user `uid`.
    static QString customerServiceLink(const QString &chatAddress, const std::optional<QString> &uid);

    // SupportPages: jumpToHelp(), jumpToWechatService() and gotoVpnSetting().
    QCoro::Task<> openHelp() override { return jumpToHelp(); }
    QCoro::Task<> openHelpWith(QVariantMap arguments) override { return jumpToHelp(std::move(arguments)); }
    QCoro::Task<> openCustomerService() override { return jumpToWechatService(); }
    QCoro::Task<bool> openVpnSettings() override { return gotoVpnSetting(); }
    bool canOpenVpnSettings() const override { return networkSettingsCommand().has_value(); }
    // InAppWebPages: jumpWebPage().
    QCoro::Task<> openWebPage(std::optional<QString> url, QVariantMap arguments, QString title) override
    {
        return jumpWebPage(std::move(url), std::move(arguments), std::move(title));
    }
    // ClickTargets: clickJump() of the target.
    void followClickTarget(int clickType, std::optional<QString> clickUrl, int clickPage) override
    {
        clickJump(JumpModel{clickType, std::move(clickUrl), clickPage});
    }

private:
    void _openWebView(const QVariantMap &arguments);
    bool _openExternal(const QString &address);
    bool _openInBrowser(const QString &address);

    const InitSerVice &_init;
};
