// The popup record, the queue store and the scheduler.

#include "models/init_info.h"
#include "popup/popup_support.h"
#include "support/log_capture.h"
#include "support/seam_fakes.h"

#include <gtest/gtest.h>

namespace {

using Json = nlohmann::ordered_json;

// ---- PopUpModel ----

TEST(PopUpModelTest, ReadsStrictTypesAndWritesAllKeysInOrder)
{
    // The full record sets all 17 keys in the order toJson writes them, so the round trip can be
    // compared both as JSON and as dumped text, which also fixes the key order.
    const Json full = Json::parse(R"({"id":7,"name":"n","type":1,"priority":3,"triggerTiming":5,
        "particularPage":0,"showPage":2,"popUpShowType":1,"popUpShowImg":"https://a/p.png","popUpShowTitle":"t",
        "popUpShowText":"x","popUpShowBtnLeft":"l","popUpShowBtnRight":"r","popUpBottomBtn":1,
        "popUpRedirectLocType":3,"popUpClickType":2,"popUpClickUrl":"https://a"})");
    // Called without the error out-parameter; a bad input yields an empty optional, as the bad
    // cases below show.
    const std::optional<PopUpModel> read = PopUpModel::fromJson(full);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->toJson(), full);
    EXPECT_EQ(read->toJson().dump(), full.dump());

    // A partial record still writes all 17 keys, null for the missing ones.
    const std::optional<PopUpModel> partial = PopUpModel::fromJson(Json{{"id", 4}, {"name", nullptr}});
    ASSERT_TRUE(partial);
    const Json written = partial->toJson();
    ASSERT_EQ(written.size(), 17u);
    // key walks full alongside the written object; both hold 17 keys, so it ends together with it.
    auto key = full.begin();
    for (auto it = written.begin(); it != written.end(); ++it, ++key) {
        EXPECT_EQ(it.key(), key.key());
        EXPECT_EQ(it.value().is_null(), it.key() != "id") << it.key();
    }
    // An unset id renders as "null", the same text the event lines use later ("null:cancel").
    EXPECT_EQ(partial->idText(), QStringLiteral("4"));
    EXPECT_EQ(PopUpModel{}.idText(), QStringLiteral("null"));

    struct Case {
        const char *json;
        const char *error;
    };
    // Types are strict: the string "12" is no id, 2.0 is no integer priority, true is no
    // popUpBottomBtn, and a non-object top level fails as a whole; each case expects its exact
    // error text.
    const Case bad[] = {
        {R"({"id":"12"})", "wrong type of id"},
        {R"({"priority":2.0})", "wrong type of priority"},
        {R"({"name":5})", "wrong type of name"},
        {R"({"popUpBottomBtn":true})", "wrong type of popUpBottomBtn"},
        {R"({"popUpClickUrl":3})", "wrong type of popUpClickUrl"},
        {R"([1])", "not an object"},
    };
    for (const Case &c : bad) {
        QString error;
        EXPECT_FALSE(PopUpModel::fromJson(Json::parse(c.json), &error)) << c.json;
        EXPECT_EQ(error, QString::fromLatin1(c.error)) << c.json;
    }
}

// ---- AppPopService ----

TEST(AppPopServiceTest, RoutesByShowPage)
{
    struct Case {
        std::optional<qint64> showPage;
        PopPage page;
    };
    // showPage 2 routes to membership, missing or 1 to home, and any other value, including 0, 3
    // and 7, to profile.
    const Case cases[] = {{std::nullopt, PopPage::home}, {1, PopPage::home},    {2, PopPage::membership},
                          {0, PopPage::profile},         {3, PopPage::profile}, {7, PopPage::profile}};
    for (const Case &c : cases) {
        PopUpModel popup;
        popup.showPage = c.showPage;
        // value_or(-1) labels the missing showPage in a failure message.
        EXPECT_EQ(pageOfPopup(popup), c.page) << c.showPage.value_or(-1);
    }
    // Routes map the same way: anything but "/main" and "/membership", such as "/settings", counts
    // as profile.
    EXPECT_EQ(pageOfRoute(QStringLiteral("/main")), PopPage::home);
    EXPECT_EQ(pageOfRoute(QStringLiteral("/membership")), PopPage::membership);
    EXPECT_EQ(pageOfRoute(QStringLiteral("/profile")), PopPage::profile);
    EXPECT_EQ(pageOfRoute(QStringLiteral("/settings")), PopPage::profile);
}

