/*
 * Tests the common dialog layer: awaited cards, standard cards, system cards, the loading layer,
 * colour themes and the device-limit logout notice. Each test opens cards through CommonDialog and
 * finds the newest card's controller through the "controller" property of the overlay's open
 * entries. It then presses buttons, taps the mask or sends back requests, and checks the result
 * handed to the awaiting coroutine along with the overlay's counts. ShellReset guards each test,
 * and ShellReset::clean() runs between table cases so that a card left open by one case does not
 * change the next case's checks.
 */
#include "common/dialog/common_dialog.h"
#include "common/dialog/device_limit_notice.h"
#include "common/dialog/widget/dialog_base_controller.h"
#include "common/dialog/widget/dialog_icon_controller.h"
#include "common/dialog/widget/dialog_sync_base_controller.h"
#include "routes/routes_support.h"
#include "support/seam_fakes.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Every helper and test here works on this one shared overlay instance, so state from one test
// shows in the next unless ShellReset clears it.
OverlayService &overlay()
{
    return OverlayService::instance();
}

// Walks the open entries from newest to oldest and returns the first one whose "controller"
// property gives a non-null Controller pointer. Entries without a matching controller, such as a
// loading layer on top, are skipped, so the card beneath is found. It returns nullptr when no
// entry matches.
template<typename Controller>
Controller *newestController()
{
    const auto open = overlay().openEntries();
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        if (auto *controller = (*it)->properties().value("controller").template value<Controller *>())
            return controller;
    }
    return nullptr;
}

// Runs the awaited launcher and keeps its outcome.
struct AwaitedDialog {
    // Shared between the test and the capture coroutine, so the result written after the awaited
    // card closes is visible here. It stays empty while the card is open or when the card closes
    // without giving a result.
    std::shared_ptr<std::optional<DialogDismissArea>> outcome = std::make_shared<std::optional<DialogDismissArea>>();

    // The coroutine runs until its first suspension, which is at the co_await. So the card is
    // already open when the AwaitedDialog constructor returns, and the assignment happens only
    // once the launcher's task finishes.
    static QCoro::Task<> capture(QCoro::Task<DialogDismissArea> task,
                                 std::shared_ptr<std::optional<DialogDismissArea>> out)
    {
        *out = co_await task;
    }

    explicit AwaitedDialog(SyncDialogOptions options = {})
    {
        // The two string literals are the card's confirm text and title. The caller's options
        // supply the rest, such as cancel text, back type and the never-again box.
        capture(CommonDialog::showSyncBaseDialog(QStringLiteral("确定"), QStringLiteral("提示"), std::move(options)),
                outcome);
    }
};

TEST(CommonDialog, AwaitedCardClosesWithTheWayItWasClosed)
{
    ShellReset reset;
    struct Case {
        const char *how;
        std::function<void(DialogSyncBaseController *)> close;
        std::optional<DialogDismissArea> result;
    };
    // Each way of closing is paired with the result the awaiting coroutine should get. A dismiss
    // carrying a value that is not a DialogDismissArea maps to other. A mask tap on an awaited
    // card leaves it open, so its expected result is nullopt and the outcome stays empty.
    const Case cases[] = {
        {"confirm", [](DialogSyncBaseController *c) { c->confirm(); }, DialogDismissArea::confirmButton},
        {"cancel", [](DialogSyncBaseController *c) { c->cancel(); }, DialogDismissArea::cancelButton},
        {"close button", [](DialogSyncBaseController *c) { c->closeButton(); }, DialogDismissArea::closeButton},
        {"back request", [](DialogSyncBaseController *) { Navigator::instance().handleBackRequest(); },
         DialogDismissArea::other},
        {"dismiss", [](DialogSyncBaseController *) { CommonDialog::dismiss(); }, DialogDismissArea::other},
        {"dismiss with a result",
         [](DialogSyncBaseController *) { CommonDialog::dismiss(QVariant::fromValue(DialogDismissArea::mask)); },
         DialogDismissArea::mask},
        {"dismiss with another value", [](DialogSyncBaseController *) { CommonDialog::dismiss(QVariant(true)); },
         DialogDismissArea::other},
        {"mask tap", [](DialogSyncBaseController *c) { c->entry()->maskTapped(); }, std::nullopt},
    };
    for (const Case &c : cases) {
        SyncDialogOptions options;
        options.cancelString = QStringLiteral("取消");
        // Setting a cancel string gives the card a cancel button, so the "cancel" case has a
        // button to press.
        AwaitedDialog dialog(options);
        auto *controller = newestController<DialogSyncBaseController>();
        ASSERT_NE(controller, nullptr) << c.how;
        EXPECT_TRUE(CommonDialog::isDialogShowing());
        c.close(controller);
        EXPECT_EQ(*dialog.outcome, c.result) << c.how;
        // Showing exactly while a dialog is open, whichever way it closed.
        EXPECT_EQ(CommonDialog::isDialogShowing(), !c.result.has_value()) << c.how;
        // Closes anything still open, such as the card left by the mask-tap case, so the next
        // case's isDialogShowing check starts from an empty overlay.
        ShellReset::clean();
    }
}

