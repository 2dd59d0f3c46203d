/*
 * Drives each dialog launcher of CommonDialogCatalogue through a shared fixture and checks what
 * the user would see and what comes back. A test calls a launcher, wraps the returned coroutine
 * task in Pending, and then finds the opened overlay entry or card. Either newestDialog() finds it
 * right away, or systemCard()/syncCard() find it after pump() has run the event loop. The test
 * then reads the dialog's texts and presentation and answers it by confirm, cancel, explicit
 * close, mask tap, back request or outside dismissal. Finally it checks the task's result, the
 * stored flags, the analytics lines recorded through the shell hooks and the hook calls made. Most
 * tests loop over a table of cases inside one fixture instance, so each iteration first resets
 * whatever an earlier case could have left behind: store, recorded lines, routes or open overlays.
 */
#include "common/dialog/widget/dialog_icon_controller.h"
#include "pages/pages_support.h"
#include "routes/route_names.h"
#include "utils/app_settings.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using vrel::async::ManualClock;
using vrel::async::ScopedClock;

namespace {

// Boolean store key that records consent; tests set it beforehand to make showAgreement skip its
// dialogs and read it afterwards to see whether an answer was persisted.
const QString kAgreementKey = QStringLiteral("is_agree_agreement");
// Boolean store key for the first-run guide; when it is already true the guide launcher returns
// true without opening anything.
const QString kGuideKey = QStringLiteral("isFinishedNewGuide");
// Expected anchor markup for the policy titles; the agreement cases compare whole html strings
// built from these, so any change to how links are rendered must be mirrored here and in the
// linkParagraph test.
const QString kPrivacy = QStringLiteral("<a href=\"/file/privacy.html\">《隐私政策》</a>");
const QString kTerms = QStringLiteral("<a href=\"/file/terms.html\">《用户协议》</a>");

// Returns the entry at the back of the open Dialog-kind overlays, or nullptr when there is none;
// used for launchers that open their entry synchronously and so need no pump() before the lookup.
OverlayEntry *newestDialog()
{
    const auto open = openOf(OverlayEntry::Dialog);
    return open.empty() ? nullptr : open.back();
}

// Fixture shared by every test; members are built in declaration order, so the manual clock exists
// before ScopedClock installs it and the memory store is in place before any launcher runs, and
// they are torn down in reverse.
class CatalogueTest : public ::testing::Test {
protected:
    CatalogueTest()
    {
        // Sends analytics reported through the hooks into events.lines, which tests compare line
        // for line, including order.
        events.attach(*hooks);
        // Replaces the device preload with a counter so tests can tell whether agreeing triggered
        // it: exactly once after agreeing on the first dialog, never otherwise.
        hooks->preloadTrackDevice = [this]() -> QCoro::Task<> {
            ++preloads;
            co_return;
        };
    }