TEST(AppPopServiceTest, StableSortByPriority)
{
    struct Add {
        qint64 id;
        std::optional<qint64> priority;
        bool ascending;
    };
    struct Case {
        const char *name;
        std::vector<Add> adds;
        QStringList order;
    };
    // Equal priorities keep insertion order in both directions; "missing" sorts as if it were 0,
    // the stable sort keeping 2 (added second) before 4 (priority 0, added fourth); each add
    // re-sorts the whole queue in its own direction, so the last add decides: 5, 3, then 4
    // ascending gives 3, 4, 5.
    const Case cases[] = {
        {"equal, highest first", {{1, 2, false}, {2, 2, false}, {3, 2, false}}, {"1", "2", "3"}},
        {"equal, lowest first", {{1, 2, true}, {2, 2, true}, {3, 2, true}}, {"1", "2", "3"}},
        {"missing between positive and negative",
         {{1, -1, false}, {2, std::nullopt, false}, {3, 4, false}, {4, 0, false}},
         {"3", "2", "4", "1"}},
        {"an ascending append re-sorts the whole queue", {{5, 5, false}, {3, 3, false}, {4, 4, true}}, {"3", "4", "5"}},
        {"a later append restores highest first", {{4, 4, true}, {5, 5, false}, {3, 3, false}}, {"5", "4", "3"}},
    };
    for (const Case &c : cases) {
        // A fresh service per case, so no queue carries over.
        AppPopService queues;
        for (const Add &add : c.adds)
            queues.addHomePop(popupOf(add.id, add.priority), add.ascending);
        EXPECT_EQ(idsOf(queues.homePopList()), c.order) << c.name;
    }
}

TEST(AppPopServiceTest, MembershipQueueNotifiesEveryChange)
{
    LoggingStore store;
    LogCapture log;
    AppPopService queues;
    std::vector<QStringList> seen;
    // seen keeps the ids of each emission, to compare the whole sequence of changes.
    QObject::connect(&queues, &AppPopService::membershipPopListChanged,
                     [&seen](const PopQueue &list) { seen.push_back(idsOf(list)); });
    // first is kept so the same reference can be removed later.
    const PopUpRef first = popupOf(1, 1);
    queues.addMembershipPop(first, false);
    queues.addMembershipPop(popupOf(2, 9), false);
    queues.addHomePop(popupOf(3, 0), false);
    // The log line carries the membership queue's size after the second add.
    EXPECT_TRUE(log.has(QStringLiteral("[AppPopService] 会员页弹窗+1，popListSize=2")));
    queues.removeShown(PopPage::membership, first);
    // The profile, immediate and home adds, setPopList and clearAll's other queues emit no
    // membership change: only four emissions are expected.
    queues.addProfilePop(popupOf(4, 0), false);
    queues.addImmediatePop(popupOf(5, 0));
    queues.setPopList(PopQueue{first});
    queues.clearAll();

    // Add 1 gives {1}; add 2 with priority 9 puts it first {2,1}; removing first gives {2};
    // clearAll empties it.
    const std::vector<QStringList> expected = {{"1"}, {"2", "1"}, {"2"}, {}};
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(queues.homePopList().empty());
    EXPECT_TRUE(queues.profilePopList().empty());
    EXPECT_TRUE(queues.immediatePopList().empty());
    // clearAll empties the page queues but leaves the list set by setPopList.
    ASSERT_TRUE(queues.popList());
    EXPECT_EQ(queues.popList()->size(), 1u);
}

// ---- PopHandlerMixin ----

class PopHandlerTest : public ::testing::Test, public PopupSchedulerFixture {};

TEST_F(PopHandlerTest, ShowsHighestPriorityFirstOneAfterAnother)
{
    // filterPop only files popups into the page queues; nothing opens until a page is entered.
    scheduler.filterPop(PopQueue{popupOf(1, 1), popupOf(5, 5), popupOf(3, 3)});
    EXPECT_EQ(openDialogs(), 0);
    scheduler.handlePop(QStringLiteral("/main"));
    pump();
    QStringList order;
    // shown() turns null once nothing is on screen; at each step exactly one dialog is open and
    // the right tap closes it, which these popups log as cancel.
    while (PopDialogController *popup = shown()) {
        ASSERT_EQ(openDialogs(), 1);
        order << viewed().constLast();
        popup->tapRight();
        pump();
    }
    // Highest priority first: 5, 3, 1.
    EXPECT_EQ(order, (QStringList{"5", "3", "1"}));
    EXPECT_EQ(clicked(), (QStringList{"5:cancel", "3:cancel", "1:cancel"}));
    EXPECT_TRUE(queues.homePopList().empty());
}