TEST(CommonDialog, BlockingBackTypeKeepsTheAwaitedCard)
{
    ShellReset reset;
    SyncDialogOptions options;
    // With back requests blocked, the back request below reaches the card but neither closes it
    // nor resolves the awaited task. Only the later confirm ends it.
    options.backType = OverlayDialog::Back::block;
    AwaitedDialog dialog(options);
    Navigator::instance().handleBackRequest();
    EXPECT_FALSE(dialog.outcome->has_value());
    EXPECT_EQ(overlay().openDialogs(), 1);
    newestController<DialogSyncBaseController>()->confirm();
    EXPECT_EQ(*dialog.outcome, DialogDismissArea::confirmButton);
}

TEST(CommonDialog, NeverAgainBoxReportsEachTickAndStaysOpen)
{
    ShellReset reset;
    QList<bool> reported;
    SyncDialogOptions options;
    // Records each state passed to the callback. Two toggles must report true then false, while
    // the card stays open and the outcome stays empty.
    options.neverPressed = [&reported](bool on) { reported.append(on); };
    options.showNeverAgain = true;
    AwaitedDialog dialog(options);
    auto *controller = newestController<DialogSyncBaseController>();
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(controller->showNeverAgain());
    controller->toggleNeverAgain();
    controller->toggleNeverAgain();
    EXPECT_EQ(reported, QList<bool>({true, false}));
    EXPECT_FALSE(controller->neverAgain());
    EXPECT_FALSE(dialog.outcome->has_value());
    EXPECT_FALSE(controller->hasCancel()); // no cancel text: one full-width button
}

TEST(CommonDialog, BaseDialogMaskTaps)
{
    ShellReset reset;
    struct Case {
        bool clickMaskDismiss;
        bool withCallback;
        bool closes;
    };
    // Columns are clickMaskDismiss, whether a clickMask callback is set, and whether the card
    // should close. The callback runs whenever it is set, whatever the dismiss flag says. The card
    // closes only when clickMaskDismiss is true. A mask tap never counts as confirm or cancel.
    const Case cases[] = {{true, true, true}, {true, false, true}, {false, true, false}, {false, false, false}};
    for (const Case &c : cases) {
        int maskCalls = 0, confirmCalls = 0, cancelCalls = 0;
        BaseDialogOptions options;
        options.cancelPressed = [&cancelCalls] { ++cancelCalls; };
        if (c.withCallback)
            options.clickMask = [&maskCalls] { ++maskCalls; };
        options.clickMaskDismiss = c.clickMaskDismiss;
        CommonDialog::showBaseDialog(
            QStringLiteral("取消"), [&confirmCalls] { ++confirmCalls; }, QStringLiteral("确定"), QStringLiteral("标题"),
            options);
        newestController<DialogBaseController>()->entry()->maskTapped();
        EXPECT_EQ(maskCalls, c.withCallback ? 1 : 0);
        EXPECT_EQ(overlay().openDialogs(), c.closes ? 0 : 1);
        EXPECT_EQ(CommonDialog::isDialogShowing(), !c.closes);
        EXPECT_EQ(confirmCalls + cancelCalls, 0);
        ShellReset::clean();
    }
}

