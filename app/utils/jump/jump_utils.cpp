/*
 * Carries out JumpUtils' jumps. Every server-given address goes through _openExternal, which lets
 * only http(s) addresses with a host reach openWithSystem. Every in-app page goes through
 * _openWebView, which checks the route table first. Features owned elsewhere arrive as JumpHooks
 * held in one function-local static; install swaps the whole set and returns the previous one, so
 * the caller can put it back. Each hook is checked for emptiness at the moment it is used.
 */
#include "utils/jump/jump_utils.h"

#include "common/toast_utils.h"
#include "pages/user/user_manager.h"
#include "routes/dependency_registry.h"
#include "routes/navigator.h"
#include "service/init_service.h"
#include "utils/async/errors.h"
#include "utils/async/shared_task.h"
#include "utils/jump/app_config.h"
#include "utils/log.h"

#include <QDesktopServices>

namespace {

const QString kTag = QStringLiteral("[JumpUtils] ");

JumpHooks &currentHooks()
{
    static JumpHooks hooks;
    return hooks;
}

bool openWithSystem(const QUrl &url)
{
    // An installed openUrl hook replaces QDesktopServices entirely.
    if (currentHooks().openUrl)
        return currentHooks().openUrl(url);
    return QDesktopServices::openUrl(url);
}

void logDetachedFailure(const QString &what, std::exception_ptr error)
{
    Log::e(kTag + what + QStringLiteral(" 失败: ") + vrel::async::describeError(error));
}

} // namespace

JumpUtils &JumpUtils::instance()
{
    static JumpUtils utils;
    return utils;
}

const JumpHooks &JumpUtils::hooks()
{
    return currentHooks();
}

JumpHooks JumpUtils::install(JumpHooks hooks)
{
    // The old set is moved out before the new one is assigned, so the returned value is exactly
    // what was installed until now.
    JumpHooks previous = std::move(currentHooks());
    currentHooks() = std::move(hooks);
    return previous;
}

bool JumpUtils::isOpenableAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"))
           && !url.host().isEmpty();
}

void JumpUtils::clickJump(const JumpModel &model)
{
    const ClickJumpType type = model.jumpType();
    if (type == ClickJumpType::none)
        return;
    // An app page is addressed by its page name and every other type by clickUrl; an absent or
    // empty target ends the click here.
    const std::optional<QString> target = type == ClickJumpType::navigateToAppPage ? model.pageName() : model.clickUrl;
    if (!target || target->isEmpty())
        return;

    switch (type) {
    case ClickJumpType::openH5InApp:
        _openWebView({{QStringLiteral("url"), *target}, {QStringLiteral("title"), QString()}});
        break;
    case ClickJumpType::openH5InBrowser:
        // The result is not looked at: a browser that does not come up is the
        // system's to report.
        _openExternal(*target);
        break;
    case ClickJumpType::navigateToAppPage:
        if (*target == QLatin1String("login")) {
            if (currentHooks().startLogin)
                currentHooks().startLogin(QStringLiteral("others"));
            else
                Log::e(kTag + QStringLiteral("登录入口尚不可用"));
            break;
        }
        if (!currentHooks().switchToTab) {
            Log::e(kTag + QStringLiteral("主页面尚不可用，无法切换到 ") + *target);
            break;
        }
        // Only "membership" picks tab 1, with source "others"; any other page name goes to tab 2
        // with no source.
        if (*target == QLatin1String("membership"))
            currentHooks().switchToTab(1, QStringLiteral("others"));
        else
            currentHooks().switchToTab(2, std::nullopt);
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
    QVariantMap routeArguments{{QStringLiteral("url"), *url}, {QStringLiteral("title"), title}};
    // Caller arguments are inserted after url and title, so a caller key "title" replaces the
    // given title.
    for (auto it = arguments.cbegin(); it != arguments.cend(); ++it)
        routeArguments.insert(it.key(), it.value());
    _openWebView(routeArguments);
}

QCoro::Task<> JumpUtils::jumpToWechatService()
{
    const StartupConfigModel &config = InitSerVice::instance().startConfig();
    std::optional<QString> uid;
    if (UserManager *user = DependencyRegistry::instance().find<UserManager>())
        uid = user->userInfo().uid;
    // The uid goes into the link's query: encoded, so that it stays one value.
    const QString link = config.supportStaff + QStringLiteral("&scene_param=") +
                         (uid ? QString::fromLatin1(QUrl::toPercentEncoding(*uid)) : QStringLiteral("null"));
    // The logged link carries the encoded uid, e.g. "a b" as "a%20b", or the literal text null
    // when there is no user manager or no uid.
    Log::i(QStringLiteral("jumpToWechatService：id=") + config.supportStaffId + QStringLiteral(", url=") + link);

    // Both reports are started detached before the link opens and are never awaited; their
    // failures only reach the log.
    if (currentHooks().checkXrayAccessLogUpload) {
        vrel::async::startDetached(currentHooks().checkXrayAccessLogUpload(), [](std::exception_ptr e) {
            logDetachedFailure(QStringLiteral("访问日志上报"), e);
        });
    }
    if (currentHooks().checkNetStatusAndUploadLog) {
        vrel::async::startDetached(currentHooks().checkNetStatusAndUploadLog(QStringLiteral("跳转客服")),
                                   [](std::exception_ptr e) { logDetachedFailure(QStringLiteral("网络检测"), e); });
    }
    if (!_openExternal(link))
        Log::e(kTag + QStringLiteral("客服链接未能打开: ") + link);
    co_return;
}

QCoro::Task<bool> JumpUtils::gotoVpnSetting()
{
    Log::e(kTag + QStringLiteral("当前平台暂不支持跳转VPN设置页"));
    co_return false;
}

void JumpUtils::_openWebView(const QVariantMap &arguments)
{
    const QString route = QString::fromLatin1(kWebViewRoute);
    // Without the route, the address is logged and nothing is navigated.
    if (!Navigator::instance().hasRoute(route)) {
        Log::e(kTag + QStringLiteral("应用内网页尚不可用，未打开: ") + arguments.value(QStringLiteral("url")).toString());
        return;
    }
    jump2Page(route, arguments);
}

bool JumpUtils::_openExternal(const QString &address)
{
    const QUrl url(address);
    // A refusal returns false, just like a system that takes nothing, so deep links show the
    // install toast in both cases.
    if (!isOpenableAddress(url)) {
        Log::e(kTag + QStringLiteral("拒绝打开非 http(s) 链接: ") + address);
        return false;
    }
    return openWithSystem(url);
}