TEST_F(PopHandlerTest, TimingThreeAtTheHeadBlocksThePage)
{
    const auto timing3 = [](PopUpModel &p) { p.triggerTiming = 3; };
    // Popup 1 has timing 3 and priority 9, so it heads the queue: the page shows nothing and both
    // stay queued.
    scheduler.filterPop(PopQueue{popupOf(1, 9, timing3), popupOf(2, 1)});
    scheduler.handlePop(QStringLiteral("/main"));
    pump();
    EXPECT_EQ(openDialogs(), 0);
    EXPECT_EQ(idsOf(queues.homePopList()), (QStringList{"1", "2"}));

    // Later in the queue it is shown in its turn.
    scheduler.filterPop(PopQueue{popupOf(1, 1, timing3), popupOf(2, 9)});
    scheduler.handlePop(QStringLiteral("/main"));
    pump();
    tapRight();
    tapRight();
    EXPECT_EQ(viewed(), (QStringList{"2", "1"}));
}

TEST_F(PopHandlerTest, ADialogShowingHoldsThePageUntilTheNextEntry)
{
    scheduler.filterPop(PopQueue{popupOf(1, 1)});
    // Another dialog on screen when the page is entered holds the queue: nothing is shown and the
    // popup stays.
    CommonDialog::showBaseDialog(QString(), {}, QStringLiteral("OK"), QStringLiteral("other"));
    scheduler.handlePop(QStringLiteral("/main"));
    pump();
    EXPECT_TRUE(viewed().isEmpty());
    EXPECT_EQ(shown(), nullptr);

    CommonDialog::dismiss();
    pump();
    // Once that dialog is gone, the next entry of the page shows the queued popup.
    scheduler.handlePop(QStringLiteral("/main"));
    pump();
    EXPECT_EQ(viewed(), QStringList{"1"});
    EXPECT_NE(shown(), nullptr);
}

// The flag stays set while the next popup of the queue is on screen, also
// after the tapped popup's launcher has finished and its dialog is gone: a
// page entry or a filtering then opens nothing more.
TEST_F(PopHandlerTest, TheNextPopupOpensWhileTheFlagCountsAsSet)
{
    // The launchers the scheduler starts, kept to see when each has finished.
    std::vector<std::unique_ptr<Pending<void>>> launchers;
    // Wraps the real dialog so each launch's Pending is kept, to tell when each launcher has
    // finished.
    const PopHandlerMixin::Shower show = [&launchers](std::function<void()> onClose, std::function<void()> onLeft,
                                                      std::function<void()> onRight, const PopUpModel &popup) {
        launchers.push_back(std::make_unique<Pending<void>>(CommonDialogCatalogue::showPopDialog(
            std::move(onClose), std::move(onLeft), std::move(onRight), QVariant::fromValue(popup))));
    };
    // A scheduler of its own over the fixture's queues and route, with this shower, an empty
    // fourth part and the default bound.
    PopHandlerMixin watched{PopHandlerMixin::Parts{&queues,
                                                   [this] { return route; },
                                                   show,
                                                   {},
                                                   PopHandlerMixin::kDefaultMaxPerAnswer,
                                                   Lookup<ClickTargets>::in(DependencyRegistry::instance())}};
    watched.filterPop(PopQueue{popupOf(1, 2), popupOf(2, 1)});
    watched.handlePop(QStringLiteral("/main"));
    pump();
    ASSERT_EQ(launchers.size(), 1u);
    ASSERT_NE(shown(), nullptr);

    // The close control of the first popup: the next opens from its callback.
    tapRight();
    // The second popup's launcher starts from within the first popup's close callback, before
    // tapRight returns.
    ASSERT_EQ(launchers.size(), 2u);
    // The first launcher finishes while the second dialog is still open.
    ASSERT_TRUE(waitUntil([&] { return launchers[0]->done(); }));
    settle();
    EXPECT_FALSE(launchers[1]->done());
    EXPECT_EQ(openDialogs(), 1);
    EXPECT_TRUE(CommonDialog::isDialogShowing());
    EXPECT_EQ(viewed(), (QStringList{"1", "2"}));

    // A page entry and a filtering during the display open nothing more.
    watched.handlePop(QStringLiteral("/main"));
    // The same list again while popup 2 is on screen: no third launcher and no more views.
    watched.filterPop(PopQueue{popupOf(1, 2), popupOf(2, 1)});
    watched.handlePop(QStringLiteral("/main"));
    settle();
    EXPECT_EQ(launchers.size(), 2u);
    EXPECT_EQ(openDialogs(), 1);
    EXPECT_EQ(viewed(), (QStringList{"1", "2"}));
}