    ManualClock clock;
    // Installs the manual clock for the fixture's lifetime; it must follow clock, whose address it
    // takes.
    ScopedClock useClock{clock};
    // In-memory store for the whole test; loops that need a clean key open their own nested
    // ScopedStore per case.
    ScopedStore store{memoryStore()};
    RootReset reset;
    ShellParts hooks;
    EventRecorder events;
    // Captures log output; LauncherWithoutItsBodyShowsNothing looks for its message here.
    LogCapture log;
    // Number of preloadTrackDevice calls since the last reset; loops zero it per case.
    int preloads = 0;
};

// ---- Consent ----

TEST_F(CatalogueTest, ConsentAnswersDecideResultStoredKeyAndEvents)
{
    // One consent scenario; answers holds one entry per dialog that appears, true meaning confirm
    // and false cancel.
    struct Case {
        const char *name;
        std::vector<bool> answers; // consent dialog, then the retention dialog
        bool result;
        bool stored;
        QStringList events;
        int preloads;
    };
    // In "disagree, then agree" the first dialog is cancelled (policy_action disagree), the
    // retention dialog follows with the second title and is confirmed (policy_retention_action
    // agree); the result is true and the key stored, yet preloads stays 0 because the preload only
    // follows agreement on the first dialog.
    const Case cases[] = {
        {"agree", {true}, true, true, {QStringLiteral(R"(policy_action {"action":"agree"})")}, 1},
        {"disagree, then agree",
         {false, true},
         true,
         true,
         {QStringLiteral(R"(policy_action {"action":"disagree"})"),
          QStringLiteral(R"(policy_retention_action {"action":"agree"})")},
         0},
        {"disagree twice",
         {false, false},
         false,
         false,
         {QStringLiteral(R"(policy_action {"action":"disagree"})"),
          QStringLiteral(R"(policy_retention_action {"action":"disagree"})")},
         0},
    };
    // Indexed by answer position: the first dialog carries titles[0], the retention dialog
    // titles[1]; cases never hold more than two answers.
    const QStringList titles{QStringLiteral("温馨提示"), QStringLiteral("温馨提醒")};
    for (const Case &c : cases) {
        // A fresh store per case, so a key stored by the "agree" case cannot make a later case
        // skip its dialogs.
        ScopedStore fresh(memoryStore());
        events.lines->clear();
        preloads = 0;
        // Launching does not show the card at once; the EXPECT below checks that it is still
        // absent before the loop is pumped.
        Pending<bool> result(CommonDialogCatalogue::showAgreement());
        // The dialog comes one turn of the event loop later.
        EXPECT_EQ(systemCard(), nullptr) << c.name;
        pump();
        // Each answer is checked against the card currently on top, and the result must stay
        // pending until the last answer.
        for (size_t i = 0; i < c.answers.size(); ++i) {
            DialogBaseController *card = systemCard();
            ASSERT_NE(card, nullptr) << c.name << " dialog " << i;
            EXPECT_EQ(card->title(), titles[static_cast<int>(i)]) << c.name;
            EXPECT_EQ(card->cancelText(), QStringLiteral("不同意"));
            EXPECT_EQ(card->confirmText(), QStringLiteral("同意"));
            EXPECT_FALSE(result.done()) << c.name;
            if (c.answers[i])
                card->confirm();
            else
                card->cancel();
            // After cancelling the consent dialog the retention dialog arrives on a later
            // event-loop turn, so the loop pumps before looking again.
            pump();
        }
        ASSERT_TRUE(result.done()) << c.name;
        EXPECT_EQ(result.value(), c.result) << c.name;
        EXPECT_EQ(SPUtils::getBool(kAgreementKey), c.stored) << c.name;
        EXPECT_EQ(*events.lines, c.events) << c.name;
        EXPECT_EQ(preloads, c.preloads) << c.name;
        // Whatever the answers, no system overlay may remain open once the result is settled.
        EXPECT_TRUE(openOf(OverlayEntry::System).empty()) << c.name;
    }
}

// With consent already stored, showAgreement completes synchronously with true; the pump() after
// it shows that no dialog appears later either, and nothing is reported or preloaded.
TEST_F(CatalogueTest, StoredConsentShowsNothing)
{
    runSync(SPUtils::setBool(kAgreementKey, true));
    Pending<bool> result(CommonDialogCatalogue::showAgreement());
    ASSERT_TRUE(result.done());
    EXPECT_TRUE(result.value());
    pump();
    EXPECT_FALSE(CommonDialog::isDialogShowing());
    EXPECT_TRUE(events.lines->isEmpty());
    EXPECT_EQ(preloads, 0);
}

// Dismissing the system overlay from outside settles the result at once as false: no retention
// dialog follows, the key stays unset and no policy event is recorded.
TEST_F(CatalogueTest, ConsentClosedFromOutsideIsNoConsent)
{
    Pending<bool> result(CommonDialogCatalogue::showAgreement());
    pump();
    ASSERT_NE(systemCard(), nullptr);
    CommonDialog::dismissSystem();
    ASSERT_TRUE(result.done());
    EXPECT_FALSE(result.value());
    EXPECT_FALSE(SPUtils::getBool(kAgreementKey));
    EXPECT_TRUE(events.lines->isEmpty());
}

// A preload hook that throws must not undo the consent: the result is still true, the key stays
// stored and the agree event is still recorded.
TEST_F(CatalogueTest, FailedPreloadKeepsTheConsent)
{
    hooks->preloadTrackDevice = []() -> QCoro::Task<> { throw std::runtime_error("device info"); };
    Pending<bool> result(CommonDialogCatalogue::showAgreement());
    pump();
    systemCard()->confirm();
    ASSERT_TRUE(result.done());
    EXPECT_TRUE(result.value());
    EXPECT_TRUE(SPUtils::getBool(kAgreementKey));
    EXPECT_EQ(*events.lines, QStringList{QStringLiteral(R"(policy_action {"action":"agree"})")});
}

// ---- Agreement texts and links ----

struct AgreementCase {
    const char *name;
    // Produces a new task on each call so every loop iteration launches its own dialog.
    std::function<QCoro::Task<bool>()> launch;
    int answers; // dialogs answered "disagree" before the one checked
    // When true, the test shows the main route and marks the membership page active before
    // launching, which changes the link tint for the consent and purchase dialogs.
    bool membershipTheme;
    QString title;
    QString cancel;
    QString confirm;
    QString html;
    // Font pixel size handed to the shared text body: 14 in the agreement dialogs, 13 in the
    // purchase dialogs.
    int pixelSize;
    // Expected link tint as an ARGB value, compared against QColor::rgba() of the linkTint
    // property.
    QRgb link;
};

TEST_F(CatalogueTest, AgreementDialogsShowTheirTextsAndLinks)
{
    // The whole expected html; comparison is exact, so every separator and the placement of both
    // anchors matter.
    const QString consent =
        QStringLiteral(
            "感谢您对Vrel加速器的支持!<br>依据监管要求，特向您说明如下：<br>1.为了向您提供网络加速的基本功能，"
            "需要您授权我们使用设备的虚拟网络功能，您在使用我们提供的网络通道时，我们不会收集及储存任何您的私人信息<br>2."
            "未经您的同意，我们不会从第三方处获取、共享或者提供您的信息<br>您可阅读") +
        kPrivacy + QStringLiteral("和") + kTerms + QStringLiteral("了解详细信息。如您同意，请点击“同意”接受我们的服务");
    const QString retain = QStringLiteral("您需要同意本") + kPrivacy + QStringLiteral("及") + kTerms +
                           QStringLiteral("，才能使用Vrel加速器全部功能");
    const QString login = QStringLiteral("为了更好地保障您的合法权益，请您阅读并同意以下协议。您已阅读并同意") +
                          kPrivacy + QStringLiteral("、") + kTerms;
    const QString member = QStringLiteral("<a href=\"/file/agreement.html\">《会员协议》</a>");
    const QString renewal = QStringLiteral("<a href=\"/file/auto-renewal.html\">《自动续费协议》</a>");
    // The themed login case expects the same tint as the unthemed ones, while themed consent and
    // purchase expect the other tint: only those two follow the membership theme.
    const AgreementCase cases[] = {
        {"consent", [] { return CommonDialogCatalogue::showAgreement(); }, 0, false, QStringLiteral("温馨提示"),
         QStringLiteral("不同意"), QStringLiteral("同意"), consent, 14, 0xFF30D876},
        {"consent, membership theme", [] { return CommonDialogCatalogue::showAgreement(); }, 0, true,
         QStringLiteral("温馨提示"), QStringLiteral("不同意"), QStringLiteral("同意"), consent, 14, 0xFFC59652},
        {"retention", [] { return CommonDialogCatalogue::showAgreement(); }, 1, false, QStringLiteral("温馨提醒"),
         QStringLiteral("不同意"), QStringLiteral("同意"), retain, 14, 0xFF30D876},
        {"login agreement, membership theme", [] { return CommonDialogCatalogue::showLoginAgreement(); }, 0, true,
         QStringLiteral("用户协议及隐私保护"), QStringLiteral("不同意"), QStringLiteral("同意"), login, 14, 0xFF30D876},
        {"purchase", [] { return CommonDialogCatalogue::showSubscription(false); }, 0, false,
         QStringLiteral("确认开通"), QStringLiteral("取消"), QStringLiteral("开通"),
         QStringLiteral("我已阅读并同意") + member, 13, 0xFF30D876},
        {"purchase with renewal, membership theme", [] { return CommonDialogCatalogue::showSubscription(true); }, 0,
         true, QStringLiteral("确认开通"), QStringLiteral("取消"), QStringLiteral("开通"),
         QStringLiteral("我已阅读并同意") + member + renewal, 13, 0xFFC59652},
    };
    for (const AgreementCase &c : cases) {
        // Cleaned first so membership-page state set by a themed case does not leak into the next
        // case.
        RootReset::clean();
        ScopedStore fresh(memoryStore());
        if (c.membershipTheme) {
            jump2Page(RouteNames::main);
            CommonDialog::setMembershipPageActive(true);
        }
        Pending<bool> result(c.launch());
        pump();
        // Cancels earlier dialogs to reach the one under test; with answers 1 the checked card is
        // the retention dialog.
        for (int i = 0; i < c.answers; ++i) {
            systemCard()->cancel();
            pump();
        }
        DialogBaseController *card = systemCard();
        ASSERT_NE(card, nullptr) << c.name;
        EXPECT_EQ(card->title(), c.title) << c.name;
        EXPECT_EQ(card->cancelText(), c.cancel) << c.name;
        EXPECT_EQ(card->confirmText(), c.confirm) << c.name;
        // Every agreement dialog uses the same content component and differs only in the
        // properties read below.
        EXPECT_EQ(card->contentWidget(), CommonDialogCatalogue::agreementTextBody()) << c.name;
        const QVariantMap content = card->contentWidgetProperties();
        EXPECT_EQ(content.value(QStringLiteral("html")).toString(), c.html) << c.name;
        EXPECT_EQ(content.value(QStringLiteral("pixelSize")).toInt(), c.pixelSize) << c.name;
        // The body text colour is the same in all cases; only the link tint varies.
        EXPECT_EQ(content.value(QStringLiteral("textColor")).value<QColor>().rgba(), 0xFFDADADAu) << c.name;
        EXPECT_EQ(content.value(QStringLiteral("linkTint")).value<QColor>().rgba(), c.link) << c.name;
        // Confirming settles the result true even on the retention dialog, the second chance to
        // agree.
        card->confirm();
        pump();
        ASSERT_TRUE(result.done()) << c.name;
        EXPECT_TRUE(result.value()) << c.name;
    }
}

TEST_F(CatalogueTest, LoginAndPurchaseAnswers)
{
    struct Case {
        const char *name;
        std::function<QCoro::Task<bool>()> launch;
        bool confirm;
        bool result;
    };
    const Case cases[] = {
        {"login accepted", [] { return CommonDialogCatalogue::showLoginAgreement(); }, true, true},
        {"login refused", [] { return CommonDialogCatalogue::showLoginAgreement(); }, false, false},
        {"purchase confirmed", [] { return CommonDialogCatalogue::showSubscription(true); }, true, true},
        {"purchase cancelled", [] { return CommonDialogCatalogue::showSubscription(true); }, false, false},
    };
    for (const Case &c : cases) {
        // Unlike showAgreement, neither launcher touches the consent key or reports events, and
        // the result settles right after the answer without a pump().
        Pending<bool> result(c.launch());
        pump();
        ASSERT_NE(systemCard(), nullptr) << c.name;
        if (c.confirm)
            systemCard()->confirm();
        else
            systemCard()->cancel();
        ASSERT_TRUE(result.done()) << c.name;
        EXPECT_EQ(result.value(), c.result) << c.name;
        // Nothing is stored or reported by these.
        EXPECT_FALSE(SPUtils::getBool(kAgreementKey)) << c.name;
        EXPECT_TRUE(events.lines->isEmpty()) << c.name;
    }
}

// Expected outcome: "<i>&" is escaped to entities, the newline becomes <br>, both occurrences of
// the first listed title and the one of the second become anchors, and the membership title, not
// in the list, stays plain text.
TEST_F(CatalogueTest, LinkParagraphLinksEveryOccurrenceOfEscapedText)
{
    const QString html = CommonDialogCatalogue::linkParagraph(
        QStringLiteral("a《隐私政策》b《隐私政策》<i>&\nc《用户协议》《会员协议》"),
        {QStringLiteral("《隐私政策》"), QStringLiteral("《用户协议》")});
    EXPECT_EQ(html, QStringLiteral("a") + kPrivacy + QStringLiteral("b") + kPrivacy +
                        QStringLiteral("&lt;i&gt;&amp;<br>c") + kTerms + QStringLiteral("《会员协议》"));
}

TEST_F(CatalogueTest, LinksOpenTheirHostedPagesOnTheActiveWebOrigin)
{
    // Shared so the route binding's copy keeps appending into the same list the test reads.
    auto opened = std::make_shared<QVariantList>();
    RouteDefinition web;
    web.name = QStringLiteral("/webView");
    // The binding records each navigation's arguments instead of showing a page.
    web.binding = [opened](const RouteContext &context) { opened->append(context.arguments); };
    Navigator::instance().addRoute(web);
    // Stands in for the web origin provider; hosted paths are appended directly to the returned
    // base.
    hooks->h5BaseUrl = [] { return QStringLiteral("https://h5.example/"); };

    struct Case {
        QString link;
        bool opens;
        QString url;
        QString title;
    };
    // The four hosted files open the web route with the base-prefixed address and their own title;
    // an absolute address on another host and a path containing ".." open nothing.
    const Case cases[] = {
        {QStringLiteral("/file/privacy.html"), true, QStringLiteral("https://h5.example/file/privacy.html"),
         QStringLiteral("Vrel加速器隐私政策")},
        {QStringLiteral("/file/terms.html"), true, QStringLiteral("https://h5.example/file/terms.html"),
         QStringLiteral("Vrel加速器用户协议")},
        {QStringLiteral("/file/agreement.html"), true, QStringLiteral("https://h5.example/file/agreement.html"),
         QStringLiteral("Vrel加速器产品购买协议")},
        {QStringLiteral("/file/auto-renewal.html"), true, QStringLiteral("https://h5.example/file/auto-renewal.html"),
         QStringLiteral("Vrel加速器自动续费协议")},
        {QStringLiteral("https://elsewhere.example/x.html"), false, {}, {}},
        {QStringLiteral("/file/../etc/passwd"), false, {}, {}},
    };
    for (const Case &c : cases) {
        // Resets navigation between cases so currentRoute reflects only this case's open().
        RootReset::clean();
        opened->clear();
        // AgreementLinks is taken from the registry as the anchors would use it, so the lookup
        // itself is part of what is tested.
        DependencyRegistry::instance().required<AgreementLinks>().open(c.link);
        // ASSERT rather than EXPECT, because front() below needs exactly one recorded navigation.
        ASSERT_EQ(opened->size(), c.opens ? 1 : 0) << c.link.toStdString();
        if (!c.opens)
            continue;
        const QVariantMap arguments = opened->front().toMap();
        EXPECT_EQ(arguments.value(QStringLiteral("url")).toString(), c.url);
        EXPECT_EQ(arguments.value(QStringLiteral("title")).toString(), c.title);
        EXPECT_EQ(Navigator::instance().currentRoute(), QStringLiteral("/webView"));
    }
    // Without the domain manager the built-in web origin is used.
    hooks->h5BaseUrl = nullptr;
    // With the hook cleared, the origin comes from the "web.origin" setting and is joined to the
    // path without any separator being added.
    EXPECT_EQ(CommonDialogCatalogue::hostedPageUrl(QStringLiteral("/file/terms.html")),
              AppSettings::instance().text("web.origin") + QStringLiteral("/file/terms.html"));
}

// The agreements' pages are read before the dialog is answered: a link's page
// shows above its dialog, a back request closes the page and not the dialog,
// and the dialog is there again with its question still open.
TEST_F(CatalogueTest, AnAgreementsPageShowsAboveItsDialogUntilItCloses)
{
    // Plain routes with no binding: "/under" is the page under the dialog and "/webView" the
    // target of agreement links.
    for (const char *name : {"/under", "/webView"}) {
        RouteDefinition route;
        route.name = QString::fromLatin1(name);
        Navigator::instance().addRoute(route);
    }
    struct Case {
        const char *name;
        std::function<QCoro::Task<bool>()> open;
        QString link;
    };
    const Case cases[] = {
        {"consent, privacy policy", [] { return CommonDialogCatalogue::showAgreement(); },
         QStringLiteral("/file/privacy.html")},
        {"consent, terms", [] { return CommonDialogCatalogue::showAgreement(); }, QStringLiteral("/file/terms.html")},
        {"login agreement", [] { return CommonDialogCatalogue::showLoginAgreement(); },
         QStringLiteral("/file/privacy.html")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RootReset::clean();
        ScopedStore fresh(memoryStore());
        // Starts from "/under" so the back request later has a page to return to.
        jump2Page(QStringLiteral("/under"));
        Pending<bool> answer(c.open());
        pump();
        DialogBaseController *card = systemCard();
        ASSERT_NE(card, nullptr);
        // Kept to check that the very same entry is on top again once the page closes.
        OverlayEntry *dialog = OverlayService::instance().topEntry();
        ASSERT_NE(dialog, nullptr);

        DependencyRegistry::instance().required<AgreementLinks>().open(c.link);
        pump();
        EXPECT_EQ(Navigator::instance().currentRoute(), QStringLiteral("/webView"));
        // While the page shows, the overlay stack reports no top entry, yet isDialogShowing stays
        // true and the overlay refuses the back request, so back goes to the navigator.
        EXPECT_EQ(OverlayService::instance().topEntry(), nullptr);
        EXPECT_TRUE(CommonDialog::isDialogShowing());
        EXPECT_FALSE(OverlayService::instance().handleBackRequest());

        // Popping the page must bring back the same entry and card with the answer still pending.
        Navigator::instance().handleBackRequest();
        pump();
        EXPECT_EQ(Navigator::instance().currentRoute(), QStringLiteral("/under"));
        EXPECT_EQ(OverlayService::instance().topEntry(), dialog);
        ASSERT_EQ(systemCard(), card);
        EXPECT_FALSE(answer.done());
        card->confirm();
        pump();
        ASSERT_TRUE(answer.done());
        EXPECT_TRUE(answer.value());
    }
    // A page that cannot be opened leaves the dialog where it is.
    RootReset::clean();
    // showLoginAgreement is used here because it needs no fresh store; an unopenable link must
    // leave the dialog's entry on top.
    Pending<bool> answer(CommonDialogCatalogue::showLoginAgreement());
    pump();
    OverlayEntry *dialog = OverlayService::instance().topEntry();
    ASSERT_NE(dialog, nullptr);
    DependencyRegistry::instance().required<AgreementLinks>().open(QStringLiteral("https://elsewhere.example/x.html"));
    pump();
    EXPECT_EQ(OverlayService::instance().topEntry(), dialog);
    systemCard()->cancel();
    pump();
    EXPECT_TRUE(answer.done());
}

// ---- Help, errors, messages ----

TEST_F(CatalogueTest, AuthCodeHelpOffersCustomerService)
{
    // Runs once answering "contact" and once "understood"; only the cancel button, labelled for
    // contacting support, calls jumpToWechatService.
    for (bool contact : {true, false}) {
        int jumps = 0;
        // Replaced each iteration so the lambda captures this iteration's counter.
        hooks->jumpToWechatService = [&jumps]() -> QCoro::Task<> {
            ++jumps;
            co_return;
        };
        // Not awaited: the help card opens synchronously and its result is not tested, only the
        // hook call and that every dialog closes.
        CommonDialogCatalogue::showAuthCode();
        auto *card = controllerOf<DialogBaseController>(newestDialog());
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->title(), QStringLiteral("收不到验证码解决办法"));
        EXPECT_EQ(card->cancelText(), QStringLiteral("联系客服"));
        EXPECT_EQ(card->confirmText(), QStringLiteral("我知道了"));
        EXPECT_EQ(card->contentWidget(), CommonDialogCatalogue::authCodeTextBody());
        EXPECT_EQ(card->contentWidgetProperties().value(QStringLiteral("text")).toString(),
                  QStringLiteral(
                      "1.请确认手机号输入正确\n2.请确认手机号为中国大陆号码\n3.请确认手机卡信号强度\n4.查看短信垃圾箱，"
                      "验证码可能被拦截\n5.确保手机号未停机\n6.手机漫游时短信可能延迟约3分钟\n7.多次收不到?不要重复"
                      "尝试，请联系客服协助"));
        if (contact)
            card->cancel();
        else
            card->confirm();
        EXPECT_EQ(jumps, contact ? 1 : 0);
        // Either button closes the card without a pump().
        EXPECT_EQ(OverlayService::instance().openDialogs(), 0);
    }
}

// The retry dialog settles true only on confirm; an empty cancel text removes the cancel button,
// and back requests and mask taps are ignored.
TEST_F(CatalogueTest, ErrorRetryDialogAnswersConfirmOnly)
{
    struct Case {
        const char *name;
        QString cancel;
        std::function<void(DialogSyncBaseController *)> close;
        bool result;
    };
    const Case cases[] = {
        {"confirm", QStringLiteral("取消"), [](DialogSyncBaseController *c) { c->confirm(); }, true},
        {"cancel", QStringLiteral("取消"), [](DialogSyncBaseController *c) { c->cancel(); }, false},
        {"no cancel button", QString(), [](DialogSyncBaseController *c) { c->confirm(); }, true},
    };
    for (const Case &c : cases) {
        Pending<bool> result(CommonDialogCatalogue::showErrorRetryDialog(
            QStringLiteral("暂无可用线路"), c.cancel, QStringLiteral("重试"), QStringLiteral("内容")));
        // Synchronous card: it is available right after launching, with no pump().
        DialogSyncBaseController *card = syncCard();
        ASSERT_NE(card, nullptr) << c.name;
        EXPECT_EQ(card->title(), QStringLiteral("暂无可用线路"));
        EXPECT_EQ(card->content(), QStringLiteral("内容"));
        EXPECT_EQ(card->confirmText(), QStringLiteral("重试"));
        EXPECT_EQ(card->hasCancel(), !c.cancel.isEmpty()) << c.name;
        EXPECT_FALSE(card->showCloseButton());
        // Back requests and mask taps leave it open.
        Navigator::instance().handleBackRequest();
        card->entry()->maskTapped();
        EXPECT_FALSE(result.done()) << c.name;
        c.close(card);
        ASSERT_TRUE(result.done()) << c.name;
        EXPECT_EQ(result.value(), c.result) << c.name;
        // Clears any overlay left open so the next case finds only its own card.
        RootReset::clean();
    }
}

// Confirming ("view help") calls jumpToHelp once; cancelling finishes the task without it; a back
// request leaves the task pending.
TEST_F(CatalogueTest, ErrorContactDialogLeadsToHelp)
{
    for (bool help : {true, false}) {
        int jumps = 0;
        hooks->jumpToHelp = [&jumps]() -> QCoro::Task<> {
            ++jumps;
            co_return;
        };
        Pending<void> done(CommonDialogCatalogue::showErrorContactDialog(QStringLiteral("创建订单失败，请联系客服")));
        DialogSyncBaseController *card = syncCard();
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->title(), QStringLiteral("创建订单失败，请联系客服"));
        // The message goes into the title and the content stays empty.
        EXPECT_EQ(card->content(), QString());
        EXPECT_EQ(card->confirmText(), QStringLiteral("查看帮助"));
        EXPECT_EQ(card->cancelText(), QStringLiteral("取消"));
        Navigator::instance().handleBackRequest();
        EXPECT_FALSE(done.done());
        if (help)
            card->confirm();
        else
            card->cancel();
        EXPECT_TRUE(done.done());
        EXPECT_EQ(jumps, help ? 1 : 0);
        RootReset::clean();
    }
}

