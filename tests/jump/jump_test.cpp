/*
 * Tests JumpUtils, which turns a click target (type, address, page code) into an action, and
 * AppConfig's hosted page addresses. JumpBench registers itself as the tab, login, URL-opening,
 * access-log and network seams for the life of one case. It records each call as a text line, and
 * outcome() adds the navigator's top page, the toast and the clipboard, so each case compares a
 * single list. The cases cover which schemes each target type accepts, web page arguments, the
 * customer service link built from the user's uid, the network settings command found on PATH, and
 * pages that follow the active web origin.
 */
#include "desktop/desktop_support.h"

#include "common/toast_utils.h"
#include "core/dependency_registry.h"
#include "core/seams/boost.h"
#include "core/seams/main_tabs.h"
#include "core/seams/network_status.h"
#include "core/seams/platform.h"
#include "core/seams/service_domains.h"
#include "features_shared/user/user_manager.h"
#include "jump/app_config.h"
#include "jump/jump_utils.h"
#include "models/init_info.h"
#include "network/service_domain_manager.h"
#include "pages/user_support.h"
#include "routes/navigator.h"
#include "routes/route_names.h"
#include "support/seam_fakes.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// The process's click targets and jumps.
JumpUtils &jumps()
{
    // Each test reaches JumpUtils through the registry, so every jump uses whichever seams are
    // registered at that moment, here the JumpBench of the case.
    return DependencyRegistry::instance().required<JumpUtils>();
}

// Records what each jump led to, in order: the tab shell, the login entry,
// the system's handler, the access-log report and the network check, each
// registered for the scope.
class JumpBench final : public TabSwitcher,
                        public LoginEntry,
                        public UrlOpener,
                        public AccessLogReport,
                        public NetworkStatus {
public:
    // Clears the clipboard, the toast and the navigator stack before a case, so outcome() reports
    // only what this case's jump did; settle() lets those resets take effect first.
    JumpBench()
    {
        QGuiApplication::clipboard()->clear();
        ToastUtils::instance().dismiss();
        Navigator::instance().reset();
        settle();
    }
    // Resets the same state on the way out, so a case whose jump left a page, toast or clipboard
    // text doesn't leak into the next case.
    ~JumpBench()
    {
        Navigator::instance().reset();
        ToastUtils::instance().dismiss();
        settle();
    }

    // Records the tab index and the caller's from value, or "-" when absent (the profile tab case
    // expects "tab 2 -"), then returns an already finished task.
    QCoro::Task<> switchToTab(int index, std::optional<QString> from) override
    {
        actions << QStringLiteral("tab %1 %2").arg(index).arg(from.value_or(QStringLiteral("-")));
        return done();
    }
    void startLogin(const QString &jumpFrom) override { actions << QStringLiteral("login ") + jumpFrom; }
    void initOneKeyLoginSdk() override {}
    // openSucceeds lets a case act as if no system handler took the address, which drives the
    // copy-to-clipboard and install-the-app toasts.
    bool openUrl(const QUrl &url) override
    {
        actions << QStringLiteral("open ") + url.toString();
        return openSucceeds;
    }
    QCoro::Task<> checkXrayAccessLogUpload() override
    {
        actions << QStringLiteral("access log report");
        return done();
    }
    // Always reports a network, so no jump takes a no-network branch.
    QCoro::Task<bool> isNoNetwork() override { co_return false; }
    void initNetworkObserver() override {}
    QCoro::Task<> checkNetStatusAndUploadLog(QString reason) override
    {
        actions << QStringLiteral("network check ") + reason;
        return done();
    }

    // The page on top (route and arguments) and the toast, as actions.
    QStringList outcome()
    {
        // Order matters: recorded calls first, then the top page, the toast and the clipboard;
        // that is why "open" comes before "toast" in the expected lists.
        QStringList all = actions;
        // The page line appears only when a page was pushed; QVariantMap iterates its keys sorted,
        // so arguments read "from=…,title=…,url=…" whatever order they were set in.
        if (Navigator::instance().depth() > 0) {
            const QVariantMap args = Navigator::instance().currentArguments().toMap();
            QStringList parts;
            for (auto it = args.cbegin(); it != args.cend(); ++it)
                parts << it.key() + QLatin1Char('=') + it.value().toString();
            all << QStringLiteral("page ") + Navigator::instance().currentRoute() + QLatin1Char(' ') + parts.join(',');
        }
        if (ToastUtils::instance().isShowing())
            all << QStringLiteral("toast ") + ToastUtils::instance().text();
        if (const QString copied = QGuiApplication::clipboard()->text(); !copied.isEmpty())
            all << QStringLiteral("clipboard ") + copied;
        return all;
    }

    static QCoro::Task<> done() { co_return; }

    QStringList actions;
    bool openSucceeds = true;

private:
    // Each registration holds this object as one interface for the bench's life; static_cast picks
    // the matching base subobject for each.
    ScopedRegistration<TabSwitcher> _tabs{static_cast<TabSwitcher *>(this)};
    ScopedRegistration<LoginEntry> _login{static_cast<LoginEntry *>(this)};
    ScopedRegistration<UrlOpener> _opener{static_cast<UrlOpener *>(this)};
    ScopedRegistration<AccessLogReport> _accessLog{static_cast<AccessLogReport *>(this)};
    ScopedRegistration<NetworkStatus> _network{static_cast<NetworkStatus *>(this)};
};