TEST_F(PopHandlerTest, AFilteringDuringTheDisplayNeverShowsTheSamePopupTwice)
{
    scheduler.filterPop(PopQueue{popupOf(1, 2), popupOf(2, 1)});
    scheduler.handlePop(QStringLiteral("/main"));
    pump();
    // The same list arrives again while popup 1 is on screen.
    scheduler.filterPop(PopQueue{popupOf(1, 2), popupOf(2, 1)});
    tapRight();
    tapRight();
    EXPECT_EQ(viewed(), (QStringList{"1", "2"}));
    EXPECT_EQ(shown(), nullptr);
    EXPECT_TRUE(queues.homePopList().empty());
}

TEST_F(PopHandlerTest, TimingFivePlacement)
{
    const auto timing5 = [](PopUpModel &p) { p.triggerTiming = 5; };
    struct Case {
        const char *name;
        QString route;
        bool dialogShowing;
        PopQueue list;
        QStringList home;
        QStringList immediate;
    };
    // No case opens a dialog on filtering; a timing 5 popup on another page joins the home queue
    // and re-sorts it ascending when added last (3,4,5) but is re-sorted descending by later adds
    // (5,4,3); with its page in front it goes into the home queue if one exists, else into the
    // immediate queue, as it does while a dialog is showing.
    const Case cases[] = {
        {"delivered last on another page",
         "/settings",
         false,
         {popupOf(5, 5), popupOf(3, 3), popupOf(4, 4, timing5)},
         {"3", "4", "5"},
         {}},
        {"delivered first",
         "/settings",
         false,
         {popupOf(4, 4, timing5), popupOf(5, 5), popupOf(3, 3)},
         {"5", "4", "3"},
         {}},
        {"its page in front with a queue", "/main", false, {popupOf(5, 5), popupOf(4, 4, timing5)}, {"4", "5"}, {}},
        {"its page in front with an empty queue", "/main", false, {popupOf(4, 4, timing5)}, {}, {"4"}},
        {"a dialog showing", "/settings", true, {popupOf(5, 5), popupOf(4, 4, timing5)}, {"5"}, {"4"}},
    };
    for (const Case &c : cases) {
        route = c.route;
        if (c.dialogShowing)
            CommonDialog::showLoadingDialog();
        scheduler.filterPop(c.list);
        EXPECT_EQ(idsOf(queues.homePopList()), c.home) << c.name;
        EXPECT_EQ(idsOf(queues.immediatePopList()), c.immediate) << c.name;
        EXPECT_EQ(openDialogs(), 0) << c.name;
        RootReset::clean();
    }

    // Placed in the queue, it is shown like any other: 3, 4, 5.
    route = QStringLiteral("/settings");
    // Delivered last, it leaves the queue ascending, so it is shown in the order 3, 4, 5.
    scheduler.filterPop(PopQueue{popupOf(5, 5), popupOf(3, 3), popupOf(4, 4, timing5)});
    scheduler.handlePop(QStringLiteral("/main"));
    pump();
    tapRight();
    tapRight();
    tapRight();
    EXPECT_EQ(viewed(), (QStringList{"3", "4", "5"}));
}

