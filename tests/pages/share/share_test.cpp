// Sharing a hosted page's link: the sheet's entries, the outcomes of each
// choice (dismissed, copied, the desktop share sheet shared, closed or
// failing) with their events and log lines, and the desktop share sheet's
// targets handed to the system.

#include "core/seams/platform.h"
#include "pages/share/desktop_share_sheet.h"
#include "pages/share/share_sheet_controller.h"
#include "pages/share/share_type.h"
#include "pages/share/tencent_share_utils.h"
#include "pages_support.h"
#include "routes/routes_support.h"
#include "support/log_capture.h"
#include "support/seam_fakes.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <stdexcept>

// Declared here and called in the SharePageTest constructor, so the page types are registered
// before any qrc page is loaded.
void qml_register_types_Vrel();

namespace {

// Passed as the link to copy. The cases expect it on the clipboard after "copy" and as the only
// text given to the system share after "more". It is also the one text for which the desktop sheet
// offers the browser target.
const QString kCopyLink = QStringLiteral("https://h5.vrel.test/invite?from=u-1&c=7");
// Passed to showShareDialog as the page address. No assertion here reads it back.
const QString kUrl = QStringLiteral("https://h5.vrel.test/landing");

// The newest open dialog's controller of type C, or null.
template<typename C>
C *openDialog()
{
    // The open dialogs are walked from the back, so the newest dialog whose controller casts to C
    // wins. A sheet opened over an older dialog is found before that dialog.
    const auto open = openOf(OverlayEntry::Dialog);
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        if (auto *controller = controllerOf<C>(*it))
            return controller;
    }
    return nullptr;
}

// The addresses handed to the system; `accept` false: the system takes none.
struct RecordingOpener final : UrlOpener {
    // Every address is recorded in call order, even when accept is false. That is why the refused
    // cases still expect the address they tried.
    QList<QUrl> opened;
    bool accept = true;
    bool openUrl(const QUrl &url) override
    {
        opened << url;
        return accept;
    }
};

// The system share sheet as a test scripts it: the texts it was given, and
// its answer or failure.
struct ScriptedSystemShare {
    // Both fields are shared pointers. The lambda from function() holds copies of the pointers,
    // not of the values. So a test that assigns *answer after `sharing` was built still steers
    // that instance. The default answer is false.
    std::shared_ptr<QStringList> texts = std::make_shared<QStringList>();
    std::shared_ptr<std::optional<bool>> answer = std::make_shared<std::optional<bool>>(false);

    // Builds the share function that `sharing` is constructed with. When answer holds no value,
    // the call throws after recording the text; otherwise it returns the held bool.
    TencentShareUtils::SystemShare function() const
    {
        auto seen = texts;
        auto scripted = answer;
        return [seen, scripted](QString text) -> QCoro::Task<bool> {
            // The text is appended before the possible throw, so the failing case still records
            // kCopyLink.
            seen->append(text);
            if (!scripted->has_value())
                throw std::runtime_error("share target failed");
            co_return **scripted;
        };
    }
};

// Collects the params of each recommend_action event, dumped as JSON. An event without params
// yields an empty string. The tests compare the result against a single {"action":"..."} entry.
QStringList actions(const RecordingEvents &events)
{
    QStringList out;
    for (const RecordingEvents::Event &e : events.events) {
        if (e.event.first == QStringLiteral("recommend_action"))
            out << QString::fromStdString(e.params ? e.params->dump() : std::string());
    }
    return out;
}

class ShareTest : public ::testing::Test {
protected:
    ShareTest()
    {
        // Turns log recording on so LogCapture sees the share result lines. The clipboard is
        // seeded with "before" so that cases which must not copy can show it unchanged.
        runSync(SPUtils::setBool(QStringLiteral("record_log"), true));
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    }
    ~ShareTest() override
    {
        // Closes overlays newest first until closeNewest reports nothing left. The pump then lets
        // the closing work run before the members below are destroyed.
        while (OverlayService::instance().closeNewest()) {}
        pump();
    }

    // Members are built in declaration order and destroyed in reverse. Each ScopedRegistration
    // therefore comes after the fake it points at, and `sharing` is built last from
    // system.function().
    ScopedStore store{memoryStore()};
    RootReset reset;
    RecordingEvents events;
    ScopedRegistration<EventReporter> eventsScope{&events};
    ShareDialogBodies bodies;
    ScopedRegistration<DialogBodies> bodiesScope{&bodies};
    RecordingOpener opener;
    ScopedRegistration<UrlOpener> openerScope{&opener};
    LogCapture log;
    ScriptedSystemShare system;
    TencentShareUtils sharing{system.function()};
};

