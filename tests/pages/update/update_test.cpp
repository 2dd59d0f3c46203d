// The update check against the fake service: the start-up check's answers
// (model and version_update), the weekly throttle of the optional dialog on a
// manual clock, the manual check, the new-version dialog's buttons (download
// address, fallback, refused schemes) and its page offscreen, and the home
// start-up with an optional and a mandatory update.

#include "common/dialog/common_dialog_error_retry.h"
#include "core/seams/platform.h"
#include "fakes/fake_bootstrap.h"
#include "fakes/fake_service.h"
#include "features_shared/update/app_update_server.h"
#include "features_shared/update/new_version_model.h"
#include "home_support.h"
#include "jump/jump_utils.h"
#include "pages/update/update_dialog_controller.h"
#include "routes/routes_support.h"
#include "service/init_service.h"
#include "support/home_parts.h"
#include "support/test_settings.h"
#include "user_support.h"
#include "utils/app_settings.h"
#include "utils/utils_support.h"
#include "vpn/route_catalogue.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Tests the app update check, its dialog and the home start-up against a fake service whose
// replies each test scripts, with time on a manual clock. The UpdateTest fixture points the
// service domains at the fake, registers the update dialog bodies, a URL opener that only records,
// and the click targets. Each test then drives AppUpdateServer, the dialog catalogue or a
// HomeController, and checks the open update dialogs, the stored keys, toasts, log lines and
// opened addresses. UpdatePageTest adds a QML engine to build the dialog page offscreen, and
// HomeUpdateTest adds the shell, bootstrap, line list and user parts that a home start-up needs.
// TearDown closes every overlay, so a dialog that only an outside close can end does not outlive
// its test.
void qml_register_types_Vrel();

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using vrel::async::ManualClock;
using vrel::async::ScopedClock;

namespace {

// The check path and both stored keys come from AppUpdateServer, so the scripted replies and the
// store reads follow whatever keys the server uses.
const QString kPath = AppUpdateServer::kCheckPath;
const QString kVersionKey = AppUpdateServer::kVersionUpdateKey;
const QString kTimeKey = AppUpdateServer::kLastDialogTimeKey;
// 86,400,000 ms. It is compared with the manual clock's epoch milliseconds, so seven days is
// 604,800,000 ms.
constexpr qint64 kDayMs = 24LL * 3600 * 1000;

// Builds the data object of a check reply. Json is ordered_json and the pre-check test compares
// dump() text with the model's toJson, so the key order and the explicit null marketUrl must match
// what toJson writes.
Json versionJson(qint64 type, const char *targetUrl = "https://dl.vrel.test/setup.html")
{
    return Json{{"type", type},
                {"targetDesc", "修复已知问题"},
                {"targetVersion", "9.0.0"},
                {"marketUrl", nullptr},
                {"targetUrl", targetUrl}};
}

// Builds a model directly, without a reply. Passing std::nullopt leaves targetUrl absent, while
// QString() makes it present but empty; the button test tells these two cases apart.
NewVersionModel model(qint64 type, std::optional<QString> targetUrl = QStringLiteral("https://dl.vrel.test/a"))
{
    NewVersionModel m;
    m.type = type;
    m.targetVersion = QStringLiteral("9.0.0");
    m.targetDesc = QStringLiteral("修复已知问题");
    m.targetUrl = std::move(targetUrl);
    return m;
}

// The fallback download address for the scope ("" for none).
class ScopedDownloadUrl {
public:
    // Writes a settings file that holds only update.downloadUrl into the temporary folder and
    // loads it, so the dialog's fallback address for this scope is the given one.
    explicit ScopedDownloadUrl(const QString &address)
    {
        const QString path = _folder.filePath(QStringLiteral("settings.json"));
        writeTestSettings(path, {{"update.downloadUrl", address.toStdString()}});
        AppSettings::instance().load(path);
    }
    // Reloads the real settings file. The destructor body runs before _folder is destroyed, so the
    // reload happens while the temporary file still exists.
    ~ScopedDownloadUrl() { AppSettings::instance().load(AppSettings::settingsFilePath()); }

private:
    // Kept as a member so that the loaded settings file exists for as long as the scope lasts.
    QTemporaryDir _folder;
};

// The addresses handed to the system.
struct RecordingOpener final : UrlOpener {
    QStringList opened;
    // Records each address in call order and reports success, so the dialog takes every open as
    // done and nothing reaches the system.
    bool openUrl(const QUrl &url) override
    {
        opened << url.toString();
        return true;
    }
};

// The open new-version dialogs, newest last.
std::vector<UpdateDialogController *> openUpdateDialogs()
{
    std::vector<UpdateDialogController *> found;
    // Only entries whose controller is an UpdateDialogController count, so other dialogs never
    // change the sizes the tests assert.
    for (OverlayEntry *entry : openOf(OverlayEntry::Dialog)) {
        if (auto *dialog = controllerOf<UpdateDialogController>(entry))
            found.push_back(dialog);
    }
    return found;
}

class UpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The origin is set only after the fake service has started, so every request routed
        // through the domains registration reaches it.
        ASSERT_TRUE(service.start());
        origin.origin = service.origin();
    }

    void TearDown() override
    {
        // Closes overlays until none is left. A mandatory dialog ignores its own buttons, so
        // closing it from outside is the only way to end it. pump() then lets the coroutines that
        // were waiting on those dialogs finish.
        while (OverlayService::instance().closeNewest()) {}
        pump();
    }

    // Only clock.advance moves this value, so within a test now() stays fixed between two
    // advances.
    qint64 now() const { return clock.epochMs(); }

    // Members are built top to bottom and destroyed in reverse order, so each registration below
    // refers to an object declared above it, which outlives it.
    ManualClock clock;
    ScopedClock useClock{clock};
    ScopedStore store{memoryStore()};
    RootReset reset;
    FakeService service;
    FixedOrigin origin;
    ScopedRegistration<ServiceDomains> domains{&origin};
    // Dialog bodies built from the parts in the dependency registry and registered as DialogBodies
    // for the fixture's lifetime.
    UpdateDialogBodies updateBodies{UpdateDialogBodies::Parts::fromRegistry(DependencyRegistry::instance())};
    ScopedRegistration<DialogBodies> bodiesScope{&updateBodies};
    RecordingOpener opener;
    ScopedRegistration<UrlOpener> openerScope{&opener};
    ScopedRegistration<ClickTargets> clicksScope{
        static_cast<ClickTargets *>(&DependencyRegistry::instance().required<JumpUtils>())};
    LogCapture log;
    AppUpdateServer &server = AppUpdateServer::instance();
};