// Gives in-app page jumps a webView route to push, with a placeholder page.
void addWebViewRoute()
{
    RouteDefinition route;
    route.name = RouteNames::webView;
    route.page = QUrl(QStringLiteral("qrc:/nothing.qml"));
    Navigator::instance().addRoute(std::move(route));
}

TEST(JumpUtils, ClickTargetsLeadToTheirAction)
{
    addWebViewRoute();
    struct Case {
        const char *name;
        int type;
        const char *url; // null: absent
        int page;
        bool openSucceeds;
        QStringList outcome;
        const char *errorLine;
    };
    const char *https = "https://h5.vrel.invalid/event?id=7";
    const QString httpsText = QString::fromLatin1(https);
    // Rules the table pins down: type 1 opens in-app only https with a host; type 2 opens http or
    // https in the browser and, if that fails, copies the address with a toast; type 3 uses the
    // page code (1 store tab from "others", 2 profile tab, 3 login, anything else nothing); type 4
    // opens http(s) and shows the install toast on failure or another scheme; empty or absent
    // addresses and unknown types do nothing and log nothing.
    const Case cases[] = {
        {"in-app page", 1, https, 0, true, {QStringLiteral("page /webView title=,url=") + httpsText}, nullptr},
        {"in-app page, empty address", 1, "", 0, true, {}, nullptr},
        {"in-app page, no address", 1, nullptr, 0, true, {}, nullptr},
        {"in-app page, plain http",
         1,
         "http://h5.vrel.invalid/a",
         0,
         true,
         {},
         "[JumpUtils] 拒绝在应用内打开非 https 链接: http://h5.vrel.invalid/a"},
        {"in-app page, local file",
         1,
         "file:///etc/passwd",
         0,
         true,
         {},
         "[JumpUtils] 拒绝在应用内打开非 https 链接: file:///etc/passwd"},
        {"in-app page, the app's resource",
         1,
         "qrc:/assets/html/vrel_js_bridge_test.html",
         0,
         true,
         {},
         "[JumpUtils] 拒绝在应用内打开非 https 链接: qrc:/assets/html/vrel_js_bridge_test.html"},
        {"in-app page, the app's asset page",
         1,
         "assets/html/vrel_js_bridge_test.html",
         0,
         true,
         {},
         "[JumpUtils] 拒绝在应用内打开非 https 链接: assets/html/vrel_js_bridge_test.html"},
        {"in-app page, no host", 1, "https:///p", 0, true, {}, "[JumpUtils] 拒绝在应用内打开非 https 链接: https:///p"},
        {"browser", 2, https, 0, true, {QStringLiteral("open ") + httpsText}, nullptr},
        {"browser, plain http",
         2,
         "http://h5.vrel.invalid/a",
         0,
         true,
         {QStringLiteral("open http://h5.vrel.invalid/a")},
         nullptr},
        {"no browser takes it: the address is copied",
         2,
         https,
         0,
         false,
         {QStringLiteral("open ") + httpsText, QStringLiteral("toast 未能打开浏览器，链接已复制到剪贴板"),
          QStringLiteral("clipboard ") + httpsText},
         nullptr},
        {"browser, local file",
         2,
         "file:///etc/passwd",
         0,
         true,
         {},
         "[JumpUtils] 拒绝打开非 http(s) 链接: file:///etc/passwd"},
        {"browser, network share",
         2,
         "smb://host/share",
         0,
         true,
         {},
         "[JumpUtils] 拒绝打开非 http(s) 链接: smb://host/share"},
        {"browser, empty address", 2, "", 0, true, {}, nullptr},
        {"store tab", 3, nullptr, 1, true, {QStringLiteral("tab 1 others")}, nullptr},
        {"profile tab", 3, nullptr, 2, true, {QStringLiteral("tab 2 -")}, nullptr},
        {"login", 3, https, 3, true, {QStringLiteral("login others")}, nullptr},
        {"unknown page code", 3, https, 4, true, {}, nullptr},
        {"no page code", 3, https, 0, true, {}, nullptr},
        {"other app", 4, https, 0, true, {QStringLiteral("open ") + httpsText}, nullptr},
        {"other app not installed",
         4,
         https,
         0,
         false,
         {QStringLiteral("open ") + httpsText, QStringLiteral("toast 请先安装应用")},
         nullptr},
        {"other app by its own scheme",
         4,
         "weixin://dl/business",
         0,
         true,
         {QStringLiteral("toast 请先安装应用")},
         "[JumpUtils] 拒绝打开非 http(s) 链接: weixin://dl/business"},
        {"other app, local file",
         4,
         "file:///etc/passwd",
         0,
         true,
         {QStringLiteral("toast 请先安装应用")},
         "[JumpUtils] 拒绝打开非 http(s) 链接: file:///etc/passwd"},
        {"unknown type", 5, https, 1, true, {}, nullptr},
        {"no type", 0, https, 1, true, {}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        JumpBench bench;
        bench.openSucceeds = c.openSucceeds;
        LogCapture log;
        JumpModel model;
        model.clickType = c.type;
        // A null url leaves clickUrl unset, which differs from the empty string case; both must do
        // nothing.
        if (c.url)
            model.clickUrl = QString::fromUtf8(c.url);
        model.clickPage = c.page;
        jumps().clickJump(model);
        EXPECT_EQ(bench.outcome(), c.outcome);
        // A refused address must log its exact line; every other case must log nothing at all.
        if (c.errorLine) {
            EXPECT_TRUE(log.has(QString::fromUtf8(c.errorLine))) << log.lines.join('\n').toStdString();
        } else {
            EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join('\n').toStdString();
        }
    }
}

TEST(JumpUtils, WebPageArgumentsAndTheHelpPage)
{
    addWebViewRoute();
    struct Case {
        const char *name;
        std::optional<QString> url;
        QVariantMap extra;
        QString title;
        QStringList outcome;
    };
    const QString page = QStringLiteral("https://h5.vrel.invalid/p");
    // The title argument is used unless the extra map carries its own title; other extra entries
    // are passed through as page arguments.
    const Case cases[] = {
        {"plain", page, {}, QStringLiteral("标题"), {QStringLiteral("page /webView title=标题,url=") + page}},
        {"an extra title wins",
         page,
         {{QStringLiteral("title"), QStringLiteral("X")}},
         QStringLiteral("标题"),
         {QStringLiteral("page /webView title=X,url=") + page}},
        {"extra entries added",
         page,
         {{QStringLiteral("from"), QStringLiteral("store")}},
         QString(),
         {QStringLiteral("page /webView from=store,title=,url=") + page}},
        {"empty address", QString(), {}, QStringLiteral("标题"), {QStringLiteral("toast 不能打开空的链接")}},
        {"no address", std::nullopt, {}, QStringLiteral("标题"), {QStringLiteral("toast 不能打开空的链接")}},
        // The app's own pages are not held to the rule of the server's targets.
        {"the app's asset page",
         QStringLiteral("assets/html/vrel_js_bridge_test.html"),
         {},
         QString(),
         {QStringLiteral("page /webView title=,url=assets/html/vrel_js_bridge_test.html")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        JumpBench bench;
        // runSync drives the jump's task to completion before the outcome is read.
        runSync(jumps().jumpWebPage(c.url, c.extra, c.title));
        EXPECT_EQ(bench.outcome(), c.outcome);
    }

    JumpBench bench;
    // The help page is the about page address with a fixed title, plus the caller's extra entries.
    runSync(jumps().jumpToHelp({{QStringLiteral("from"), QStringLiteral("store")}}));
    EXPECT_EQ(bench.outcome(), QStringList{QStringLiteral("page /webView from=store,title=帮助与客服,url=") +
                                           AppConfig::aboutAgreement()});
}

TEST(JumpUtils, CustomerServiceLinkCarriesTheUser)
{
    // A logging store is swapped in for the scope of this test.
    ScopedStore store(loggingStore());
    {
        JumpBench bench;
        LogCapture log;
        runSync(jumps().jumpToWechatService());
        settle();
        const QString link = QStringLiteral("https://support.vrel.invalid/chat?scene_param=null");
        // Before opening the chat, the jump asks for the access-log report and a network check;
        // with no user registered the uid is written as "null".
        EXPECT_EQ(bench.outcome(),
                  (QStringList{QStringLiteral("access log report"), QStringLiteral("network check 跳转客服"),
                               QStringLiteral("open ") + link}));
        EXPECT_TRUE(log.has(QStringLiteral("jumpToWechatService：id=vrel_support, url=") + link));
    }

    // A registered UserManager fed an init answer supplies the uid; this one holds '&' and '=' so
    // the link must keep it as one encoded value.
    auto *user =
        DependencyRegistry::instance().put<UserManager>([] { return new UserManager(registryCollaborators()); });
    runSync(user->updateAppInfo(InitInfo::fromJson(
        nlohmann::ordered_json::parse(R"({"token": "t-1", "userInfo": {"uid": "10086&scene_param=1"}})"))));
    ASSERT_EQ(user->uid(), QStringLiteral("10086&scene_param=1"));
    {
        JumpBench bench;
        runSync(jumps().jumpToWechatService());
        EXPECT_EQ(bench.actions.last(),
                  QStringLiteral("open https://support.vrel.invalid/chat?scene_param=10086%26scene_param%3D1"));
    }
    {
        // Without a browser the user gets the chat's address to paste.
        JumpBench bench;
        bench.openSucceeds = false;
        LogCapture log;
        runSync(jumps().jumpToWechatService());
        settle();
        const QString link = QStringLiteral("https://support.vrel.invalid/chat?scene_param=10086%26scene_param%3D1");
        // mid(2) skips the access-log and network check lines, which precede the open in every
        // run.
        EXPECT_EQ(bench.outcome().mid(2), (QStringList{QStringLiteral("open ") + link,
                                                       QStringLiteral("toast 未能打开浏览器，链接已复制到剪贴板"),
                                                       QStringLiteral("clipboard ") + link}));
        EXPECT_TRUE(log.has(QStringLiteral("[JumpUtils] 客服链接未能打开: ") + link));
    }
    // Removes the user so later tests see no uid.
    DependencyRegistry::instance().remove<UserManager>();
    settle();
}

TEST(JumpUtils, CustomerServiceLinkIsTheChatAddressWithOneMoreQueryItem)
{
    struct Case {
        const char *chat;
        std::optional<QString> uid;
        const char *link;
    };
    // The link keeps the chat's query and fragment and appends scene_param; the uid is fully
    // percent-encoded, e.g. "a b+c&d=%41" becomes "a%20b%2Bc%26d%3D%2541", and decoding gives the
    // uid back, checked below.
    const Case cases[] = {
        {"https://s.vrel.invalid/chat", QStringLiteral("10086"), "https://s.vrel.invalid/chat?scene_param=10086"},
        {"https://s.vrel.invalid/chat", std::nullopt, "https://s.vrel.invalid/chat?scene_param=null"},
        // The chat's own query and fragment stay; the uid stays one value.
        {"https://s.vrel.invalid/chat?id=7&x=a%26b#top", QStringLiteral("a b+c&d=%41"),
         "https://s.vrel.invalid/chat?id=7&x=a%26b&scene_param=a%20b%2Bc%26d%3D%2541#top"},
    };
    for (const Case &c : cases) {
        const QString link = JumpUtils::customerServiceLink(QString::fromLatin1(c.chat), c.uid);
        EXPECT_EQ(link, QString::fromLatin1(c.link)) << c.chat;
        EXPECT_EQ(QUrlQuery(QUrl(link)).queryItemValue(QStringLiteral("scene_param"), QUrl::FullyDecoded),
                  c.uid.value_or(QStringLiteral("null")));
    }
}

// The desktop's network settings: the panel of the desktop the session names
// when its program is there, else the connection editor, else nothing (and
// "去设置" is not offered). The programs are scripts of the test's own on a
// PATH of its own; one that starts writes its arguments down.
TEST(JumpUtils, VpnSettingsOpenTheDesktopsNetworkSettings)
{
    struct Case {
        const char *name;
        QString desktop;
        QStringList installed;
        QStringList command; // empty: nothing to open
    };
    const Case cases[] = {
        {"GNOME",
         QStringLiteral("ubuntu:GNOME"),
         {QStringLiteral("gnome-control-center"), QStringLiteral("nm-connection-editor")},
         {QStringLiteral("gnome-control-center"), QStringLiteral("network")}},
        {"KDE",
         QStringLiteral("KDE"),
         {QStringLiteral("systemsettings"), QStringLiteral("gnome-control-center")},
         {QStringLiteral("systemsettings"), QStringLiteral("kcm_networkmanagement")}},
        {"GNOME without its panel",
         QStringLiteral("GNOME"),
         {QStringLiteral("nm-connection-editor")},
         {QStringLiteral("nm-connection-editor")}},
        {"another desktop", QStringLiteral("XFCE"), {QStringLiteral("gnome-control-center")}, {}},
    };
    // PATH and XDG_CURRENT_DESKTOP are saved so each case can replace them and the test can
    // restore them, including unsetting the desktop if it was absent.
    const QByteArray path = qgetenv("PATH");
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
    const bool hadDesktop = qEnvironmentVariableIsSet("XDG_CURRENT_DESKTOP");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir bin;
        const QString written = bin.filePath(QStringLiteral("opened"));
        for (const QString &program : c.installed) {
            QFile script(bin.filePath(program));
            ASSERT_TRUE(script.open(QIODevice::WriteOnly));
            // Each fake program writes "$0 $*" to a temporary file and moves it into place, so the
            // wait below never reads a half-written file.
            script.write(QStringLiteral("#!/bin/sh\necho \"$0 $*\" > '%1.tmp' && /bin/mv '%1.tmp' '%1'\n")
                             .arg(written)
                             .toUtf8());
            script.close();
            // Owner-only read, write and execute permissions so the shell can run the script.
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // PATH holds only this case's folder, so only the programs listed in installed can be
        // found.
        qputenv("PATH", bin.path().toLocal8Bit());
        qputenv("XDG_CURRENT_DESKTOP", c.desktop.toLocal8Bit());
        LogCapture log;
        const std::optional<QStringList> command = JumpUtils::networkSettingsCommand();
        EXPECT_EQ(jumps().canOpenVpnSettings(), !c.command.isEmpty());
        const bool opened = runSync(jumps().gotoVpnSetting());
        // Restored before any assertion of this case can return early, so a failure doesn't leave
        // the process with the fake PATH.
        qputenv("PATH", path);
        if (hadDesktop)
            qputenv("XDG_CURRENT_DESKTOP", desktop);
        else
            qunsetenv("XDG_CURRENT_DESKTOP");
        EXPECT_EQ(command.value_or(QStringList()), c.command);
        EXPECT_EQ(opened, !c.command.isEmpty());
        if (c.command.isEmpty()) {
            EXPECT_TRUE(log.has(QStringLiteral("[JumpUtils] 当前平台暂不支持跳转VPN设置页")));
            continue;
        }
        // The program starts on its own; the test waits up to 5000 ms for its file to appear.
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(written); }, 5000));
        QFile file(written);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The program finds itself by full path in $0, so the expected line is the script's path
        // followed by the command's arguments.
        EXPECT_EQ(QString::fromUtf8(file.readAll()).trimmed(),
                  (QStringList{bin.filePath(c.command.first())} + c.command.mid(1)).join(QLatin1Char(' ')));
    }
}