// In these cases hours turn into days only when they are a whole multiple of 24 above 24: 48 gives
// 2 days and 72 gives 3, while 24, 25 and 71 stay in hours.
TEST_F(CatalogueTest, RedemptionAmountNeverUnderstatesTheHours)
{
    struct Case {
        int hours;
        int amount;
        QString unit;
    };
    const Case cases[] = {
        {1, 1, QStringLiteral("小时")},  {24, 24, QStringLiteral("小时")}, {25, 25, QStringLiteral("小时")},
        {48, 2, QStringLiteral("天")},   {71, 71, QStringLiteral("小时")}, {72, 3, QStringLiteral("天")},
        {720, 30, QStringLiteral("天")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CommonDialogCatalogue::redemptionAmount(c.hours), (CommonDialogCatalogue::Amount{c.amount, c.unit}))
            << c.hours;
    }

    // 48 hours must render as amount 2 with the day unit, each in its own markup element, which
    // the ">2<" and ">天<" checks rely on.
    Pending<bool> result(CommonDialogCatalogue::showRedemptionSuccessDialog(48));
    OverlayEntry *entry = newestDialog();
    auto *card = controllerOf<DialogIconController>(entry);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->title(), QStringLiteral("兑换成功"));
    EXPECT_EQ(card->buttonText(), QStringLiteral("确认"));
    EXPECT_TRUE(card->content().contains(QStringLiteral(">恭喜您获得<")));
    EXPECT_TRUE(card->content().contains(QStringLiteral(">2<")));
    EXPECT_TRUE(card->content().contains(QStringLiteral(">天<")));
    EXPECT_TRUE(card->content().contains(QStringLiteral(">加速时长<")));
    // Not animated, and a mask tap leaves it open; only confirm settles it true.
    EXPECT_FALSE(entry->animated());
    entry->maskTapped();
    EXPECT_FALSE(result.done());
    card->confirm();
    ASSERT_TRUE(result.done());
    EXPECT_TRUE(result.value());
}