TEST_F(ShareTest, TheSheetOffersCopyAndMoreInOrderAndTheWeChatKindsOnlyWhenAsked)
{
    struct Case {
        bool showWeChat;
        std::vector<ShareType> types;
        QStringList labels;
    };
    // With showWechat false the sheet offers only copy and more. With it true, the two WeChat
    // kinds come first.
    const Case cases[] = {
        {false, {ShareType::copyLink, ShareType::more}, {QStringLiteral("复制链接"), QStringLiteral("更多")}},
        {true,
         {ShareType::wxChat, ShareType::wxMoment, ShareType::copyLink, ShareType::more},
         {QStringLiteral("微信"), QStringLiteral("微信朋友圈"), QStringLiteral("复制链接"), QStringLiteral("更多")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.showWeChat);
        std::optional<DialogBody> body =
            bodies.dialogBody(FeatureDialog::share, {{QStringLiteral("showWechat"), c.showWeChat}});
        ASSERT_TRUE(body);
        auto *sheet = body->properties.value(QStringLiteral("controller")).value<ShareSheetController *>();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->types(), c.types);
        QStringList labels;
        for (const QVariant &entry : sheet->entries())
            labels << entry.toMap().value(QStringLiteral("label")).toString();
        EXPECT_EQ(labels, c.labels);
        // The body was built directly rather than opened as a dialog, so the test deletes the
        // objects it owns.
        qDeleteAll(body->owned);
    }
    // ShareDialogBodies gives no body for qrCodeHandle.
    EXPECT_FALSE(bodies.dialogBody(FeatureDialog::qrCodeHandle, {}));
}

TEST_F(ShareTest, EachChoiceAnswersReportsAndLogsItsOutcome)
{
    struct Case {
        const char *name;
        std::optional<ShareType> choice; // nullopt: the mask is tapped
        std::optional<bool> systemAnswer;
        std::optional<bool> answer;
        QString action;
        QString clipboard;
        QString resultLine; // empty: none
    };
    const QString before = QStringLiteral("before");
    // Dismissed and copied both answer nullopt; only "more" answers with the system's bool.
    // Copying writes kCopyLink and logs result=null. The dismissed case logs no result line.
    const Case cases[] = {
        {"dismissed", std::nullopt, false, std::nullopt, QStringLiteral("cancel"), before, QString()},
        {"copied", ShareType::copyLink, false, std::nullopt, QStringLiteral("link"), kCopyLink,
         QStringLiteral("分享结果：选择分享类型=ShareType.copyLink, result=null")},
        {"shared", ShareType::more, true, true, QStringLiteral("more"), before,
         QStringLiteral("分享结果：选择分享类型=ShareType.more, result=true")},
        {"share closed", ShareType::more, false, false, QStringLiteral("more"), before,
         QStringLiteral("分享结果：选择分享类型=ShareType.more, result=false")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is built once per test, so clipboard, toast, events, log and recorded texts
        // are reset for each case.
        QGuiApplication::clipboard()->setText(before);
        ToastUtils::instance().dismiss();
        events.events.clear();
        log.lines.clear();
        system.texts->clear();
        *system.answer = c.systemAnswer;

        Pending<std::optional<bool>> shared(
            sharing.showShareDialog(kCopyLink, QStringLiteral("desc"), QStringLiteral("title"), kUrl));
        // The pump lets the sheet open before it is looked up.
        pump();
        ShareSheetController *sheet = openDialog<ShareSheetController>();
        ASSERT_NE(sheet, nullptr);
        if (c.choice)
            sheet->choose(*c.choice);
        else
            sheet->entry()->maskTapped();
        EXPECT_EQ(waitFor(shared), c.answer);

        EXPECT_EQ(actions(events), QStringList{QStringLiteral("{\"action\":\"%1\"}").arg(c.action)});
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.clipboard);
        // Comparing the optional choice with copyLink is false for the mask case (nullopt), so
        // only the copy case counts as copied.
        const bool copied = c.choice == ShareType::copyLink;
        EXPECT_EQ(ToastUtils::instance().text() == QStringLiteral("链接已复制") && ToastUtils::instance().isShowing(),
                  copied);
        // The system share receives only the link. The desc and title arguments are not among the
        // recorded texts.
        EXPECT_EQ(*system.texts, c.choice == ShareType::more ? QStringList{kCopyLink} : QStringList());
        // The cancel log line appears only when the mask is tapped, never after a choice.
        EXPECT_EQ(log.has(QStringLiteral("分享取消")), !c.choice);
        if (!c.resultLine.isEmpty())
            EXPECT_TRUE(log.has(c.resultLine)) << log.lines.join(QLatin1Char('\n')).toStdString();
        else
            EXPECT_EQ(log.count(QStringLiteral("分享结果")), 0);
    }
}