TEST(AppConfig, HostedPagesFollowTheActiveWebOrigin)
{
    // With no WebOrigins registered: the domain manager's active web origin (the primary one here).
    EXPECT_EQ(AppConfig::privacyPolicyUrl(),
              ServiceDomainManager::instance().h5BaseUrl() + QStringLiteral("/file/privacy.html"));
    EXPECT_TRUE(AppConfig::isStaticH5Url(AppConfig::aboutAgreement()));

    // h5BaseUrl returns the live origin member, so changing origin later changes every address at
    // once, as checked after the switch below.
    struct TwoHosts final : WebOrigins {
        QString origin = QStringLiteral("https://h5-a.vrel.invalid");
        QString h5BaseUrl() const override { return origin; }
        bool isManagedH5Uri(const QUrl &url) const override
        {
            return url.host() == QLatin1String("h5-a.vrel.invalid") || url.host() == QLatin1String("h5-b.vrel.invalid");
        }
    } hosts;
    ScopedRegistration<WebOrigins> registered{&hosts};
    QString &origin = hosts.origin;

    EXPECT_EQ(AppConfig::h5BaseUrl(), origin);
    const std::pair<QString, QString> pages[] = {
        {AppConfig::userAgreementUrl(), QStringLiteral("/file/terms.html")},
        {AppConfig::privacyPolicyUrl(), QStringLiteral("/file/privacy.html")},
        {AppConfig::aboutAgreement(), QStringLiteral("/file/about.html")},
        {AppConfig::autoRenewAgreementUrl(), QStringLiteral("/file/auto-renewal.html")},
        {AppConfig::payAgreementUrl(), QStringLiteral("/file/agreement.html")},
        {AppConfig::thirdPartyService(), QStringLiteral("/file/third_party_service.html")},
        {AppConfig::personalInformation(), QStringLiteral("/file/personal_information.html")},
        {AppConfig::accelerationContentInfoUrl(), QStringLiteral("/file/js_info.html")},
    };
    // Each hosted page is the origin plus its fixed path.
    for (const auto &[address, path] : pages)
        EXPECT_EQ(address, origin + path);

    origin = QStringLiteral("https://h5-b.vrel.invalid");
    EXPECT_EQ(AppConfig::privacyPolicyUrl(), QStringLiteral("https://h5-b.vrel.invalid/file/privacy.html"));

    struct Case {
        QString address;
        bool hosted;
    };
    // A static hosted page needs a host the origins manage and a known path, with a query allowed;
    // another host, an unknown path, the root, a relative path, a malformed or an empty address
    // are not hosted.
    const Case cases[] = {
        {QStringLiteral("https://h5-b.vrel.invalid/keepalive/index.html"), true},
        {QStringLiteral("https://h5-a.vrel.invalid/file/about.html?x=1"), true},
        {QStringLiteral("https://h5-a.vrel.invalid/file/js_info.html"), true},
        {QStringLiteral("https://other.example/keepalive/index.html"), false},
        {QStringLiteral("https://h5-a.vrel.invalid/file/other.html"), false},
        {QStringLiteral("https://h5-a.vrel.invalid/"), false},
        {QStringLiteral("/file/about.html"), false},
        {QStringLiteral("http://[::1"), false},
        {QString(), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppConfig::isStaticH5Url(c.address), c.hosted) << c.address.toStdString();
}

} // namespace