// The guide dialog pops to "/main" whenever it was shown, whatever the answer, but stores the key
// and returns true only when closed with true; closing with false or dismissing from outside
// returns false and stores nothing.
TEST_F(CatalogueTest, FirstRunGuide)
{
    struct Case {
        const char *name;
        bool finishedBefore;
        std::optional<bool> answer; // nullopt: closed without a result
        bool shown;
        bool result;
        bool stored;
        int pops;
    };
    const Case cases[] = {
        {"finished before", true, std::nullopt, false, true, true, 0},
        {"completed", false, true, true, true, true, 1},
        {"closed with false", false, false, true, false, false, 1},
        {"closed without a result", false, std::nullopt, true, false, false, 1},
    };
    // Provides the guide body for all cases; without a body the launcher would show nothing.
    ScopedBody body(FeatureDialog::newGuide);
    for (const Case &c : cases) {
        ScopedStore fresh(memoryStore());
        if (c.finishedBefore)
            runSync(SPUtils::setBool(kGuideKey, true));
        QStringList pops;
        // Records each page that handlePop is asked to return to.
        hooks->handlePop = [&pops](const QString &page) { pops.append(page); };
        Pending<bool> result(CommonDialogCatalogue::showNewGuideCheckDialog());
        OverlayEntry *entry = newestDialog();
        ASSERT_EQ(entry != nullptr, c.shown) << c.name;
        if (entry != nullptr) {
            EXPECT_EQ(entry->maskColor().rgba(), 0xAD000000u);
            EXPECT_FALSE(entry->animated());
            // Back and mask tap must both be ignored before the case's own close.
            Navigator::instance().handleBackRequest();
            entry->maskTapped();
            EXPECT_FALSE(result.done()) << c.name;
            if (c.answer)
                entry->close(*c.answer);
            else
                CommonDialog::dismiss();
            pump();
        }
        ASSERT_TRUE(result.done()) << c.name;
        EXPECT_EQ(result.value(), c.result) << c.name;
        EXPECT_EQ(SPUtils::getBool(kGuideKey), c.stored) << c.name;
        EXPECT_EQ(pops, c.pops ? QStringList{QStringLiteral("/main")} : QStringList{}) << c.name;
        RootReset::clean();
    }
}