TEST_F(PopHandlerTest, ClickRule)
{
    using C = PopHandlerMixin::Control;
    struct Case {
        std::optional<qint64> clickType;
        std::optional<qint64> redirect;
        C control;
        bool jump;
    };
    // Only click type 1 or a missing type can jump: the right control when redirect is 1 or 3, the
    // left when redirect is 2; types 0, 2, 3 and 5 never jump, nor does the close control.
    const Case cases[] = {
        {0, 1, C::right, false},
        {5, 1, C::right, false},
        {0, 2, C::left, false},
        {5, 2, C::left, false},
        {1, 1, C::right, true},
        {1, 3, C::right, true},
        {1, 2, C::right, false},
        {1, 2, C::left, true},
        {1, 1, C::left, false},
        {1, 3, C::left, false},
        {std::nullopt, 1, C::right, true},
        {std::nullopt, 2, C::left, true},
        {2, std::nullopt, C::right, false},
        {3, 1, C::close, false},
    };
    for (const Case &c : cases) {
        PopUpModel popup;
        popup.popUpClickType = c.clickType;
        popup.popUpRedirectLocType = c.redirect;
        EXPECT_EQ(PopHandlerMixin::_isJumpClikEvent(popup, c.control), c.jump)
            << c.clickType.value_or(-1) << "/" << c.redirect.value_or(-1) << "/" << static_cast<int>(c.control);
    }
}

TEST_F(PopHandlerTest, PageCodeOfTheClickTarget)
{
    struct Case {
        std::optional<qint64> clickType;
        std::optional<QString> url;
        int type;
        int page;
    };
    // clickPage is read from the address only for click type 3 and when the text is an integer
    // that fits an int; otherwise 0. clickType that doesn't fit an int becomes 0, and the address
    // is copied unchanged.
    const Case cases[] = {
        {3, QStringLiteral("2"), 3, 2},
        {3, QStringLiteral("x"), 3, 0},
        {3, QString(), 3, 0},
        {3, std::nullopt, 3, 0},
        {1, QStringLiteral("2"), 1, 0},
        {std::nullopt, QStringLiteral("2"), 0, 0},
        // Codes beyond an int are no target, not the one they would wrap to.
        {(qint64(1) << 32) + 3, QStringLiteral("2"), 0, 0},
        {3, QStringLiteral("4294967298"), 3, 0},
    };
    for (const Case &c : cases) {
        PopUpModel popup;
        popup.popUpClickType = c.clickType;
        popup.popUpClickUrl = c.url;
        const JumpModel target = PopHandlerMixin::jumpModelOf(popup);
        EXPECT_EQ(target.clickPage, c.page) << c.url.value_or(QStringLiteral("<none>")).toStdString();
        EXPECT_EQ(target.clickType, c.type);
        EXPECT_EQ(target.clickUrl, c.url);
    }
}

TEST_F(PopHandlerTest, AJumpFollowsTheTargetAndLeavesTheRestForLater)
{
    // Each popup built here targets page code 2 through click type 3, with the given redirect type
    // and a left button.
    const auto target = [](qint64 redirect) {
        return [redirect](PopUpModel &p) {
            p.popUpClickType = 3;
            p.popUpClickUrl = QStringLiteral("2");
            p.popUpRedirectLocType = redirect;
            p.popUpShowBtnLeft = QStringLiteral("left");
        };
    };
    // Redirect type 2: the right button only closes, and the next shows.
    scheduler.filterPop(PopQueue{popupOf(1, 3, target(2)), popupOf(2, 2, target(1)), popupOf(3, 1)});
    scheduler.handlePop(QStringLiteral("/main"));
    pump();
    // Popup 1 (priority 3, redirect 2) is closed by the right tap without a jump, and popup 2
    // opens.
    tapRight();
    EXPECT_TRUE(targets.followed.empty());
    EXPECT_EQ(viewed(), (QStringList{"1", "2"}));

    // Redirect type 1: the right button follows the target; popup 3 waits.
    tapRight();
    ASSERT_EQ(targets.followed.size(), 1u);
    EXPECT_EQ(targets.followed[0].clickType, 3);
    EXPECT_EQ(targets.followed[0].clickPage, 2);
    EXPECT_EQ(shown(), nullptr);
    EXPECT_EQ(clicked(), (QStringList{"1:cancel", "2:jump"}));
    EXPECT_EQ(idsOf(queues.homePopList()), QStringList{"3"});

    scheduler.handlePop(QStringLiteral("/main"));
    pump();
    EXPECT_EQ(viewed(), (QStringList{"1", "2", "3"}));
}

