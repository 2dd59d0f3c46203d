/*
 * Turns a click target, a help or customer-service request, or a request for the network settings
 * into an action. That action is an in-app web view route, the system browser, a tab switch or
 * login, an external app, or a detached settings process. The optional services involved (URL
 * opener, tab switcher, login entry, access log, network status) are looked up in the registry at
 * each use. A missing one is logged or replaced by the Qt default. Browser and external opens
 * accept only http or https addresses with a host; the in-app view accepts https only.
 */
#include "jump/jump_utils.h"

#include "common/toast_utils.h"
#include "core/dependency_registry.h"
#include "core/seams/boost.h"
#include "core/seams/login_entry.h"
#include "core/seams/main_tabs.h"
#include "core/seams/network_status.h"
#include "core/seams/platform.h"
#include "features_shared/user/user_manager.h"
#include "jump/app_config.h"
#include "routes/navigator.h"
#include "routes/route_names.h"
#include "service/init_service.h"
#include "utils/log.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QUrlQuery>

#include <algorithm>

namespace {

const QString kTag = QStringLiteral("[JumpUtils] ");

// The lookup happens at call time and returns nullptr when nothing is registered.
template<typename Seam>
Seam *seam()
{
    return DependencyRegistry::instance().find<Seam>();
}

bool openWithSystem(const QUrl &url)
{
    // A registered opener takes the place of QDesktopServices, and its result is returned as is.
    if (UrlOpener *opener = seam<UrlOpener>())
        return opener->openUrl(url);
    return QDesktopServices::openUrl(url);
}

void switchToTab(int index, std::optional<QString> from)
{
    TabSwitcher *tabs = seam<TabSwitcher>();
    if (tabs == nullptr) {
        Log::e(kTag + QStringLiteral("主页面尚不可用，无法切换标签 %1").arg(index));
        return;
    }
    // The switch runs detached; a failure is logged and never returned to the click handler.
    vrel::async::startDetached(tabs->switchToTab(index, std::move(from)), [](std::exception_ptr e) {
        Log::e(kTag + QStringLiteral("切换标签失败: ") + vrel::async::describeError(e));
    });
}

void logDetachedFailure(const QString &what, std::exception_ptr error)
{
    Log::e(kTag + what + QStringLiteral(" 失败: ") + vrel::async::describeError(error));
}

} // namespace

JumpUtils::JumpUtils(const InitSerVice &init) : _init(init) {}

bool JumpUtils::isOpenableAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // The scheme is compared in lower case, so "HTTPS" passes; an address without a host fails.
    return url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")) &&
           !url.host().isEmpty();
}

bool JumpUtils::isInAppPageAddress(const QUrl &url)
{
    // This is stricter than isOpenableAddress: plain http is refused.
    return url.isValid() && url.scheme().toLower() == QLatin1String("https") && !url.host().isEmpty();
}

void JumpUtils::clickJump(const JumpModel &model)
{
    const ClickJumpType type = model.jumpType();
    if (type == ClickJumpType::none)
        return;
    // For an app page the target is the page name, otherwise it is clickUrl. A missing or empty
    // target ends the click with nothing done.
    const std::optional<QString> target = type == ClickJumpType::navigateToAppPage ? model.pageName() : model.clickUrl;
    if (!target || target->isEmpty())
        return;

    switch (type) {
    case ClickJumpType::openH5InApp:
        // The in-app browser also opens the app's own asset pages and local
        // files; a server's target reaches it only as an https page.
        if (!isInAppPageAddress(QUrl(*target))) {
            Log::e(kTag + QStringLiteral("拒绝在应用内打开非 https 链接: ") + *target);
            break;
        }
        _openWebView({{QStringLiteral("url"), *target}, {QStringLiteral("title"), QString()}});
        break;
    case ClickJumpType::openH5InBrowser:
        _openInBrowser(*target);
        break;
    case ClickJumpType::navigateToAppPage:
        if (*target == QLatin1String("login")) {
            if (LoginEntry *login = seam<LoginEntry>())
                login->startLogin(QStringLiteral("others"));
            else
                Log::e(kTag + QStringLiteral("登录入口尚不可用"));
            break;
        }
        // No tab shell in this library at all, or not up now.
        if (!DependencyRegistry::instance().isRegistered<TabSwitcher>()) {
            Log::e(kTag + QStringLiteral("主页面尚不可用，无法切换到 ") + *target);
            break;
        }
        // "membership" goes to kStoreTab with the origin "others"; any other page name goes to tab
        // 2 with no origin.
        if (*target == QLatin1String("membership"))
            switchToTab(kStoreTab, QStringLiteral("others"));
        else
            switchToTab(2, std::nullopt);
        break;
    case ClickJumpType::deepLinkToOtherApp:
        // Refused or not taken by anything: to the user alike, the app that
        // would open it is not there.
        if (!_openExternal(*target))
            showToast(QStringLiteral("请先安装应用"));
        break;
    case ClickJumpType::none:
        break;
    }
}

QCoro::Task<> JumpUtils::jumpToHelp(QVariantMap arguments)
{
    co_await jumpWebPage(AppConfig::aboutAgreement(), std::move(arguments), QStringLiteral("帮助与客服"));
}