// ---- Feature dialogs ----

QString describe(const QVariant &value)
{
    // Renders a result the way the feature cases expect: maps become compact JSON, dismiss areas
    // use toString, bools become "true" or "false", and anything else uses QVariant::toString.
    if (value.metaType() == QMetaType::fromType<QVariantMap>())
        return QString::fromUtf8(
            QJsonDocument(QJsonObject::fromVariantMap(value.toMap())).toJson(QJsonDocument::Compact));
    if (value.metaType() == QMetaType::fromType<DialogDismissArea>())
        return toString(value.value<DialogDismissArea>());
    if (value.metaType() == QMetaType::fromType<bool>())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return value.toString();
}

// Each overload awaits one launcher's typed task and turns its value into a string, so launchers
// of different result types can share one table; an empty optional becomes "none".
QCoro::Task<QString> text(QCoro::Task<bool> task)
{
    const bool value = co_await task;
    co_return describe(value);
}
QCoro::Task<QString> text(QCoro::Task<DialogDismissArea> task)
{
    const DialogDismissArea value = co_await task;
    co_return toString(value);
}
QCoro::Task<QString> text(QCoro::Task<std::optional<DialogDismissArea>> task)
{
    const auto value = co_await task;
    co_return value ? toString(*value) : QStringLiteral("none");
}
QCoro::Task<QString> text(QCoro::Task<std::optional<int>> task)
{
    const auto value = co_await task;
    co_return value ? QString::number(*value) : QStringLiteral("none");
}
QCoro::Task<QString> text(QCoro::Task<std::optional<qint64>> task)
{
    const auto value = co_await task;
    co_return value ? QString::number(*value) : QStringLiteral("none");
}
QCoro::Task<QString> text(QCoro::Task<std::optional<QVariant>> task)
{
    const auto value = co_await task;
    co_return value ? describe(*value) : QStringLiteral("none");
}
QCoro::Task<QString> text(QCoro::Task<QVariantMap> task)
{
    const QVariantMap value = co_await task;
    co_return describe(value);
}
// Launchers with no result report "done" once they finish.
QCoro::Task<QString> text(QCoro::Task<> task)
{
    co_await task;
    co_return QStringLiteral("done");
}