TEST_F(PopHandlerTest, BadElementsAreDroppedAndTheOthersShow)
{
    LogCapture log;
    // The answer mixes two good popups with a string id, a string priority and a bare number.
    const Json answer = Json::parse(R"({"token":"t","popUpList":[{"id":1,"priority":1},{"id":"12"},
        {"id":2,"priority":"high"},7,{"id":3,"priority":2}]})");
    // The init answer itself stays readable.
    const std::optional<InitInfo> info = InitInfo::fromJson(answer);
    ASSERT_TRUE(info);
    ASSERT_TRUE(info->popUpList);
    scheduler.filterPop(*info->popUpList);
    // Popups 1 and 3 are kept, highest priority first; one failure line each for the two
    // wrong-typed objects.
    EXPECT_EQ(idsOf(queues.homePopList()), (QStringList{"3", "1"}));
    EXPECT_EQ(log.count(QStringLiteral("[PopHandlerMixin] 弹窗数据解析失败，已丢弃(wrong type of ")), 2);
    EXPECT_TRUE(log.has(QStringLiteral("filterPop 重新添加后  home=2, membership=0, profile=0")));
}

TEST_F(PopHandlerTest, QueuesPerPageAndEmptyLists)
{
    const auto page = [](qint64 showPage) { return [showPage](PopUpModel &p) { p.showPage = showPage; }; };
    // showPage 2 goes to membership, 3 to profile, and the unset one to home.
    scheduler.filterPop(PopQueue{popupOf(1, 0), popupOf(2, 0, page(2)), popupOf(3, 0, page(3))});
    EXPECT_EQ(idsOf(queues.homePopList()), QStringList{"1"});
    EXPECT_EQ(idsOf(queues.membershipPopList()), QStringList{"2"});
    EXPECT_EQ(idsOf(queues.profilePopList()), QStringList{"3"});

    scheduler.handlePop(QStringLiteral("/profile"));
    pump();
    tapRight();
    scheduler.handlePop(QStringLiteral("/membership"));
    pump();
    tapRight();
    EXPECT_EQ(viewed(), (QStringList{"3", "2"}));

    // An empty list empties every queue; nothing shows afterwards.
    LogCapture log;
    // An empty answer empties every queue; handlePop then writes none of its check lines, while a
    // non-empty list is logged on every entry (see EventsAndLogLines).
    scheduler.filterPop(PopQueue{});
    EXPECT_TRUE(queues.homePopList().empty());
    scheduler.handlePop(QStringLiteral("/main"));
    pump();
    EXPECT_EQ(shown(), nullptr);
    EXPECT_FALSE(log.anyContains(QStringLiteral("弹窗监测HandlePop")));
}

// One answer of 1,000 popups: the first ones delivered, up to the bound,
// are kept (the rest dropped with one line) and shown in priority order;
// showing them all logs fewer popup records than the answer holds, where
// logging each remaining queue at every close of all 1,000 would log half a
// million.
TEST(PopHandlerBoundTest, AThousandPopupsInOneAnswer)
{
    LoggingStore store;
    LogCapture log;
    RecordingEvents events;
    ScopedRegistration<EventReporter> eventsScope{static_cast<EventReporter *>(&events)};
    AppPopService queues;
    std::vector<std::function<void()>> closes;
    QStringList shown;
    // Instead of opening dialogs the shower keeps each close callback, which the test calls in
    // order.
    const PopHandlerMixin::Shower show = [&closes, &shown](std::function<void()> onClose, std::function<void()>,
                                                           std::function<void()>, const PopUpModel &popup) {
        closes.push_back(std::move(onClose));
        shown << QString::number(popup.id.value_or(-1));
    };
    PopHandlerMixin scheduler{PopHandlerMixin::Parts{&queues, [] { return QStringLiteral("/main"); }, show,
                                                     [] { return false; }, PopHandlerMixin::kDefaultMaxPerAnswer,
                                                     Lookup<ClickTargets>::in(DependencyRegistry::instance())}};
    std::vector<Json> answer;
    // Ids 0 to 999 with priorities cycling 0, 1, 2.
    for (int i = 0; i < 1000; ++i)
        answer.push_back(Json{{"id", i}, {"priority", i % 3}, {"showPage", 1}, {"popUpShowTitle", "标题"}});
    scheduler.filterPop(answer);
    // The default bound keeps the first 30 delivered and drops the other 970 with one log line.
    ASSERT_EQ(queues.homePopList().size(), 30u);
    ASSERT_TRUE(queues.popList());
    EXPECT_EQ(queues.popList()->size(), 30u);
    EXPECT_EQ(log.count(QStringLiteral("filterPop 弹窗数量超出上限 30，已丢弃 970 个")), 1);

    scheduler.handlePop(QStringLiteral("/main"));
    // Each close shows the next popup and pushes a new callback; the count stops the loop should
    // callbacks keep coming.
    for (int closed = 0; !closes.empty() && closed < 1000; ++closed) {
        std::function<void()> close = std::move(closes.front());
        closes.erase(closes.begin());
        close();
    }
    // Priority 2 first, then 1, then 0; equal ones in the order delivered.
    QStringList expected;
    // Ids 2, 5 … 29 (priority 2), then 1, 4 … 28, then 0, 3 … 27: ten each.
    for (int priority = 2; priority >= 0; --priority) {
        for (int id = priority; id < 30; id += 3)
            expected << QString::number(id);
    }
    EXPECT_EQ(shown, expected);
    EXPECT_TRUE(queues.homePopList().empty());
    // Counts logged popup records by their title key; all logging for the 30 shown must stay under
    // 1000.
    qsizetype records = 0;
    for (const QString &line : log.lines)
        records += line.count(QStringLiteral("\"popUpShowTitle\""));
    EXPECT_LT(records, 1000);

    // A smaller bound keeps the first delivered, whatever their priority.
    PopHandlerMixin small{PopHandlerMixin::Parts{&queues, [] { return QStringLiteral("/main"); }, show,
                                                 [] { return false; }, 2,
                                                 Lookup<ClickTargets>::in(DependencyRegistry::instance())}};
    // Bound 2 keeps ids 1 and 2 and drops 3 despite its priority 5; the kept two are sorted 2 (9),
    // 1 (1).
    small.filterPop(PopQueue{popupOf(1, 1), popupOf(2, 9), popupOf(3, 5)});
    EXPECT_EQ(idsOf(queues.homePopList()), (QStringList{"2", "1"}));
}