TEST(CommonDialog, StandardCardClosesBeforeItsCallbackSoTheNextDialogIsOnTop)
{
    ShellReset reset;
    QStringList order;
    // The empty cancel string means the first card has only a confirm button, which the hasCancel
    // check below relies on.
    CommonDialog::showBaseDialog(
        QString(),
        [&order] {
            // Records how many dialogs are open at the moment the confirm callback runs. The
            // expected "open 0" shows that the first card has closed before its callback opens the
            // second one, so the second card ends up on top.
            order.append(QStringLiteral("confirm, open %1").arg(overlay().openDialogs()));
            CommonDialog::showBaseDialog(QString(), {}, QStringLiteral("好的"), QStringLiteral("第二个"));
        },
        QStringLiteral("确定"), QStringLiteral("第一个"));
    auto *first = newestController<DialogBaseController>();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->hasCancel());
    first->confirm();
    first->confirm(); // a second tap on the closing card does nothing
    EXPECT_EQ(order, QStringList({"confirm, open 0"}));
    ASSERT_EQ(overlay().openDialogs(), 1);
    EXPECT_EQ(newestController<DialogBaseController>()->title(), QStringLiteral("第二个"));
    EXPECT_TRUE(CommonDialog::isDialogShowing());
    newestController<DialogBaseController>()->closeButton();
    EXPECT_FALSE(CommonDialog::isDialogShowing());
}

// Builds a stack of a standard card, then an awaited card, then one loading layer, over two
// routes. It checks that each dismiss takes only the top layer and that no route is ever popped.
TEST(CommonDialog, DismissClosesTheLoadingLayerFirstAndNeverAPage)
{
    ShellReset reset;
    Navigator &navigator = Navigator::instance();
    for (const char *name : {"/main", "/order"})
        navigator.addRoute(plainRoute(name));
    navigator.jump2Page("/main");
    navigator.jump2Page("/order");

    int cancelled = 0;
    BaseDialogOptions first;
    first.cancelPressed = [&cancelled] { ++cancelled; };
    CommonDialog::showBaseDialog(QStringLiteral("取消"), {}, QStringLiteral("确定"), QStringLiteral("一"), first);
    AwaitedDialog second;
    CommonDialog::showLoadingDialog();
    CommonDialog::showLoadingDialog(); // one loading layer at a time
    // The repeated showLoadingDialog is ignored, so the count is 3: two cards plus one loading
    // layer. openDialogs, checked below, leaves the loading layer out.
    EXPECT_EQ(overlay().openCount(), 3);
    EXPECT_TRUE(overlay().isLoadingShowing());

    // The loading layer is on top, so only it closes. The confirmButton value passed in is dropped
    // rather than given to the awaited card below.
    CommonDialog::dismiss(QVariant::fromValue(DialogDismissArea::confirmButton));
    EXPECT_FALSE(overlay().isLoadingShowing());
    EXPECT_FALSE(second.outcome->has_value()); // the result went with the loading layer
    EXPECT_EQ(overlay().openDialogs(), 2);

    // A standard card's button under an open awaited card closes the newest one.
    newestController<DialogBaseController>()->cancel();
    EXPECT_EQ(*second.outcome, DialogDismissArea::other);
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(overlay().openDialogs(), 1);

    // The first dismiss closes the remaining standard card. The calls after it run on an empty
    // overlay and must leave the route stack unchanged.
    CommonDialog::dismiss();
    EXPECT_FALSE(CommonDialog::isDialogShowing());
    CommonDialog::dismiss();
    CommonDialog::dismissSystem();
    CommonDialog::dismissLoading();
    EXPECT_EQ(navigator.routeNames(), QStringList({"/main", "/order"}));
}

TEST(CommonDialog, LoadingLayerAloneAndUnderBackRequests)
{
    ShellReset reset;
    AwaitedDialog dialog;
    CommonDialog::showLoadingDialog();
    // The back request stops at the loading layer, so neither the layer nor the awaited card
    // beneath it closes.
    Navigator::instance().handleBackRequest(); // the loading layer keeps it
    EXPECT_TRUE(overlay().isLoadingShowing());
    EXPECT_FALSE(dialog.outcome->has_value());
    CommonDialog::dismissLoading();
    EXPECT_FALSE(overlay().isLoadingShowing());
    EXPECT_TRUE(CommonDialog::isDialogShowing()); // the dialog under it still counts
    EXPECT_EQ(overlay().openDialogs(), 1);
    CommonDialog::dismissLoading(); // only the loading layer: the dialog stays
    EXPECT_EQ(overlay().openDialogs(), 1);
}