QCoro::Task<> JumpUtils::jumpWebPage(std::optional<QString> url, QVariantMap arguments, QString title)
{
    if (!url || url->isEmpty()) {
        showToast(QStringLiteral("不能打开空的链接"));
        co_return;
    }
    // The caller's arguments are inserted after url and title, so a caller key named "url" or
    // "title" overrides them.
    QVariantMap routeArguments{{QStringLiteral("url"), *url}, {QStringLiteral("title"), title}};
    for (auto it = arguments.cbegin(); it != arguments.cend(); ++it)
        routeArguments.insert(it.key(), it.value());
    _openWebView(routeArguments);
}

QCoro::Task<> JumpUtils::jumpToWechatService()
{
    // The uid comes from the registered UserManager when there is one; without it, the link
    // carries "null" as its scene_param.
    const StartupConfigModel &config = _init.startConfig();
    std::optional<QString> uid;
    if (UserManager *user = DependencyRegistry::instance().find<UserManager>())
        uid = user->userInfo().uid;
    const QString link = customerServiceLink(config.supportStaff, uid);
    Log::i(QStringLiteral("jumpToWechatService：id=") + config.supportStaffId + QStringLiteral(", url=") + link);

    // Both reports start detached before the browser opens, so neither delays it.
    if (AccessLogReport *accessLog = seam<AccessLogReport>()) {
        vrel::async::startDetached(accessLog->checkXrayAccessLogUpload(),
                                   [](std::exception_ptr e) { logDetachedFailure(QStringLiteral("访问日志上报"), e); });
    }
    if (NetworkStatus *network = seam<NetworkStatus>()) {
        vrel::async::startDetached(network->checkNetStatusAndUploadLog(QStringLiteral("跳转客服")),
                                   [](std::exception_ptr e) { logDetachedFailure(QStringLiteral("网络检测"), e); });
    }
    if (!_openInBrowser(link))
        Log::e(kTag + QStringLiteral("客服链接未能打开: ") + link);
    co_return;
}

std::optional<QStringList> JumpUtils::networkSettingsCommand()
{
    // The variable may list several names separated by colons. It is upper-cased here and split
    // below, so "ubuntu:GNOME" matches the first candidate.
    const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP").toUpper();
    struct Candidate {
        QStringList desktops; // empty: any desktop
        QStringList command;
    };
    const Candidate candidates[] = {
        {{QStringLiteral("GNOME"), QStringLiteral("UNITY"), QStringLiteral("BUDGIE")},
         {QStringLiteral("gnome-control-center"), QStringLiteral("network")}},
        {{QStringLiteral("KDE")}, {QStringLiteral("systemsettings"), QStringLiteral("kcm_networkmanagement")}},
        {{}, {QStringLiteral("nm-connection-editor")}},
    };
    // Candidates are tried in order, and the first whose desktop matches and whose program is
    // found on the path wins. The last candidate matches any desktop, so on KDE without
    // systemsettings, nm-connection-editor is used if present.
    for (const Candidate &candidate : candidates) {
        const bool forThisDesktop =
            candidate.desktops.isEmpty() ||
            std::any_of(candidate.desktops.begin(), candidate.desktops.end(),
                        [&desktop](const QString &name) { return desktop.split(QLatin1Char(':')).contains(name); });
        if (forThisDesktop && !QStandardPaths::findExecutable(candidate.command.first()).isEmpty())
            return candidate.command;
    }
    return std::nullopt;
}

QCoro::Task<bool> JumpUtils::gotoVpnSetting()
{
    const std::optional<QStringList> command = networkSettingsCommand();
    if (!command) {
        Log::e(kTag + QStringLiteral("当前平台暂不支持跳转VPN设置页"));
        co_return false;
    }
    // The first element is the program and the rest are its arguments. The result only tells
    // whether the process started.
    if (!QProcess::startDetached(command->first(), command->mid(1))) {
        Log::e(kTag + QStringLiteral("网络设置未能打开: ") + command->join(QLatin1Char(' ')));
        co_return false;
    }
    co_return true;
}

void JumpUtils::_openWebView(const QVariantMap &arguments)
{
    jump2Page(RouteNames::webView, arguments);
}

QString JumpUtils::customerServiceLink(const QString &chatAddress, const std::optional<QString> &uid)
{
    // The uid is one more query item of the chat's address, whatever it holds.
    QUrl link(chatAddress);
    // Existing query items of the chat address are kept. scene_param is added on top, so an
    // address that already holds one ends up with two.
    QUrlQuery query(link);
    query.addQueryItem(QStringLiteral("scene_param"),
                       uid ? QString::fromLatin1(QUrl::toPercentEncoding(*uid)) : QStringLiteral("null"));
    link.setQuery(query);
    return link.toString(QUrl::FullyEncoded);
}

bool JumpUtils::_openInBrowser(const QString &address)
{
    const QUrl url(address);
    if (!isOpenableAddress(url)) {
        Log::e(kTag + QStringLiteral("拒绝打开非 http(s) 链接: ") + address);
        return false;
    }
    // A false result here means no browser accepted the address.
    if (openWithSystem(url))
        return true;
    // No browser took it (none installed, or none set as the default): the
    // user still gets the address.
    QGuiApplication::clipboard()->setText(address);
    showToast(QStringLiteral("未能打开浏览器，链接已复制到剪贴板"));
    // The result is false even after the copy, so jumpToWechatService still logs that the link did
    // not open.
    return false;
}

bool JumpUtils::_openExternal(const QString &address)
{
    const QUrl url(address);
    if (!isOpenableAddress(url)) {
        Log::e(kTag + QStringLiteral("拒绝打开非 http(s) 链接: ") + address);
        return false;
    }
    // Unlike _openInBrowser, this has no clipboard fallback; the caller decides what the user
    // sees.
    return openWithSystem(url);
}