TEST_F(PopHandlerTest, EventsAndLogLines)
{
    LogCapture log;
    // A popup with no id, name "pop" and priority 0; every other key writes null, as the list text
    // below shows.
    scheduler.filterPop(PopQueue{popupOf(std::nullopt, 0)});
    // Entering membership logs the whole list but finds nothing to show, since the popup belongs
    // to home.
    scheduler.handlePop(QStringLiteral("/membership"));
    scheduler.handlePop(QStringLiteral("/main"));
    pump();
    ASSERT_NE(shown(), nullptr);
    tapRight();
    EXPECT_EQ(viewed(), QStringList{"null"});
    EXPECT_EQ(clicked(), QStringList{"null:cancel"});
    const QString list = QStringLiteral(
        R"([{"id":null,"name":"pop","type":null,"priority":0,"triggerTiming":null,"particularPage":null,)"
        R"("showPage":null,"popUpShowType":null,"popUpShowImg":null,"popUpShowTitle":null,"popUpShowText":null,)"
        R"("popUpShowBtnLeft":null,"popUpShowBtnRight":null,"popUpBottomBtn":null,"popUpRedirectLocType":null,)"
        R"("popUpClickType":null,"popUpClickUrl":null}])");
    const QStringList expected = {
        QStringLiteral("filterPop 重新添加popList === 1"),
        QStringLiteral("filterPop 重新添加后  home=1, membership=0, profile=0"),
        QStringLiteral("[PopHandlerMixin] 弹窗监测HandlePop:/membership == ") + list,
        QStringLiteral("[PopHandlerMixin] 弹窗监测HandlePop: 没有需要弹出的弹窗"),
        QStringLiteral("[PopHandlerMixin] 弹窗监测HandlePop:/main == ") + list,
        QStringLiteral("[PopHandlerMixin] 弹窗监测HandlePop: 是否有弹窗正在展示中=false"),
        QStringLiteral("[PopHandlerMixin] _showPopSequentially: routeString=/main，popListSize=1"),
        QStringLiteral("[PopHandlerMixin] _showPopSequentially 当前展示的弹窗是 name=pop"),
        QStringLiteral("[PopHandlerMixin] _showNextPopIfAvailable:/main ======= [] ===== 是否有弹窗展示中=false"),
        QStringLiteral("[PopHandlerMixin] All popups shown for route: /main"),
    };
    for (const QString &line : expected)
        EXPECT_TRUE(log.has(line)) << line.toStdString();
}

} // namespace