TEST(CommonDialog, SystemDialogStaysUntilDismissSystem)
{
    ShellReset reset;
    QStringList calls;
    // A system card with a cancel callback, cancel text, a confirm callback, confirm text, empty
    // content, a title and a membership theme. Each callback closes the card itself through
    // dismissSystem.
    CommonDialog::showSystemBaseDialog(
        [&calls] {
            calls.append("cancel");
            CommonDialog::dismissSystem();
        },
        QStringLiteral("不同意"),
        [&calls] {
            calls.append("confirm");
            CommonDialog::dismissSystem();
        },
        QStringLiteral("同意"), DialogContentWidget{}, QStringLiteral("用户协议"),
        SystemDialogOptions{DialogColorTheme::membership, std::nullopt});
    auto *card = newestController<DialogBaseController>();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->colorTheme(), DialogColorTheme::membership);
    // Neither the mask tap nor the back request closes a system card. Only dismissSystem does, so
    // one system dialog is still open afterwards.
    card->entry()->maskTapped();
    Navigator::instance().handleBackRequest();
    EXPECT_EQ(overlay().openSystemDialogs(), 1);
    EXPECT_TRUE(CommonDialog::isDialogShowing());

    // A loading layer above it: the card's dismiss closes that first, then the callback closes the card.
    CommonDialog::showLoadingDialog();
    card->confirm();
    EXPECT_EQ(calls, QStringList({"confirm"}));
    EXPECT_FALSE(overlay().isLoadingShowing());
    EXPECT_EQ(overlay().openSystemDialogs(), 0);
    EXPECT_FALSE(CommonDialog::isDialogShowing());
}

TEST(CommonDialog, ColorThemeFollowsTheTopRoute)
{
    ShellReset reset;
    Navigator &navigator = Navigator::instance();
    for (const char *name : {"/main", "/membership", "/settings"})
        navigator.addRoute(plainRoute(name));
    // An explicit given theme always wins. Without one, the membership theme applies when the flag
    // is set or when the top route is "/membership". For example, "/settings" with the flag set
    // resolves to membership, while "/membership" given standard resolves to standard.
    struct Case {
        const char *route;
        bool flag;
        std::optional<DialogColorTheme> given;
        DialogColorTheme expected;
    };
    const Case cases[] = {
        {"/main", false, std::nullopt, DialogColorTheme::standard},
        {"/main", true, std::nullopt, DialogColorTheme::membership},
        {"/membership", false, std::nullopt, DialogColorTheme::membership},
        {"/membership", true, std::nullopt, DialogColorTheme::membership},
        {"/settings", true, std::nullopt, DialogColorTheme::standard},
        {"/settings", false, DialogColorTheme::membership, DialogColorTheme::membership},
        {"/membership", true, DialogColorTheme::standard, DialogColorTheme::standard},
    };
    for (const Case &c : cases) {
        // offAll replaces the whole route stack, so the case's route becomes the top route.
        navigator.jump2Page(c.route, {}, JumpType::offAll);
        CommonDialog::setMembershipPageActive(c.flag);
        EXPECT_EQ(CommonDialog::resolveColorTheme(c.given), c.expected) << c.route << c.flag;
    }
    // The card takes the theme of the moment it opens.
    navigator.jump2Page("/membership", {}, JumpType::offAll);
    CommonDialog::showBaseDialog(QString(), {}, QStringLiteral("确定"), QString());
    navigator.jump2Page("/settings", {}, JumpType::offAll);
    // The card was opened while "/membership" was on top. It keeps that theme after the jump to
    // "/settings", so the theme is fixed when the card opens.
    EXPECT_EQ(newestController<DialogBaseController>()->colorTheme(), DialogColorTheme::membership);
    EXPECT_EQ(newestController<DialogBaseController>()->palette().confirmBackground, QColor(0xFF, 0xDB, 0x67));
    // The last table case left the flag set. Clearing it stops the membership theme from carrying
    // into later tests.
    CommonDialog::setMembershipPageActive(false);
}

TEST(CommonDialog, ThemePalettes)
{
    // Compares each theme's palette as packed ARGB words and icon paths. The card background is
    // the same in both themes, while the confirm colours and icons differ.
    const DialogPalette standard = DialogPalette::of(DialogColorTheme::standard);
    const DialogPalette membership = DialogPalette::of(DialogColorTheme::membership);
    EXPECT_EQ(standard.confirmBackground.rgba(), 0xFF30D876u);
    EXPECT_EQ(standard.confirmText.rgba(), 0xFF0A2E14u);
    EXPECT_EQ(membership.confirmBackground.rgba(), 0xFFFFDB67u);
    EXPECT_EQ(membership.confirmText.rgba(), 0xFF332F21u);
    EXPECT_EQ(standard.cardBackground, membership.cardBackground);
    EXPECT_EQ(standard.neverAgainText.rgba(), 0xFF576280u);
    EXPECT_EQ(membership.link.rgba(), 0xFFC59652u);
    EXPECT_TRUE(standard.tickSelected.toString().endsWith("icon_dialog_again_select.svg"));
    EXPECT_TRUE(membership.tickUnselected.toString().endsWith("ic_membership_agreement_unselected.svg"));
}