// Ways a case closes its dialog: close(value) on the entry, a mask tap, a navigator back request,
// or CommonDialog::dismiss().
enum class Close { value, mask, back, dismiss };

struct FeatureCase {
    const char *name;
    FeatureDialog kind;
    std::function<QCoro::Task<QString>()> launch;
    Close close;
    // Used only with Close::value; the launcher must map it, so values of odd types test that
    // mapping.
    QVariant value;
    QString result; // empty: still open after the close (then closed by dismiss)
    QStringList events;
};

// Wraps a dismiss area in a QVariant as the dialog body would pass it to close().
QVariant area(DialogDismissArea value)
{
    return QVariant::fromValue(value);
}

// For example, "expired: renew from QML" closes with a plain int of confirmButton and still gets
// true and a jump event, while "line: an answer that is no id" closes with a string and gets
// "none"; dismissing update reports the mask area but dismissing membership exit reports "other".
TEST_F(CatalogueTest, FeatureLaunchersMapTheirResultsAndReport)
{
    using C = CommonDialogCatalogue;
    // First event of each no-free-time case, recorded as the dialog opens.
    const QString view = QStringLiteral("no_time_popup_view");
    const FeatureCase cases[] = {
        {"no free time: buy",
         FeatureDialog::noFreeTime,
         [] { return text(C::showNoFreeTimeDialog()); },
         Close::value,
         true,
         QStringLiteral("true"),
         {view, QStringLiteral(R"(no_time_popup_click {"action":"jump"})")}},
        {"no free time: mask",
         FeatureDialog::noFreeTime,
         [] { return text(C::showNoFreeTimeDialog()); },
         Close::mask,
         {},
         QStringLiteral("false"),
         {view, QStringLiteral(R"(no_time_popup_click {"action":"cancel"})")}},
        {"no free time: back",
         FeatureDialog::noFreeTime,
         [] { return text(C::showNoFreeTimeDialog()); },
         Close::back,
         {},
         QStringLiteral("false"),
         {view, QStringLiteral(R"(no_time_popup_click {"action":"cancel"})")}},
        {"praise: chosen",
         FeatureDialog::storePraise,
         [] { return text(C::showStorePraiseDialog()); },
         Close::value,
         area(DialogDismissArea::confirmButton),
         QStringLiteral("true"),
         {QStringLiteral("five_star_popup_view"), QStringLiteral(R"(five_star_popup_click {"action":"jump"})")}},
        {"praise: later",
         FeatureDialog::storePraise,
         [] { return text(C::showStorePraiseDialog()); },
         Close::value,
         area(DialogDismissArea::cancelButton),
         QStringLiteral("false"),
         {QStringLiteral("five_star_popup_view"), QStringLiteral(R"(five_star_popup_click {"action":"cancel"})")}},
        {"praise: mask does nothing",
         FeatureDialog::storePraise,
         [] { return text(C::showStorePraiseDialog()); },
         Close::mask,
         {},
         {},
         {QStringLiteral("five_star_popup_view"), QStringLiteral(R"(five_star_popup_click {"action":"cancel"})")}},
        {"ending: renew",
         FeatureDialog::memberEndTips,
         [] { return text(C::showMemberEndTipsDialog(3)); },
         Close::value,
         area(DialogDismissArea::confirmButton),
         QStringLiteral("true"),
         {QStringLiteral("advent_popup_display"), QStringLiteral(R"(advent_popup_click {"action":"jump"})")}},
        {"ending: close",
         FeatureDialog::memberEndTips,
         [] { return text(C::showMemberEndTipsDialog(3)); },
         Close::value,
         area(DialogDismissArea::closeButton),
         QStringLiteral("false"),
         {QStringLiteral("advent_popup_display"), QStringLiteral(R"(advent_popup_click {"action":"cancel"})")}},
        {"expired: close with false",
         FeatureDialog::memberExpiredTips,
         [] { return text(C::showMemberExpiredTipsDialog(2)); },
         Close::value,
         false,
         QStringLiteral("false"),
         {QStringLiteral("expired_popup_display"), QStringLiteral(R"(expired_popup_click {"action":"cancel"})")}},
        {"expired: renew from QML",
         FeatureDialog::memberExpiredTips,
         [] { return text(C::showMemberExpiredTipsDialog(2)); },
         Close::value,
         static_cast<int>(DialogDismissArea::confirmButton),
         QStringLiteral("true"),
         {QStringLiteral("expired_popup_display"), QStringLiteral(R"(expired_popup_click {"action":"jump"})")}},
        {"gift: claim",
         FeatureDialog::giftClaim,
         [] { return text(C::showGiftClaimDialog(7, true)); },
         Close::value,
         true,
         QStringLiteral("true"),
         {QStringLiteral(R"(gift_claim_popup_view {"is_auto":true})"),
          QStringLiteral(R"(gift_claim_popup_click {"action":"receive"})")}},
        {"gift: closed from outside",
         FeatureDialog::giftClaim,
         [] { return text(C::showGiftClaimDialog(7, false)); },
         Close::dismiss,
         {},
         QStringLiteral("false"),
         {QStringLiteral(R"(gift_claim_popup_view {"is_auto":false})"),
          QStringLiteral(R"(gift_claim_popup_click {"action":"cancel"})")}},
        {"update: no result is mask",
         FeatureDialog::update,
         [] { return text(C::showUpdateDialog({})); },
         Close::dismiss,
         {},
         QStringLiteral("DialogDismissArea.mask"),
         {}},
        {"update: back blocked",
         FeatureDialog::update,
         [] { return text(C::showUpdateDialog({})); },
         Close::back,
         {},
         {},
         {}},
        {"update: cancel",
         FeatureDialog::update,
         [] { return text(C::showUpdateDialog({})); },
         Close::value,
         area(DialogDismissArea::cancelButton),
         QStringLiteral("DialogDismissArea.cancelButton"),
         {}},
        {"exit retention: no result is other",
         FeatureDialog::membershipExit,
         [] { return text(C::showMembershipExitDialog()); },
         Close::dismiss,
         {},
         QStringLiteral("DialogDismissArea.other"),
         {}},
        {"exit retention: confirm",
         FeatureDialog::membershipExit,
         [] { return text(C::showMembershipExitDialog()); },
         Close::value,
         area(DialogDismissArea::confirmButton),
         QStringLiteral("DialogDismissArea.confirmButton"),
         {}},
        {"pay confirm: mask",
         FeatureDialog::payConfirm,
         [] { return text(C::showPayConfirm(QStringLiteral("9.9"))); },
         Close::mask,
         {},
         QStringLiteral(R"({"click":"3"})"),
         {}},
        {"pay confirm: continue",
         FeatureDialog::payConfirm,
         [] { return text(C::showPayConfirm(QStringLiteral("9.9"))); },
         Close::value,
         QVariantMap{{QStringLiteral("click"), QStringLiteral("1")}, {QStringLiteral("price"), QStringLiteral("9.9")}},
         QStringLiteral(R"({"click":"1","price":"9.9"})"),
         {}},
        {"mode: chosen",
         FeatureDialog::modelSelect,
         [] { return text(C::showModelSelect(1)); },
         Close::value,
         2,
         QStringLiteral("2"),
         {}},
        {"mode: mask",
         FeatureDialog::modelSelect,
         [] { return text(C::showModelSelect(1)); },
         Close::mask,
         {},
         QStringLiteral("none"),
         {}},
        {"line: mask",
         FeatureDialog::lineSelect,
         [] { return text(C::showLineSelect()); },
         Close::mask,
         {},
         QStringLiteral("none"),
         {}},
        {"line: chosen",
         FeatureDialog::lineSelect,
         [] { return text(C::showLineSelect()); },
         Close::value,
         QVariant::fromValue(qint64(7)),
         QStringLiteral("7"),
         {}},
        {"line: an answer that is no id",
         FeatureDialog::lineSelect,
         [] { return text(C::showLineSelect()); },
         Close::value,
         QStringLiteral("line-7"),
         QStringLiteral("none"),
         {}},
        {"share: back",
         FeatureDialog::share,
         [] { return text(C::showShareBottomSheetDialog(true)); },
         Close::back,
         {},
         QStringLiteral("none"),
         {}},
        {"refund reason: chosen",
         FeatureDialog::refundApplyReason,
         [] { return text(C::showRefundApplyReasonDialog({})); },
         Close::value,
         QStringLiteral("other"),
         QStringLiteral("other"),
         {}},
        {"evaluate: close button",
         FeatureDialog::evaluate,
         [] { return text(C::showEvaluateDialog(12)); },
         Close::dismiss,
         {},
         QStringLiteral("none"),
         {}},
        {"evaluate: submitted",
         FeatureDialog::evaluate,
         [] { return text(C::showEvaluateDialog(12)); },
         Close::value,
         area(DialogDismissArea::cancelButton),
         QStringLiteral("DialogDismissArea.cancelButton"),
         {}},
        {"qr: back blocked",
         FeatureDialog::qrCodeHandle,
         [] { return text(C::showQRCodeHandle(QStringLiteral("t"), QStringLiteral("s"), QStringLiteral("a"), {})); },
         Close::back,
         {},
         {},
         {}},
        {"qr: login answer",
         FeatureDialog::qrCodeHandle,
         [] { return text(C::showQRCodeHandle(QStringLiteral("t"), QStringLiteral("s"), QStringLiteral("a"), {})); },
         Close::value,
         QVariantMap{{QStringLiteral("code"), QStringLiteral("c")}, {QStringLiteral("state"), QStringLiteral("s")}},
         QStringLiteral(R"({"code":"c","state":"s"})"),
         {}},
        {"coupon: mask does nothing",
         FeatureDialog::membershipCoupon,
         [] { return text(C::showMembershipCouponDialog({})); },
         Close::mask,
         {},
         {},
         {}},
        {"popup: closed",
         FeatureDialog::pop,
         [] { return text(C::showPopDialog({}, {}, {}, {})); },
         Close::dismiss,
         {},
         QStringLiteral("done"),
         {}},
    };
    for (const FeatureCase &c : cases) {
        // Each case starts from no open overlays so newestDialog finds this case's entry.
        RootReset::clean();
        events.lines->clear();
        // Supplies the body for this kind; without it the launcher would finish without opening
        // anything.
        ScopedBody body(c.kind);
        Pending<QString> result(c.launch());
        // Feature dialogs open synchronously, so no pump() comes before the lookup.
        OverlayEntry *entry = newestDialog();
        ASSERT_NE(entry, nullptr) << c.name;
        switch (c.close) {
        case Close::value:
            entry->close(c.value);
            break;
        case Close::mask:
            entry->maskTapped();
            break;
        case Close::back:
            Navigator::instance().handleBackRequest();
            break;
        case Close::dismiss:
            CommonDialog::dismiss();
            break;
        }
        // An empty expectation means the close attempt must be ignored; the extra dismiss then has
        // to finish the task, and it records the cancel event seen in "praise: mask does nothing".
        if (c.result.isEmpty()) {
            EXPECT_FALSE(result.done()) << c.name << ": should stay open";
            CommonDialog::dismiss();
            ASSERT_TRUE(result.done()) << c.name;
        } else {
            ASSERT_TRUE(result.done()) << c.name;
            EXPECT_EQ(result.value(), c.result) << c.name;
        }
        // Compared after any closing dismiss, so events reported by that dismiss are included.
        EXPECT_EQ(*events.lines, c.events) << c.name;
    }
}