TEST_F(ShareTest, AFailingShareTargetFailsTheCall)
{
    // With no answer held, the scripted system share throws.
    system.answer->reset();
    Pending<std::optional<bool>> shared(sharing.showShareDialog(kCopyLink, QString(), QString(), kUrl));
    pump();
    ShareSheetController *sheet = openDialog<ShareSheetController>();
    ASSERT_NE(sheet, nullptr);
    sheet->choose(ShareType::more);
    // waitUntil is used instead of waitFor, because the task ends in an error rather than a value.
    EXPECT_TRUE(waitUntil([&] { return shared.done(); }));
    // The share target's runtime_error reaches the caller of showShareDialog.
    EXPECT_TRUE(errorOf<std::runtime_error>(shared));
    EXPECT_EQ(*system.texts, QStringList{kCopyLink});
}

// ---- The desktop share sheet ----

TEST_F(ShareTest, TargetsAreTheWebLinkOrAMailWhoseBodyIsTheText)
{
    using Target = DesktopShareSheet::Target;
    struct Case {
        QString text;
        std::optional<QString> browser;
    };
    // The browser target exists only for an http(s) text that is a valid address. Examples: a
    // space in the path, ftp, javascript: or plain words give none.
    const Case cases[] = {
        {kCopyLink, kCopyLink},
        {QStringLiteral("http://h5.vrel.test/a b"), std::nullopt},
        {QStringLiteral("http://h5.vrel.test/a"), QStringLiteral("http://h5.vrel.test/a")},
        {QStringLiteral("ftp://files.vrel.test/a"), std::nullopt},
        {QStringLiteral("javascript:alert(1)"), std::nullopt},
        {QStringLiteral("邀请你一起加速 & 更多"), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const std::optional<QUrl> browser = DesktopShareSheet::targetAddress(Target::browser, c.text);
        // Both sides are compared as optional strings, so a missing target matches nullopt.
        EXPECT_EQ(browser ? std::optional<QString>(browser->toString()) : std::nullopt, c.browser);
        const std::optional<QUrl> mail = DesktopShareSheet::targetAddress(Target::mail, c.text);
        // Mail is offered for every text.
        ASSERT_TRUE(mail);
        EXPECT_EQ(mail->scheme(), QStringLiteral("mailto"));
        // An empty path means the mailto carries no recipient.
        EXPECT_EQ(mail->path(), QString());
        const QUrlQuery query(*mail);
        // Exactly one query item, body, whose fully decoded value equals the text. This holds even
        // with the & and non-ASCII characters in the last case.
        EXPECT_EQ(query.queryItems().size(), 1);
        EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), c.text);
    }
}