TEST(CommonDialog, IconCardAndTextForms)
{
    ShellReset reset;
    // Builds an icon card by hand rather than through a CommonDialog launcher. The entry needs a
    // body, the controller property that newestController also reads, and the controller listed in
    // owned.
    auto *controller =
        new DialogIconController(QStringLiteral("兑换成功"), QStringLiteral("<b>7天</b>会员"), QStringLiteral("确认"));
    OverlayDialog dialog;
    dialog.body = CommonDialog::iconDialogBody();
    dialog.properties = {{"controller", QVariant::fromValue(controller)}};
    dialog.owned = {controller};
    OverlayEntry *entry = overlay().show(dialog);
    auto result = std::make_shared<OverlayResult>();
    // An immediately invoked coroutine that stores the entry's result once the entry closes. The
    // result is a QVariant wrapping the DialogDismissArea.
    [](OverlayEntry *e, std::shared_ptr<OverlayResult> out) -> QCoro::Task<> { *out = co_await e->result(); }(entry,
                                                                                                              result);
    controller->confirm();
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ((*result)->value<DialogDismissArea>(), DialogDismissArea::confirmButton);

    // toString writes enum values as "TypeName.valueName".
    EXPECT_EQ(toString(DialogDismissArea::confirmButton), "DialogDismissArea.confirmButton");
    EXPECT_EQ(toString(DialogDismissArea::other), "DialogDismissArea.other");
    EXPECT_EQ(toString(DialogColorTheme::membership), "DialogColorTheme.membership");
}

TEST(DeviceLimitNotice, TheLogoutNoticeOnTheAwaitedCard)
{
    ShellReset reset;
    struct Case {
        const char *how;
        std::function<void(DialogSyncBaseController *)> close;
        const char *action;
        QStringList logins;
    };
    // The buttons are swapped against their usual roles. Confirm, the first text, reports action
    // "cancel" and starts no login. Cancel, the second text, reports action "login" and starts one
    // login with an empty string. A back request first must leave the card open, and the later
    // confirm still resolves it.
    const Case cases[] = {
        {"我知道了", [](DialogSyncBaseController *c) { c->confirm(); }, "cancel", {}},
        {"立即登录", [](DialogSyncBaseController *c) { c->cancel(); }, "login", {QString()}},
        // A back request leaves the card open.
        {"back request, then 我知道了",
         [](DialogSyncBaseController *c) {
             Navigator::instance().handleBackRequest();
             c->confirm();
         },
         "cancel",
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        RecordingEvents events;
        // The recording reporter and login entry are registered only for this case's scope, so
        // each case sees only its own events and login starts.
        ScopedRegistration<EventReporter> reporting{&events};
        RecordingLogin login;
        ScopedRegistration<LoginEntry> entry{&login};
        auto finished = std::make_shared<bool>(false);
        // Sets finished once the notice's task completes. Checking it right after the close shows
        // the notice resolves in the same call that closes the card.
        [](QCoro::Task<> notice, std::shared_ptr<bool> done) -> QCoro::Task<> {
            co_await notice;
            *done = true;
        }(DeviceLimitNotice::show(), finished);
        auto *controller = newestController<DialogSyncBaseController>();
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(controller->title(), QStringLiteral("账号登出"));
        EXPECT_EQ(controller->content(), QStringLiteral("当前账号同时登录设备已达上限，当前设备将切换至游客模式。"));
        EXPECT_EQ(controller->confirmText(), QStringLiteral("我知道了"));
        EXPECT_EQ(controller->cancelText(), QStringLiteral("立即登录"));
        EXPECT_FALSE(controller->showCloseButton());
        // The view event is reported when the card shows, before any button is pressed. The click
        // event follows only when the card closes.
        EXPECT_EQ(events.names(), QStringList{QStringLiteral("multi_device_logout_popup_view")});
        c.close(controller);
        EXPECT_TRUE(*finished);
        ASSERT_EQ(events.names(), (QStringList{QStringLiteral("multi_device_logout_popup_view"),
                                               QStringLiteral("multi_device_logout_popup_click")}));
        EXPECT_EQ(*events.events[1].params, (nlohmann::ordered_json{{"action", c.action}}));
        EXPECT_EQ(login.starts, c.logins);
        ShellReset::clean();
    }
}

} // namespace