// ---- The start-up check ----

TEST_F(UpdateTest, PreCheckAnswersGiveTheModelAndTheStoredFlag)
{
    // model is the expected toJson of the returned model; nullopt expects checkUpdatePre to return
    // no model at all.
    struct Case {
        const char *name;
        ServiceReply reply;
        std::optional<Json> model; // toJson of the model, nullopt for none
        bool versionUpdate;
    };
    ServiceReply noData = ServiceReply::ok();
    // The model expected for code 4801: a "no newer version" answer yields a model with type -1
    // and every other field null, not an empty optional.
    const Json noVersion{{"type", -1},
                         {"targetDesc", nullptr},
                         {"targetVersion", nullptr},
                         {"marketUrl", nullptr},
                         {"targetUrl", nullptr}};
    // Code 0 and code 200 both count as success. A version with no other fields still sets the
    // flag, with the missing fields written as null. A type given as text, array data and code 0
    // without data give no model and clear the flag, just as a refusal or a reply that is not an
    // envelope does.
    const Case cases[] = {
        {"optional, code 0", ServiceReply::ok(versionJson(1)), versionJson(1), true},
        {"mandatory, code 200",
         [] {
             ServiceReply r = ServiceReply::ok(versionJson(2));
             r.code = 200;
             return r;
         }(),
         versionJson(2), true},
        {"only a version", ServiceReply::ok(Json{{"targetVersion", "9.1"}}),
         Json{{"type", nullptr},
              {"targetDesc", nullptr},
              {"targetVersion", "9.1"},
              {"marketUrl", nullptr},
              {"targetUrl", nullptr}},
         true},
        {"no newer version", ServiceReply::withCode(4801, QStringLiteral("已是最新版本")), noVersion, false},
        {"server refusal", ServiceReply::withCode(5000), std::nullopt, false},
        {"client-side failure", ServiceReply::raw("not an envelope"), std::nullopt, false},
        {"a type as text", ServiceReply::ok(Json{{"type", "1"}, {"targetVersion", "9.0.0"}}), std::nullopt, false},
        {"data not an object", ServiceReply::ok(Json::array({1})), std::nullopt, false},
        {"code 0 without data", noData, std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The opposite stored before: each answer writes the flag.
        runSync(SPUtils::setBool(kVersionKey, !c.versionUpdate));
        // Created after the flag has been written, so the single emission expected comes from the
        // check itself.
        QSignalSpy changed(&server, &AppUpdateServer::versionUpdateChanged);
        // Clears the request log so that received(kPath) holds only this case's request.
        service.clearReceived();
        service.script(kPath, {c.reply});
        // runSync drives the coroutine to completion on this thread and returns its value.
        const std::optional<NewVersionModel> found = runSync(server.checkUpdatePre());
        ASSERT_EQ(found.has_value(), c.model.has_value());
        if (found) {
            // Comparing dump() text checks null against absent and the key order as well as the
            // values.
            EXPECT_EQ(found->toJson().dump(), c.model->dump());
        }
        EXPECT_EQ(server.versionUpdate(), c.versionUpdate);
        EXPECT_EQ(changed.count(), 1);
        ASSERT_EQ(service.received(kPath).size(), 1u);
        // Every answer, including the failures, comes from exactly one POST to the check path.
        EXPECT_EQ(service.received(kPath)[0].raw.method, QByteArray("POST"));
        // Nothing is shown by the check itself.
        EXPECT_TRUE(openUpdateDialogs().empty());
    }
    // Checked once after all cases: at least one case whose data could not be used writes this log
    // line.
    EXPECT_TRUE(log.hasStartingWith(QStringLiteral("[AppUpdateServer] 版本更新应答缺少可用的 data")));
}

// ---- The start-up dialog ----

TEST_F(UpdateTest, OptionalDialogAtMostOnceInSevenDaysStoredBeforeItShows)
{
    struct Case {
        const char *name;
        std::optional<qint64> stored; // the stored time, nullopt for none
        bool shown;
    };
    // Taken once. The clock is not advanced inside the loop, so now() equals t in every case.
    const qint64 t = now();
    // Boundaries: 6 days 23 hours is 601,200,000 ms, below 604,800,000, so it stays hidden;
    // exactly 604,800,000 ms shows, so the dialog appears once the elapsed time reaches seven
    // days. A stored 0 is treated like no stored time.
    const Case cases[] = {
        {"never shown", std::nullopt, true},
        {"stored 0 counts as never", 0, true},
        {"6 days 23 hours ago", t - (6 * kDayMs + 23 * 3600 * 1000LL), false},
        {"a minute ago", t - 60 * 1000LL, false},
        {"exactly 7 days ago", t - 7 * kDayMs, true},
        {"30 days ago", t - 30 * kDayMs, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Removed first so that a time stored by an earlier case never reaches a case that expects
        // none.
        runSync(SPUtils::remove(kTimeKey));
        if (c.stored)
            runSync(SPUtils::setInt(kTimeKey, *c.stored));
        // The value before the call, used to prove that a hidden dialog leaves the stored time
        // untouched.
        const qint64 before = SPUtils::getInt(kTimeKey);

        // Pending keeps the coroutine alive; pump() runs it until it either ends or waits on the
        // dialog.
        Pending<void> shown(server.showUpdateDialog(model(1)));
        pump();
        const auto dialogs = openUpdateDialogs();
        ASSERT_EQ(dialogs.size(), c.shown ? 1u : 0u);
        if (!c.shown) {
            // When the throttle hides the dialog, the coroutine has already ended and has written
            // nothing.
            EXPECT_TRUE(shown.done());
            EXPECT_EQ(SPUtils::getInt(kTimeKey), before);
            continue;
        }
        // Stored while the dialog is still up.
        EXPECT_FALSE(shown.done());
        EXPECT_EQ(SPUtils::getInt(kTimeKey), now());
        // Type 1 is the optional form, so it can be closed.
        EXPECT_TRUE(dialogs[0]->closable());
        dialogs[0]->tapClose();
        // The coroutine ends only after the close, so showUpdateDialog awaits the dialog itself.
        ASSERT_TRUE(waitUntil([&] { return shown.done(); }));
    }

    // The next start a minute after a dialog closed at once shows nothing.
    runSync(SPUtils::remove(kTimeKey));
    Pending<void> first(server.showUpdateDialog(model(1)));
    pump();
    ASSERT_EQ(openUpdateDialogs().size(), 1u);
    openUpdateDialogs()[0]->tapClose();
    ASSERT_TRUE(waitUntil([&] { return first.done(); }));
    // 60,000 ms after the stored time is far below the seven days, so the second call returns at
    // once.
    clock.advance(1min);
    Pending<void> second(server.showUpdateDialog(model(1)));
    pump();
    EXPECT_TRUE(second.done());
    EXPECT_TRUE(openUpdateDialogs().empty());
}

TEST_F(UpdateTest, NoNewVersionShowsNothingAndOtherTypesAreMandatoryWhateverTheThrottle)
{
    // A time one minute old would hide an optional dialog; the mandatory cases below must ignore
    // it.
    runSync(SPUtils::setInt(kTimeKey, now() - 60 * 1000));
    const qint64 stored = SPUtils::getInt(kTimeKey);

    // The noNewVersion model ends the call at once without opening anything, whatever the
    // throttle.
    Pending<void> none(server.showUpdateDialog(NewVersionModel::noNewVersion()));
    pump();
    EXPECT_TRUE(none.done());
    EXPECT_TRUE(openUpdateDialogs().empty());

    struct Case {
        const char *name;
        std::optional<qint64> type;
    };
    // Any type other than 1, including 0 and an absent type, gets the mandatory form.
    const Case cases[] = {{"type 2", 2}, {"type 0", 0}, {"no type", std::nullopt}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NewVersionModel mandatory = model(0);
        // model(0) supplies the other fields; only the type varies between cases.
        mandatory.type = c.type;
        Pending<void> shown(server.showUpdateDialog(mandatory));
        pump();
        const auto dialogs = openUpdateDialogs();
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_FALSE(dialogs[0]->closable());
        // No way out: neither "关闭", nor the back request, nor "立即更新".
        dialogs[0]->tapClose();
        OverlayService::instance().handleBackRequest();
        dialogs[0]->tapUpdate();
        pump();
        EXPECT_FALSE(shown.done());
        EXPECT_EQ(openUpdateDialogs().size(), 1u);
        // A mandatory dialog never writes the throttle time, so the stored value stays the one
        // from a minute ago.
        EXPECT_EQ(SPUtils::getInt(kTimeKey), stored);
        // Only this outside close ends the pending call.
        OverlayService::instance().closeNewest();
        ASSERT_TRUE(waitUntil([&] { return shown.done(); }));
    }
}

// ---- The manual check ----

TEST_F(UpdateTest, ManualCheckAlwaysShowsAnOfferAndLeavesTheThrottleAlone)
{
    // Shown at start-up a minute ago.
    runSync(SPUtils::setInt(kTimeKey, now() - 60 * 1000));
    // Read back so the cases below can prove that a manual check never moves it.
    const qint64 stored = SPUtils::getInt(kTimeKey);

    service.script(kPath, {ServiceReply::ok(versionJson(1))});
    // The throttle would hide a start-up dialog one minute after the last one, yet the manual
    // check shows the offer anyway.
    Pending<bool> check(server.checkUpdate());
    ASSERT_TRUE(waitUntil([&] { return openUpdateDialogs().size() == 1; }));
    EXPECT_TRUE(server.versionUpdate());
    // The check's result waits for the dialog to close.
    EXPECT_FALSE(check.done());
    openUpdateDialogs()[0]->tapClose();
    ASSERT_TRUE(waitUntil([&] { return check.done(); }));
    EXPECT_TRUE(check.value());
    EXPECT_EQ(SPUtils::getInt(kTimeKey), stored);
    // An offer replaces the toast; none is shown.
    EXPECT_FALSE(ToastUtils::instance().isShowing());

    struct Case {
        const char *name;
        ServiceReply reply;
        bool result;
        QString toast;
    };
    // A 4801 answer counts as success and says so in a toast; a refusal, a reply that is not an
    // envelope and code 0 without data all return false with the failure toast.
    const Case cases[] = {
        {"no newer version", ServiceReply::withCode(4801), true, QStringLiteral("当前已是最新版本")},
        {"server refusal", ServiceReply::withCode(5000), false, QStringLiteral("检查版本更新失败")},
        {"client-side failure", ServiceReply::raw("not an envelope"), false, QStringLiteral("检查版本更新失败")},
        {"code 0 without data", ServiceReply::ok(), false, QStringLiteral("检查版本更新失败")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ToastUtils::instance().dismiss();
        // Set true first, so each case shows that the check clears the flag whenever no offer
        // comes.
        runSync(SPUtils::setBool(kVersionKey, true));
        service.script(kPath, {c.reply});
        EXPECT_EQ(runSync(server.checkUpdate()), c.result);
        // An empty QString stands for no toast, so one comparison covers both the text and its
        // absence.
        EXPECT_EQ(ToastUtils::instance().isShowing() ? ToastUtils::instance().text() : QString(), c.toast);
        EXPECT_FALSE(server.versionUpdate());
        EXPECT_TRUE(openUpdateDialogs().empty());
        EXPECT_EQ(SPUtils::getInt(kTimeKey), stored);
    }
}

// One manual check at a time, whoever asks: a call while one runs waits for
// it (one request, one dialog, the same result); once it has ended, however
// it ended, the next call checks again.
TEST_F(UpdateTest, ManualChecksRunOneAtATimeAndEndHoweverTheyEnd)
{
    service.script(kPath, {ServiceReply::ok(versionJson(1))});
    Pending<bool> first(server.checkUpdate());
    // Issued while the first check runs; only one reply is scripted, so a second request would get
    // no scripted offer.
    Pending<bool> second(server.checkUpdate());
    ASSERT_TRUE(waitUntil([&] { return openUpdateDialogs().size() == 1; }));
    // settle() lets any remaining work run, so a second request or a second dialog would show up
    // before the asserts below.
    settle();
    EXPECT_EQ(openUpdateDialogs().size(), 1u);
    EXPECT_EQ(service.received(kPath).size(), 1u);
    EXPECT_FALSE(second.done());
    openUpdateDialogs()[0]->tapClose();
    // One close ends both calls, and both get the same true result.
    ASSERT_TRUE(waitUntil([&] { return first.done() && second.done(); }));
    EXPECT_TRUE(first.value());
    EXPECT_TRUE(second.value());

    // A check that cannot be made at all is a failed check.
    runSync(SPUtils::setBool(kVersionKey, true));
    {
        // Registered only inside this block, so the fixture's working origin is back in place
        // afterwards.
        UnusableOrigin unusable;
        ScopedRegistration<ServiceDomains> unusableScope{&unusable};
        EXPECT_FALSE(runSync(server.checkUpdate()));
    }
    EXPECT_EQ(ToastUtils::instance().isShowing() ? ToastUtils::instance().text() : QString(),
              QStringLiteral("检查版本更新失败"));
    EXPECT_FALSE(server.versionUpdate());
    EXPECT_TRUE(openUpdateDialogs().empty());

    // Either way the next call asks the service again.
    for (const ServiceReply &reply : {ServiceReply::withCode(4801), ServiceReply::ok(versionJson(2))}) {
        service.script(kPath, {reply});
        Pending<bool> next(server.checkUpdate());
        ASSERT_TRUE(waitUntil([&] { return next.done() || !openUpdateDialogs().empty(); }));
        while (OverlayService::instance().closeNewest()) {}
        ASSERT_TRUE(waitUntil([&] { return next.done(); }));
        // A "no newer version" answer and a closed offer both count as successful checks.
        EXPECT_TRUE(next.value());
    }
    // One shared request from the first two calls plus one per loop round; the check against the
    // unusable origin sent none.
    EXPECT_EQ(service.received(kPath).size(), 3u);
}

// ---- The dialog's buttons ----

TEST_F(UpdateTest, UpdateButtonOpensTheTargetOrTheFallbackOnlyOverHttpAndStaysOpen)
{
    struct Case {
        const char *name;
        std::optional<QString> targetUrl;
        QString fallback;
        QString opened; // empty: nothing
        QString toast;
        QString errorLine;
        // Type 1 by default; the mandatory cases set 2.
        qint64 type = 1;
    };
    const QString fallback = QStringLiteral("https://www.vrel.test/download.html");
    const QString refused = QStringLiteral("[DialogUpdateWidget] 下载链接不是网页地址: ");
    const QString ledToFallback = QStringLiteral("下载链接无效，已为您打开官网下载页");
    const QString noWayOut = QStringLiteral("下载链接无效，请前往官网下载");
    // Traced: an http or https target opens as given; an empty or absent target opens the fallback
    // without a toast; when both are empty nothing opens and a toast reports it. A target with any
    // other scheme is logged and the fallback opens with a toast. When the fallback is empty or
    // also refused, nothing opens and the toast points to the website. A refused fallback used in
    // place of an empty target logs the fallback's address.
    const Case cases[] = {
        {"the target",
         QStringLiteral("https://dl.vrel.test/setup.html"),
         fallback,
         QStringLiteral("https://dl.vrel.test/setup.html"),
         {},
         {}},
        {"an http target",
         QStringLiteral("http://127.0.0.1:8080/download.html"),
         fallback,
         QStringLiteral("http://127.0.0.1:8080/download.html"),
         {},
         {}},
        {"empty target", QString(), fallback, fallback, {}, {}},
        {"no target", std::nullopt, fallback, fallback, {}, {}},
        {"both empty", QString(), QString(), {}, QStringLiteral("下载链接为空"), {}},
        {"a file address", QStringLiteral("file:///etc/passwd"), fallback, fallback, ledToFallback,
         refused + QStringLiteral("file:///etc/passwd")},
        {"a handler's scheme, mandatory", QStringLiteral("vrelupdate://install?pkg=1"), fallback, fallback,
         ledToFallback, refused + QStringLiteral("vrelupdate://install?pkg=1"), 2},
        {"a refused target and no fallback, mandatory",
         QStringLiteral("file:///etc/passwd"),
         QString(),
         {},
         noWayOut,
         refused + QStringLiteral("file:///etc/passwd"),
         2},
        {"a refused target and a refused fallback",
         QStringLiteral("qrc:/update.html"),
         QStringLiteral("file:///download.html"),
         {},
         noWayOut,
         refused + QStringLiteral("qrc:/update.html")},
        {"a refused fallback in place of the target",
         QString(),
         QStringLiteral("file:///download.html"),
         {},
         noWayOut,
         refused + QStringLiteral("file:///download.html")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Lives until the end of this loop round, so each case's fallback is loaded for that case
        // only.
        ScopedDownloadUrl setting(c.fallback);
        // The recorders are cleared per case, so each assertion sees only this case's effects.
        opener.opened.clear();
        log.lines.clear();
        ToastUtils::instance().dismiss();
        Pending<DialogDismissArea> shown(
            CommonDialogCatalogue::showUpdateDialog(model(c.type, c.targetUrl).toVariantMap()));
        pump();
        ASSERT_EQ(openUpdateDialogs().size(), 1u);
        UpdateDialogController *dialog = openUpdateDialogs()[0];
        dialog->tapUpdate();
        pump();
        // At most one address is handed to the system per tap: the target, the fallback, or
        // nothing.
        EXPECT_EQ(opener.opened, c.opened.isEmpty() ? QStringList() : QStringList{c.opened});
        EXPECT_EQ(ToastUtils::instance().isShowing() ? ToastUtils::instance().text() : QString(), c.toast);
        if (!c.errorLine.isEmpty()) {
            EXPECT_TRUE(log.has(c.errorLine));
        }
        // The dialog stays; "关闭" closes the optional one with the cancel button.
        EXPECT_FALSE(dialog->isClosing());
        EXPECT_FALSE(shown.done());
        dialog->tapClose();
        // The optional dialog resolves with cancelButton; for the mandatory one the close tap does
        // nothing, and only the outside close below ends it.
        if (c.type == 1) {
            EXPECT_EQ(waitFor(shown), DialogDismissArea::cancelButton);
        } else {
            pump();
            EXPECT_FALSE(shown.done());
            OverlayService::instance().closeNewest();
            waitFor(shown);
        }
    }
}

TEST_F(UpdateTest, ModelRoundTripsThroughTheDialogsHandOver)
{
    const Json full = versionJson(2);
    // A full reply object must parse so that the round trip below has a complete model to compare.
    const std::optional<NewVersionModel> parsed = NewVersionModel::fromJson(full);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(NewVersionModel::fromVariantMap(parsed->toVariantMap()), *parsed);
    // An empty object parses to the default model, and that model also survives the variant-map
    // round trip.
    const std::optional<NewVersionModel> empty = NewVersionModel::fromJson(Json::object());
    ASSERT_TRUE(empty);
    EXPECT_EQ(NewVersionModel::fromVariantMap(empty->toVariantMap()), NewVersionModel());
    // A null is an absent value, not a wrong type.
    EXPECT_TRUE(NewVersionModel::fromJson(Json{{"type", nullptr}, {"targetUrl", nullptr}}));
    // A text field given a number makes the whole object unreadable.
    EXPECT_FALSE(NewVersionModel::fromJson(Json{{"targetUrl", 5}}));
    // An integer field given a fraction is rejected rather than truncated.
    EXPECT_FALSE(NewVersionModel::fromJson(Json{{"type", 1.5}}));
}

// ---- The dialog's page ----

class UpdatePageTest : public UpdateTest {
protected:
    UpdatePageTest()
    {
        // Registers the QML types and adds the resource import path before any component is
        // created from qrc.
        qml_register_types_Vrel();
        qmlEngine.addImportPath(QStringLiteral("qrc:/"));
    }

    // Collects Qt warnings, so the page test can require that building both forms printed none.
    WarningCapture warnings;
    QQmlEngine qmlEngine;
};

TEST_F(UpdatePageTest, TheOptionalFormHasCloseAndTheMandatoryOnlyUpdate)
{
    struct Case {
        qint64 type;
        bool closeVisible;
    };
    for (const Case &c : {Case{1, true}, Case{2, false}}) {
        SCOPED_TRACE(c.type);
        // Declared before page, so the page is destroyed first and never outlives the controller
        // it was given.
        UpdateDialogController controller(model(c.type));
        // Each case loads a fresh component.
        QQmlComponent component(&qmlEngine, QUrl(QStringLiteral("qrc:/Vrel/pages/update/DialogUpdateWidget.qml")));
        std::unique_ptr<QObject> page(
            component.createWithInitialProperties({{QStringLiteral("controller"), QVariant::fromValue(&controller)}}));
        // On failure, the component's error text is printed with the assertion.
        ASSERT_TRUE(page) << component.errorString().toStdString();
        // Gives the page a width, as a host would, before its implicitHeight is read.
        page->setProperty("width", 375);
        auto *close = page->findChild<QObject *>(QStringLiteral("closeButton"));
        auto *update = page->findChild<QObject *>(QStringLiteral("updateButton"));
        ASSERT_TRUE(close && update);
        // The close button is visible only for the optional type 1.
        EXPECT_EQ(close->property("visible").toBool(), c.closeVisible);
        EXPECT_EQ(update->property("label").toString(), QStringLiteral("立即更新"));
        // The version is shown with a V prefix before the model's targetVersion.
        EXPECT_EQ(page->findChild<QObject *>(QStringLiteral("versionText"))->property("text").toString(),
                  QStringLiteral("V9.0.0"));
        EXPECT_EQ(page->findChild<QObject *>(QStringLiteral("notes"))->property("text").toString(),
                  QStringLiteral("修复已知问题"));
        EXPECT_GT(page->property("implicitHeight").toReal(), 0);
    }
    // Read after both cases, so a warning from either form fails the test.
    EXPECT_EQ(WarningCapture::text(), std::string());
}

// ---- The home start-up ----

class HomeUpdateTest : public UpdateTest {
protected:
    HomeUpdateTest()
    {
        // The event recorder is attached to the shell before the home exists, so the homepage_init
        // events of every start are captured.
        events.attach(*shell);
        // The network check always answers present, so start-up never takes the no-network path.
        shell->isNoNetwork = []() -> QCoro::Task<bool> { co_return false; };
        shell->handlePop = [](const QString &) {};
        // Built last in the constructor body because the home takes its parts from the session and
        // the init service, which must exist first.
        home = std::make_unique<HomeController>(homeParts(boost.session, initService.get()));
    }

    void SetUp() override
    {
        UpdateTest::SetUp();
        // Each start-up runs with the stored agreement flag set and one scripted init answer
        // carrying a token and a user.
        runSync(SPUtils::setBool(QStringLiteral("is_agree_agreement"), true));
        service.script(
            QStringLiteral("/s/v1/init"),
            {ServiceReply::ok(Json{{"token", "token-1"},
                                   {"userInfo", {{"status", 1}, {"uid", "u-1"}, {"tourist", 0}, {"vip", 2}}}})});
        // One line for the home to load, so the tests can wait for the line list before the
        // dialog.
        lineList.setLines(
            Json::array({Json{{"id", 1}, {"name", "线路1"}, {"ip", "10.1.2.1"}, {"port", "10443"}, {"sortId", 1}}}));
    }

    void TearDown() override
    {
        // The init retry count for the home's flag is reset before the base teardown, so a later
        // test starts with a fresh count.
        CommonDialogErrorRetry::resetRetryCount(HomeController::kInitRetryFlag);
        UpdateTest::TearDown();
    }

    // The homepage_init event's checkUpdate results, in order.
    QStringList checkUpdateResults() const
    {
        QStringList out;
        for (const QString &line : *events.lines) {
            if (!line.startsWith(QStringLiteral("!homepage_init ")))
                continue;
            // section(' ', 1) keeps everything after the first space, which is the event's JSON
            // parameters.
            const Json params = Json::parse(line.section(QLatin1Char(' '), 1).toStdString());
            // get<std::string> throws if result.checkUpdate is missing or not text, which fails
            // the test.
            out << QString::fromStdString(params["result"]["checkUpdate"].get<std::string>());
        }
        return out;
    }

    // The paths the home asked for, in order, without repeats in a row.
    QStringList pathsAsked() const
    {
        QStringList out;
        for (const ServiceRequest &request : service.received()) {
            // Collapses runs of the same path, so [check, check, init] becomes [check, init] and
            // repeated requests do not disturb the order comparisons.
            if (out.isEmpty() || out.back() != request.raw.path)
                out << request.raw.path;
        }
        return out;
    }

    ScopedSequence sequence;
    ShellParts shell;
    // Over the shell's own (empty) registration.
    ScopedRegistration<ServiceDomains> homeDomains{&origin};
    EventRecorder events;
    // The bootstrap and the line list answer through the same fake service as the update check.
    FakeBootstrap bootstrap{service};
    FakeLineList lineList{service};
    ScopedInitService initService;
    FixedConnectivity connectivity;
    ScopedRegistration<ConnectivitySource> connectivityScope{&connectivity};
    ScopedUserManager users;
    TestBoost boost;
    FakeConnector &engine = boost.engine;
    // Made once the shell's parts above answer.
    std::unique_ptr<HomeController> home;
};

TEST_F(HomeUpdateTest, StartUpShowsTheOptionalUpdateOnceAWeekAfterTheLinesAndAwaitsIt)
{
    service.script(kPath, {ServiceReply::ok(versionJson(1))});
    // false marks the first start; later starts in this test pass true.
    Pending<void> first(home->initAppInfo(false));
    ASSERT_TRUE(waitUntil([&] { return openUpdateDialogs().size() == 1; }));
    // The pre-check runs before the init request; the dialog after the lines.
    const QStringList asked = pathsAsked();
    ASSERT_TRUE(asked.contains(kPath) && asked.contains(QStringLiteral("/s/v1/init")));
    // The check path must come before the init path in the collapsed order.
    EXPECT_LT(asked.indexOf(kPath), asked.indexOf(QStringLiteral("/s/v1/init")));
    EXPECT_EQ(std::size_t(home->lines()->count()), 1u);
    EXPECT_TRUE(server.versionUpdate());
    // The start-up waits for the dialog.
    pump();
    // The dialog blocks the start-up coroutine, and no homepage_init event is reported until it
    // closes.
    EXPECT_FALSE(first.done());
    EXPECT_TRUE(checkUpdateResults().isEmpty());
    openUpdateDialogs()[0]->tapClose();
    ASSERT_TRUE(waitUntil([&] { return first.done(); }));

    // A day later: checked again, not shown again.
    clock.advance(24h);
    // One day is 86,400,000 ms, under the seven-day throttle, so the check is made again but the
    // optional dialog stays hidden.
    runSync(home->initAppInfo(true));
    EXPECT_TRUE(openUpdateDialogs().empty());
    // The second request comes from this start; the throttle hides the dialog but not the check.
    EXPECT_EQ(service.received(kPath).size(), 2u);

    // No newer version, and a failed check.
    service.script(kPath, {ServiceReply::withCode(4801)});
    runSync(home->initAppInfo(true));
    service.script(kPath, {ServiceReply::withCode(5000)});
    runSync(home->initAppInfo(true));
    EXPECT_TRUE(openUpdateDialogs().empty());
    EXPECT_FALSE(server.versionUpdate());
    // The first start, the start a day later and the 4801 answer report success; only the 5000
    // refusal reports failed.
    EXPECT_EQ(checkUpdateResults(), (QStringList{"success", "success", "success", "failed"}));
}

TEST_F(HomeUpdateTest, AMandatoryUpdateHoldsTheStartUpAtEveryStart)
{
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        // Each round cleans the root state and builds a new home, so both the first start and a
        // repeat start meet a mandatory offer.
        RootReset::clean();
        events.lines->clear();
        home = std::make_unique<HomeController>(homeParts(boost.session, initService.get()));
        service.script(kPath, {ServiceReply::ok(versionJson(2))});
        Pending<void> run(home->initAppInfo(start == 1));
        ASSERT_TRUE(waitUntil([&] { return openUpdateDialogs().size() == 1; }));
        EXPECT_FALSE(openUpdateDialogs()[0]->closable());
        // Held: no homepage_init, no later start-up step.
        clock.advance(1h);
        pump();
        EXPECT_FALSE(run.done());
        EXPECT_TRUE(checkUpdateResults().isEmpty());
        // Reads 0: a mandatory offer never records a dialog time.
        EXPECT_EQ(SPUtils::getInt(kTimeKey), 0);
        // Only closing it from outside lets the test end.
        OverlayService::instance().closeNewest();
        ASSERT_TRUE(waitUntil([&] { return run.done(); }));
        // After the outside close the start-up goes on and reports a single successful check.
        EXPECT_EQ(checkUpdateResults(), QStringList{"success"});
    }
}

} // namespace