TEST_F(ShareTest, TheDesktopSheetHandsTheChosenTargetToTheSystem)
{
    enum class Tap { browser, mail, close, mask };
    struct Case {
        const char *name;
        QString text;
        Tap tap;
        bool accept;
        std::optional<bool> answer; // nullopt: the call fails
        QString opened;             // empty: nothing
    };
    const QString web = kCopyLink;
    const QString plain = QStringLiteral("加速 & 分享");
    // The expected mail address is derived through the same function, so the comparison with the
    // opened address is exact.
    const QString mailOfWeb = DesktopShareSheet::targetAddress(DesktopShareSheet::Target::mail, web)->toString();
    // A refused open fails the call with runtime_error, yet the address is still recorded. Close
    // and mask answer false and open nothing.
    const Case cases[] = {
        {"browser", web, Tap::browser, true, true, web},
        {"mail", web, Tap::mail, true, true, mailOfWeb},
        {"closed", web, Tap::close, true, false, QString()},
        {"mask", web, Tap::mask, true, false, QString()},
        {"browser refused", web, Tap::browser, false, std::nullopt, web},
        {"mail refused", web, Tap::mail, false, std::nullopt, mailOfWeb},
        {"no browser for plain text, then closed", plain, Tap::browser, true, std::nullopt, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        opener.opened.clear();
        opener.accept = c.accept;
        Pending<bool> shared(
            DesktopShareSheet::share(c.text, DesktopShareSheet::Parts{Lookup<UrlOpener>::fixed(&opener)}));
        pump();
        ShareMoreController *dialog = openDialog<ShareMoreController>();
        ASSERT_NE(dialog, nullptr);
        // The browser entry is offered only for the web link, not for the plain text.
        EXPECT_EQ(dialog->canOpenInBrowser(), c.text == web);
        switch (c.tap) {
        case Tap::browser:
            dialog->tapBrowser();
            break;
        case Tap::mail:
            dialog->tapMail();
            break;
        case Tap::close:
            dialog->tapClose();
            break;
        case Tap::mask:
            dialog->entry()->maskTapped();
            break;
        }
        pump();
        if (c.tap == Tap::browser && c.text != web) {
            // The entry is not offered: the dialog stays until it is closed.
            EXPECT_FALSE(shared.done());
            dialog->tapClose();
            // Closing answers false without opening anything.
            EXPECT_FALSE(waitFor(shared));
            EXPECT_TRUE(opener.opened.isEmpty());
            continue;
        }
        // ASSERT here stops the case, because the checks below read shared.value().
        ASSERT_TRUE(waitUntil([&] { return shared.done(); }));
        if (c.answer)
            EXPECT_EQ(shared.value(), *c.answer);
        else
            EXPECT_TRUE(errorOf<std::runtime_error>(shared));
        QStringList opened;
        for (const QUrl &url : opener.opened)
            opened << url.toString();
        // At most one address is opened per case.
        EXPECT_EQ(opened, c.opened.isEmpty() ? QStringList() : QStringList{c.opened});
    }
}

// ---- The pages ----

class SharePageTest : public ShareTest {
protected:
    SharePageTest()
    {
        // Registers the QML types before the engine loads any page.
        qml_register_types_Vrel();
        // Adds qrc:/ as an import path for the engine, before create() loads the qrc:/Vrel/...
        // pages.
        qmlEngine.addImportPath(QStringLiteral("qrc:/"));
    }

    std::unique_ptr<QObject> create(const char *source, QObject *controller)
    {
        // The component is loaded synchronously from qrc; errorString() explains a null result.
        QQmlComponent component(&qmlEngine, QUrl(QString::fromLatin1(source)));
        std::unique_ptr<QObject> page(
            component.createWithInitialProperties({{QStringLiteral("controller"), QVariant::fromValue(controller)}}));
        EXPECT_TRUE(page) << component.errorString().toStdString();
        // A fixed width of 375 gives the layout something to size against before implicitHeight is
        // read.
        if (page)
            page->setProperty("width", 375);
        return page;
    }

    // Declared before the engine, so the engine is destroyed first and warnings raised while it is
    // torn down are still captured.
    WarningCapture warnings;
    QQmlEngine qmlEngine;
};

TEST_F(SharePageTest, TheSheetShowsItsEntriesAndTheDesktopSheetItsTargets)
{
    // The expected labels, copy and more, are the same as the showWechat-false case above.
    ShareSheetController sheet(false);
    std::unique_ptr<QObject> page = create("qrc:/Vrel/pages/share/DialogShareWidget.qml", &sheet);
    ASSERT_TRUE(page);
    // The Repeater's entries are items of the row, not its QObject children.
    QStringList labels;
    // A std::function is used so the lambda can call itself recursively over childItems at every
    // depth.
    const std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
        for (QQuickItem *child : item->childItems()) {
            if (child->objectName() == QStringLiteral("shareLabel"))
                labels << child->property("text").toString();
            collect(child);
        }
    };
    collect(qobject_cast<QQuickItem *>(page.get()));
    EXPECT_EQ(labels, (QStringList{QStringLiteral("复制链接"), QStringLiteral("更多")}));
    // A positive implicitHeight shows the sheet laid out its content.
    EXPECT_GT(page->property("implicitHeight").toReal(), 0);

    for (const QString &text : {kCopyLink, QStringLiteral("纯文本")}) {
        ShareMoreController more(text);
        std::unique_ptr<QObject> dialog = create("qrc:/Vrel/pages/share/DialogShareMoreWidget.qml", &more);
        ASSERT_TRUE(dialog);
        // findChild is dereferenced directly; a page without these object names crashes the test
        // rather than failing it.
        EXPECT_EQ(dialog->findChild<QObject *>(QStringLiteral("browserButton"))->property("visible").toBool(),
                  text == kCopyLink);
        EXPECT_EQ(dialog->findChild<QObject *>(QStringLiteral("mailButton"))->property("label").toString(),
                  QStringLiteral("通过邮件发送"));
    }
    // Any warning not expected by WarningCapture shows up as non-empty text in the failure
    // message.
    EXPECT_EQ(WarningCapture::unexpected().join(QLatin1Char('\n')).toStdString(), std::string());
}

} // namespace