TEST_F(CatalogueTest, FeatureDialogsAreShownTheirWay)
{
    struct Case {
        FeatureDialog kind;
        QRgb mask;
        bool sheet;
        bool backBlocked;
        bool maskCloses;
        bool animated;
    };
    // Sheets are bottom aligned and are the only ones a mask tap closes; update, QR handling,
    // membership exit and the guide block back requests; only the guide is not animated.
    const Case cases[] = {
        {FeatureDialog::evaluate, 0xD8000000, false, false, false, true},
        {FeatureDialog::storePraise, 0xD8000000, false, false, false, true},
        {FeatureDialog::pop, 0xD8000000, false, false, false, true},
        {FeatureDialog::update, 0xD8000000, false, true, false, true},
        {FeatureDialog::modelSelect, 0xD8000000, true, false, true, true},
        {FeatureDialog::lineSelect, 0xD8000000, true, false, true, true},
        {FeatureDialog::qrCodeHandle, 0xD8000000, false, true, false, true},
        {FeatureDialog::share, 0xCC000000, true, false, true, true},
        {FeatureDialog::noFreeTime, 0xD8000000, false, false, false, true},
        {FeatureDialog::memberEndTips, 0xD8000000, false, false, false, true},
        {FeatureDialog::memberExpiredTips, 0xD8000000, false, false, false, true},
        {FeatureDialog::giftClaim, 0xD8000000, false, false, false, true},
        {FeatureDialog::membershipCoupon, 0xAD000000, false, false, false, true},
        {FeatureDialog::payConfirm, 0xD8000000, false, false, false, true},
        {FeatureDialog::membershipExit, 0xB3000000, false, true, false, true},
        {FeatureDialog::refundApplyReason, 0xD8000000, true, false, true, true},
        {FeatureDialog::newGuide, 0xAD000000, false, true, false, false},
    };
    for (const Case &c : cases) {
        RootReset::clean();
        ScopedBody body(c.kind);
        // The launcher name from the style table labels failures, since kinds do not print.
        const std::string name = CommonDialogCatalogue::style(c.kind).launcher.toStdString();
        // Launches through the generic entry point with no arguments, so only the presentation is
        // checked here.
        Pending<OverlayResult> result(CommonDialogCatalogue::showFeature(c.kind, QVariantMap()));
        OverlayEntry *entry = newestDialog();
        ASSERT_NE(entry, nullptr) << name;
        const OverlayDialog &dialog = entry->dialog();
        EXPECT_EQ(dialog.maskColor.rgba(), c.mask) << name;
        EXPECT_EQ(dialog.alignment, c.sheet ? (Qt::AlignBottom | Qt::AlignHCenter) : Qt::Alignment(Qt::AlignCenter))
            << name;
        EXPECT_EQ(dialog.back == OverlayDialog::Back::block, c.backBlocked) << name;
        EXPECT_EQ(dialog.maskDismiss, c.maskCloses) << name;
        EXPECT_EQ(dialog.animated, c.animated) << name;
    }
}

TEST_F(CatalogueTest, LauncherWithoutItsBodyShowsNothing)
{
    // No ScopedBody here: the launcher settles false at once, opens no overlay and logs a message
    // naming itself.
    Pending<bool> result(CommonDialogCatalogue::showNoFreeTimeDialog());
    ASSERT_TRUE(result.done());
    EXPECT_FALSE(result.value());
    EXPECT_EQ(OverlayService::instance().openCount(), 0);
    EXPECT_TRUE(log.has(QStringLiteral("[CommonDialog] showNoFreeTimeDialog 的弹窗内容尚不可用")));
}

TEST_F(CatalogueTest, LaunchersHandTheirArgumentsToTheBody)
{
    // The body records the arguments it receives, which are read back below.
    ScopedBody body(FeatureDialog::payConfirm);
    // Showing main with the membership page active makes the launcher pass the membership colour
    // theme.
    jump2Page(RouteNames::main);
    CommonDialog::setMembershipPageActive(true);
    Pending<QVariantMap> result(CommonDialogCatalogue::showPayConfirm(QStringLiteral("19.9")));
    EXPECT_EQ(body.arguments().value(QStringLiteral("price")).toString(), QStringLiteral("19.9"));
    EXPECT_EQ(body.arguments().value(QStringLiteral("colorTheme")).value<DialogColorTheme>(),
              DialogColorTheme::membership);
    // Horizontal placement passed to the body: centred.
    EXPECT_DOUBLE_EQ(body.arguments().value(QStringLiteral("alignX")).toDouble(), 0.5);
    // An outside dismissal returns an empty map rather than a click result.
    CommonDialog::dismiss();
    ASSERT_TRUE(result.done());
    EXPECT_TRUE(result.value().isEmpty());
}

} // namespace
