// The message center and the message detail against the fake service's
// mailbox: paging to the end, empty and failed pages, tabs that load side by
// side, the swipe thresholds, the delete guard and mark all read, the
// feedback reply with its guards and the customer-service dialog, and the
// views in each loading state in an offscreen window.

#include "core/seams/support_pages.h"
#include "core/seams/usage_events.h"
#include "fakes/fake_messages.h"
#include "page_views.h"
#include "pages/message/message_center_controller.h"
#include "pages/message/message_detail_controller.h"
#include "pages/message/message_routes.h"
#include "pages_support.h"
#include "routes/route_names.h"
#include "routes/routes_support.h"
#include "support/async_support.h"
#include "support/seam_fakes.h"
#include "user_support.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

// Drives the message center and message detail controllers, and their QML pages, against a fake
// service whose mailbox can queue replies, hold requests until they are released, and count the
// requests and bodies it received per path. MessageScreensTest builds the shared setting for every
// test: a signed-in account, the fake service as the origin, recorded usage events, a counting
// customer-service seam and a MessageState registered in the dependency registry, from which each
// controller takes its parts. The controller tests call controller methods directly and wait on
// the mailbox or on controller state. MessageViewsTest adds an offscreen route window, opens pages
// through the route table and checks named parts, shown texts and captured warnings. Held requests
// let a test see in-flight states, and reorder answers before releasing them.
void qml_register_types_Vrel();

using Json = nlohmann::ordered_json;

namespace {

// Path keys of the two tabs' list requests in the fake mailbox; the tests count requests and read
// request bodies by these keys.
const QString kMine = FakeMessages::kMineListPath;
const QString kSystem = FakeMessages::kSystemListPath;

// An unread "trial" message by default. Its row key is "trial-<id>", as the later lookups of
// trial-1, trial-2 and trial-60 show.
Json mineMessage(qint64 id, bool isRead = false)
{
    return FakeMessages::message(id, "trial", "试用提醒 " + std::to_string(id), "内容", "2025-05-02 09:03", isRead);
}

// A "system" message for the system tab and the plain detail page; MessageDetailInEachState
// expects its title, time and content to be shown.
Json systemMessage(qint64 id)
{
    return FakeMessages::message(id, "system", "系统 " + std::to_string(id), "内容", "2025-05-01 08:00");
}

// A page of `count` messages of "mine" from id `first` on.
ServiceReply minePage(int count, const std::string &cursor, qint64 first = 1)
{
    // Ids run from first to first+count-1, so minePage(5, "", 21) gives ids 21 to 25 and follows a
    // first page of 1 to 20 without duplicates.
    Json list = Json::array();
    for (qint64 id = first; id < first + count; ++id)
        list.push_back(mineMessage(id));
    // An empty nextCursor marks the end of the tab, as the "20 and no cursor" case shows.
    return ServiceReply::ok(Json{{"list", list}, {"nextCursor", cursor}});
}

// Only a uid and a fixed token. signIn uses it so that requests carry a token; clearing the user
// data gives the opposite case.
InitInfo account(const char *uid)
{
    InitInfo info;
    info.userInfo = *UserInfo::fromJson(Json{{"uid", uid}});
    info.token = QStringLiteral("token-1");
    return info;
}

// Counts calls to openCustomerService, so the dialog test can tell a confirmed dialog from a
// cancelled or dismissed one. The other pages finish at once, and openVpnSettings reports false.
struct CountingSupport final : SupportPages {
    int customerService = 0;
    QCoro::Task<> openHelp() override { co_return; }
    QCoro::Task<> openCustomerService() override
    {
        ++customerService;
        co_return;
    }
    QCoro::Task<bool> openVpnSettings() override { co_return false; }
};

std::string cursorOf(const Json &body)
{
    return body.value("cursor", std::string("<none>"));
}

// The signed-in account "u1", the fake service with its mailbox, the store
// registered as "/main" registers it, recorded events and toasts.
class MessageScreensTest : public ::testing::Test {
protected:
    // The service must be running before its origin goes to the domains seam. The account is
    // signed in before state.syncAccount runs, so u1 is in place when the state syncs.
    void SetUp() override
    {
        ASSERT_TRUE(service.start());
        origin.origin = service.origin();
        // The connection uses state as its context, so it ends with the fixture. Only a showing
        // toast appends its text, so a hide records nothing.
        QObject::connect(&ToastUtils::instance(), &ToastUtils::toastChanged, &state, [this] {
            if (ToastUtils::instance().isShowing())
                toasts << ToastUtils::instance().text();
        });
        signIn("u1");
        state.syncAccount();
    }

    // Runs the update to completion. The feedback test calls it while a request is held to switch
    // the account to u2.
    void signIn(const char *uid) { runSync(user->updateAppInfo(account(uid))); }

    // The detail gets the counting support pages and the MessageState looked up in the registry,
    // which is the state this fixture registers.
    MessageDetailController::Parts detailParts()
    {
        return MessageDetailController::Parts{&support, Lookup<MessageState>::in(DependencyRegistry::instance())};
    }

    // The first page of "我的消息" as the screen's first frame starts it.
    void loadMine(MessageCenterController &controller)
    {
        // pageReady starts the first page of the mine tab. The wait also ends on an error, so a
        // failed page fails the assertions below instead of timing out.
        controller.pageReady();
        ASSERT_TRUE(
            waitUntil([&] { return controller.isLoaded(MessageCategory::mine) || !controller.error().isEmpty(); }));
        ASSERT_FALSE(controller.isLoading());
    }

    // Members are built in this order and destroyed in reverse. The store, the reset and the user
    // manager exist before the service and the registrations, and state is built from user and
    // registered last.
    ScopedStore store{memoryStore()};
    RootReset reset;
    ScopedEventSdk sdk;
    ScopedUserManager user;
    FakeService service;
    FakeMessages mailbox{service};
    FixedOrigin origin;
    // The domains seam reads origin, which SetUp fills once the service has started.
    ScopedRegistration<ServiceDomains> domains{&origin};
    RecordingEvents events;
    ScopedRegistration<EventReporter> reporting{&events};
    CountingSupport support;
    ScopedRegistration<SupportPages> supportPages{&support};
    MessageState state{MessageState::Parts{user.get()}};
    ScopedRegistration<MessageState> registeredState{&state};
    QStringList toasts;
};

} // namespace

TEST_F(MessageScreensTest, PagesEndTheTabAsTheyCome)
{
    struct Case {
        const char *name;
        ServiceReply firstPage;
        int rows;
        const char *footer;
        bool tappable;
    };
    // A full page is 20, the limit the request asks for. Twenty rows with a cursor leave more to
    // load, while 19 rows, or 20 without a cursor, end the tab. A failure with no message falls
    // back to the generic retry text, and one with a message shows that message. Both failures
    // keep the footer tappable.
    const std::vector<Case> cases = {
        {"20 and a cursor: more to load", minePage(20, "c1"), 20, "上拉加载更多", true},
        {"19: the end", minePage(19, "c1"), 19, "没有更多消息了", false},
        {"20 and no cursor: the end", minePage(20, ""), 20, "没有更多消息了", false},
        {"none", minePage(0, ""), 0, "暂无消息", false},
        {"a failure without a message", ServiceReply::withCode(5000, QString()), 0, "加载失败，请重试", true},
        {"a failure with a message", ServiceReply::withCode(5000, QStringLiteral("服务繁忙")), 0, "服务繁忙", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The mailbox outlives the cases, so its request log is cleared for each case's count of
        // one.
        mailbox.clearRequests();
        mailbox.queue(kMine, {c.firstPage});
        // A fresh controller for each case, so no loaded tab carries over.
        MessageCenterController controller{
            MessageCenterController::Parts::fromRegistry(DependencyRegistry::instance())};
        loadMine(controller);
        EXPECT_EQ(controller.messages()->count(), c.rows);
        EXPECT_EQ(controller.footerText(), QString::fromUtf8(c.footer));
        EXPECT_EQ(controller.footerTappable(), c.tappable);
        ASSERT_EQ(mailbox.requests(kMine), 1);
        // The first request sends an empty cursor field and a limit of 20.
        EXPECT_EQ(cursorOf(mailbox.bodies(kMine)[0]), "");
        EXPECT_EQ(mailbox.bodies(kMine)[0].value("limit", 0), 20);
        // Near the end of an exhausted tab nothing more is asked for.
        if (!c.tappable) {
            // 0 px from the end is inside the load-more distance, so only the ended tab keeps this
            // from sending a request.
            controller.listScrolled(0);
            settle();
            EXPECT_EQ(mailbox.requests(kMine), 1);
        }
    }
}

TEST_F(MessageScreensTest, TheNextPageCarriesTheCursorAndAFailedPageIsAskedForAgain)
{
    // Three answers in order: a full page with cursor c1, a failure, then five rows with ids 21 to
    // 25 and no cursor.
    mailbox.queue(kMine, {minePage(20, "c1"), ServiceReply::withCode(5000, QString()), minePage(5, "", 21)});
    MessageCenterController controller{MessageCenterController::Parts::fromRegistry(DependencyRegistry::instance())};
    loadMine(controller);

    // Far from the end: nothing; within 160 px: the next page.
    controller.listScrolled(400);
    settle();
    EXPECT_EQ(mailbox.requests(kMine), 1);
    // 159 px is just inside the 160 px distance, so this asks for page two with cursor c1, and
    // that request gets the queued failure.
    controller.listScrolled(159);
    ASSERT_TRUE(waitUntil([&] { return mailbox.requests(kMine) == 2 && !controller.isLoading(); }));
    EXPECT_EQ(cursorOf(mailbox.bodies(kMine)[1]), "c1");
    EXPECT_EQ(controller.footerText(), QStringLiteral("加载失败，请重试"));
    EXPECT_EQ(controller.messages()->count(), 20); // the rows shown stay

    // A tap on the error asks for the same page again.
    controller.footerTapped();
    // The retry sends c1 again: a failed page keeps the cursor it was asked with. The five new
    // rows join the twenty already shown, for 25 in all.
    ASSERT_TRUE(waitUntil([&] { return mailbox.requests(kMine) == 3 && !controller.isLoading(); }));
    EXPECT_EQ(cursorOf(mailbox.bodies(kMine)[2]), "c1");
    EXPECT_EQ(controller.messages()->count(), 25);
    EXPECT_EQ(controller.footerText(), QStringLiteral("没有更多消息了"));
}

TEST_F(MessageScreensTest, WithoutATokenBothTabsAreEmptyWithoutARequest)
{
    // With the user data cleared there is no token. Neither tab sends a request, and each shows
    // the empty text at once.
    runSync(user->clearAllUserData());
    MessageCenterController controller{MessageCenterController::Parts::fromRegistry(DependencyRegistry::instance())};
    controller.pageReady();
    settle();
    EXPECT_EQ(controller.footerText(), QStringLiteral("暂无消息"));
    controller.selectCategory(MessageCenterController::System);
    settle();
    EXPECT_EQ(controller.footerText(), QStringLiteral("暂无消息"));
    EXPECT_FALSE(controller.isLoading());
    EXPECT_EQ(mailbox.requests(kMine) + mailbox.requests(kSystem), 0);
}

TEST_F(MessageScreensTest, TabsLoadSideBySideAndAnOlderRefreshIsDropped)
{
    // Held answers wait as long as the test takes, which on a loaded machine
    // can outlast the client's real-time limits: the limits run on a clock of
    // the test's own here, which never moves.
    vrel::async::ManualClock clock;
    // Puts the manual clock in place for the rest of this test.
    vrel::async::ScopedClock useClock{clock};
    mailbox.add(systemMessage(101));
    // The hold comes before the queued page, so the first mine request waits in the mailbox and
    // the full-size loading view stays up.
    mailbox.hold(kMine);
    mailbox.queue(kMine, {minePage(3, "")});
    MessageCenterController controller{MessageCenterController::Parts::fromRegistry(DependencyRegistry::instance())};
    controller.pageReady();
    ASSERT_TRUE(waitUntil([&] { return mailbox.waiting(kMine) == 1; }));
    EXPECT_TRUE(controller.showLoadingView());

    // "系统消息" loads while "我的消息" still waits; each answer goes to its tab.
    controller.selectCategory(MessageCenterController::System);
    ASSERT_TRUE(waitUntil([&] { return controller.isLoaded(MessageCategory::system); }));
    EXPECT_EQ(controller.messages()->count(), 1);
    EXPECT_EQ(controller.footerText(), QStringLiteral("没有更多消息了"));
    // Releasing mine delivers its three rows to the mine tab. The system tab stays selected, so
    // the visible list still has one row.
    mailbox.release(kMine);
    ASSERT_TRUE(waitUntil([&] { return controller.isLoaded(MessageCategory::mine); }));
    EXPECT_EQ(controller.messages()->count(), 1); // still the system tab
    // Switching back shows the three rows at once, with no second request, because the tab is
    // already loaded.
    controller.selectCategory(MessageCenterController::Mine);
    EXPECT_EQ(controller.messages()->count(), 3);
    EXPECT_EQ(mailbox.requests(kMine), 1); // loaded: not asked again

    // Two refreshes of one tab: the answer of the older one is dropped.
    mailbox.hold(kMine);
    // Two answers for the two refreshes: two rows from id 50 for the older one, and one row with
    // id 60 for the newer one.
    mailbox.queue(kMine, {minePage(2, "", 50), minePage(1, "", 60)});
    // Pending keeps each coroutine running so the test can wait on done(). The second refresh
    // starts only once the first is held, so the mailbox serves them in queue order.
    Pending<void> older(controller.refreshCategory(MessageCategory::mine));
    ASSERT_TRUE(waitUntil([&] { return mailbox.waiting(kMine) == 1; }));
    Pending<void> newer(controller.refreshCategory(MessageCategory::mine));
    ASSERT_TRUE(waitUntil([&] { return mailbox.waiting(kMine) == 2; }));
    // Both are released together. Only the newer refresh's single row, trial-60, remains.
    mailbox.release(kMine);
    ASSERT_TRUE(waitUntil([&] { return older.done() && newer.done(); }));
    EXPECT_EQ(controller.messages()->count(), 1);
    EXPECT_EQ(controller.messages()->rowOf(QStringLiteral("trial-60")), 0);
    EXPECT_FALSE(controller.isLoading());
}

TEST_F(MessageScreensTest, SwipeThresholds)
{
    struct Case {
        const char *name;
        std::vector<qreal> moves;
        qreal velocity;
        const char *revealedBefore; // "" for none
        const char *card;
        const char *revealedAfter;
        int swipeEvents;
    };
    // By these cases, a 30 px drag left reveals a card, and so does 10 px when released at
    // velocity -150, but not at -50. A drag right covers, as does a flick at 120 after only 5 px.
    // Revealing a new card reports one swipe event; covering a card, or revealing the card already
    // revealed, reports none.
    const std::vector<Case> cases = {
        {"30 px left reveals", {-10, -20}, 0, "", "trial-1", "trial-1", 1},
        {"10 px left, fast, reveals", {-10}, -150, "", "trial-1", "trial-1", 1},
        {"10 px left, slow, changes nothing", {-10}, -50, "", "trial-1", "", 0},
        {"10 px left, slow, keeps another card revealed", {-10}, -50, "trial-2", "trial-1", "trial-2", 0},
        {"30 px right covers whichever card was revealed", {30}, 0, "trial-2", "trial-1", "", 0},
        {"a second card covers the first", {-30}, 0, "trial-2", "trial-1", "trial-1", 1},
        {"the same card again reports nothing", {-30}, 0, "trial-1", "trial-1", "trial-1", 0},
        {"a fast flick right covers", {5}, 120, "trial-1", "trial-1", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MessageCenterController controller{
            MessageCenterController::Parts::fromRegistry(DependencyRegistry::instance())};
        // A card named in revealedBefore is revealed first with a 40 px drag left, released at
        // rest. The events are cleared afterwards, so its swipe event is not counted.
        if (*c.revealedBefore != '\0') {
            controller.beginSwipe();
            controller.updateSwipe(-40);
            controller.finishSwipe(QString::fromLatin1(c.revealedBefore), 0);
        }
        events.events.clear();
        controller.beginSwipe();
        for (qreal dx : c.moves)
            controller.updateSwipe(dx);
        controller.finishSwipe(QString::fromLatin1(c.card), c.velocity);
        EXPECT_EQ(controller.swipedKey(), QString::fromLatin1(c.revealedAfter));
        EXPECT_EQ(events.paramsOf(EventConst::msgCenterSwipeAction.first).size(), c.swipeEvents);
    }
}

TEST_F(MessageScreensTest, DeleteOnceAndMarkAllReadWhenNothingRuns)
{
    for (qint64 id = 1; id <= 3; ++id)
        mailbox.add(mineMessage(id));
    // The unread total is fetched before the list loads, so the later count of 2 reflects deleting
    // one of the three unread messages.
    runSync(state.refreshUnread());
    MessageCenterController controller{MessageCenterController::Parts::fromRegistry(DependencyRegistry::instance())};
    loadMine(controller);
    ASSERT_EQ(controller.messages()->count(), 3);
    EXPECT_TRUE(controller.markAllReadEnabled());

    // Two taps on one delete action: one request; the row goes by its key.
    controller.beginSwipe();
    controller.updateSwipe(-30);
    controller.finishSwipe(QStringLiteral("trial-2"), 0);
    // Holding the delete path keeps the first delete in flight while the second tap arrives.
    mailbox.hold(FakeMessages::kDeletePath);
    // The second tap on the same key sends no request of its own, but both taps are reported as
    // click events.
    controller.deleteMessage(QStringLiteral("trial-2"));
    controller.deleteMessage(QStringLiteral("trial-2"));
    ASSERT_TRUE(waitUntil([&] { return mailbox.waiting(FakeMessages::kDeletePath) == 1; }));
    settle();
    EXPECT_EQ(mailbox.requests(FakeMessages::kDeletePath), 1);
    EXPECT_EQ(events.paramsOf(EventConst::msgCenterDeleteClick.first).size(), 2);
    mailbox.release(FakeMessages::kDeletePath);
    ASSERT_TRUE(waitUntil([&] { return controller.messages()->rowOf(QStringLiteral("trial-2")) == -1; }));
    // trial-3 moves up from row 2 to row 1 once trial-2 is gone.
    EXPECT_EQ(controller.messages()->rowOf(QStringLiteral("trial-3")), 1);
    ASSERT_TRUE(waitUntil([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(toasts, QStringList{QStringLiteral("消息已删除")});
    // The deleted card was the revealed one, so nothing is left revealed.
    EXPECT_EQ(controller.swipedKey(), QString());
    EXPECT_EQ(state.unreadCount(), 2);

    // Opening a message starts its read: "全部已读" waits for it.
    mailbox.hold(FakeMessages::kReadPath);
    // Opening navigates to the detail at once and starts the read. With the read path held, the
    // state reports a change in flight, and mark-all-read is disabled.
    controller.openDetail(QStringLiteral("trial-1"));
    EXPECT_EQ(Navigator::instance().currentRoute(), RouteNames::messageDetail);
    EXPECT_TRUE(state.isMutating());
    EXPECT_FALSE(controller.markAllReadEnabled());
    // This tap lands while mark-all-read is disabled; the single read request counted below shows
    // that it sent nothing.
    controller.tapMarkAllRead();
    mailbox.release(FakeMessages::kReadPath);
    ASSERT_TRUE(waitUntil([&] { return !state.isMutating(); }));
    EXPECT_EQ(mailbox.requests(FakeMessages::kReadPath), 1); // the disabled tap sent nothing
    EXPECT_TRUE(controller.messages()->itemOf(QStringLiteral("trial-1"))->isRead);
    EXPECT_TRUE(controller.markAllReadEnabled()); // trial-3 is unread

    // Now nothing is running and trial-3 is unread. The tap sends a read with all set to true,
    // shows the second toast and marks every row read, and the model reports that through
    // IsReadRole for row 1 as well.
    controller.tapMarkAllRead();
    ASSERT_TRUE(waitUntil([&] { return toasts.size() == 2; }));
    EXPECT_EQ(toasts.last(), QStringLiteral("已将全部消息标记为已读"));
    EXPECT_EQ(mailbox.bodies(FakeMessages::kReadPath).back().value("all", false), true);
    EXPECT_TRUE(controller.messages()->itemOf(QStringLiteral("trial-3"))->isRead);
    EXPECT_EQ(controller.messages()->data(controller.messages()->index(1), MessageListModel::IsReadRole),
              QVariant(true));
    EXPECT_FALSE(controller.canMarkAllRead());
    // Only openDetail reports an item click, and the trial type is reported under its display
    // name.
    EXPECT_EQ(events.paramsOf(EventConst::msgCenterItemClick.first),
              QStringList{QStringLiteral("{\"msg_type\":\"试用通知\"}")});
    EXPECT_EQ(events.paramsOf(EventConst::msgCenterReadAllClick.first).size(), 1);
}

TEST_F(MessageScreensTest, ReselectingTheTabCoversAndScrollsButDoesNotReload)
{
    mailbox.add(mineMessage(1));
    MessageCenterController controller{MessageCenterController::Parts::fromRegistry(DependencyRegistry::instance())};
    loadMine(controller);
    controller.beginSwipe();
    controller.updateSwipe(-30);
    controller.finishSwipe(QStringLiteral("trial-1"), 0);
    QSignalSpy toTop(&controller, &MessageCenterController::scrollToTopRequested);
    // Selecting the tab already shown covers the revealed card and asks the view to scroll to the
    // top, without a second list request. The tab click is still reported.
    controller.selectCategory(MessageCenterController::Mine);
    settle();
    EXPECT_EQ(controller.swipedKey(), QString());
    EXPECT_EQ(toTop.size(), 1);
    EXPECT_EQ(mailbox.requests(kMine), 1);
    EXPECT_EQ(events.paramsOf(EventConst::msgCenterTabClick.first),
              QStringList{QStringLiteral("{\"tab_name\":\"我的消息\"}")});
}

// ---- The message detail ----

namespace {

// A feedback message with id 7 whose event key is the feedback id to load. Key "0" leaves the
// detail with no feedback to ask for.
MessageState::Item feedbackItem(const std::string &eventKey)
{
    return std::make_shared<MessageItem>(*MessageItem::fromJson(
        FakeMessages::message(7, "feedback", "您的反馈已有回复", "查看回复", "2025-05-02 09:03", false, eventKey)));
}

} // namespace

TEST_F(MessageScreensTest, AFeedbackReplyWithoutAFeedbackSendsNothing)
{
    MessageDetailController controller(detailParts(), QVariant::fromValue(feedbackItem("0")));
    // With event key 0, onInit reports the page view and sets the "unavailable" retry text without
    // a request. A retry with the same key stays there and still sends nothing.
    controller.onInit();
    settle();
    EXPECT_EQ(controller.retryText(), QStringLiteral("反馈信息暂不可用，点击重试"));
    controller.retry();
    settle();
    EXPECT_EQ(controller.retryText(), QStringLiteral("反馈信息暂不可用，点击重试"));
    EXPECT_FALSE(controller.loading());
    EXPECT_EQ(mailbox.requests(FakeMessages::kFeedbackInfoPath), 0);
    EXPECT_EQ(events.paramsOf(EventConst::msgDetailPageView.first),
              QStringList{QStringLiteral("{\"msg_type\":\"反馈回复\"}")});
}

TEST_F(MessageScreensTest, AFeedbackShowsItsReplyOnlyWhenThereIsOne)
{
    struct Case {
        const char *name;
        std::string reply;
        std::string replyTime;
        bool hasReply;
        const char *shownReplyTime;
    };
    // A reply counts only when its text is not empty. An empty reply time is shown as empty.
    const std::vector<Case> cases = {
        {"a reply with its time", "已处理", "2025-05-02 09:00", true, "2025-05-02 09:00"},
        {"a reply without a time", "已处理", "", true, ""},
        {"no reply", "", "", false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case replaces the stored feedback 123 with its own reply fields.
        mailbox.setFeedback(123, FakeMessages::feedback(123, "延迟高", "2025-05-01 21:40", c.reply, c.replyTime));
        MessageDetailController controller(detailParts(), QVariant::fromValue(feedbackItem("123")));
        runSync(controller.loadFeedback());
        ASSERT_TRUE(controller.hasFeedback());
        EXPECT_EQ(controller.feedbackContent(), QStringLiteral("延迟高"));
        EXPECT_EQ(controller.feedbackTime(), QStringLiteral("2025-05-01 21:40"));
        EXPECT_EQ(controller.hasReply(), c.hasReply);
        EXPECT_EQ(controller.replyTime(), QString::fromLatin1(c.shownReplyTime));
        // The request carries the id as the number 123, not as the string event key.
        EXPECT_EQ(mailbox.bodies(FakeMessages::kFeedbackInfoPath).back().value("id", Json()), Json(123));
    }
}

TEST_F(MessageScreensTest, AFeedbackAnswerIsDroppedAfterAnAccountChangeOrWhenThePageHasClosed)
{
    runSync(state.refreshUnread());
    mailbox.setFeedback(123, FakeMessages::feedback(123, "延迟高", "2025-05-01 21:40", "已处理", ""));

    // Another account while the request is out: the retry line.
    mailbox.hold(FakeMessages::kFeedbackInfoPath);
    MessageDetailController switched(detailParts(), QVariant::fromValue(feedbackItem("123")));
    Pending<void> first(switched.loadFeedback());
    ASSERT_TRUE(waitUntil([&] { return mailbox.waiting(FakeMessages::kFeedbackInfoPath) == 1; }));
    EXPECT_TRUE(switched.loading());
    // The account changes to u2 while u1's answer is held. Once that answer arrives it is
    // discarded, and the detail shows the "load failed" retry text instead of the feedback.
    signIn("u2");
    mailbox.release(FakeMessages::kFeedbackInfoPath);
    ASSERT_TRUE(waitUntil([&] { return first.done(); }));
    EXPECT_FALSE(switched.loading());
    EXPECT_FALSE(switched.hasFeedback());
    EXPECT_EQ(switched.retryText(), QStringLiteral("反馈信息加载失败，点击重试"));

    // The page closed while the request is out: nothing changes.
    state.syncAccount();
    mailbox.hold(FakeMessages::kFeedbackInfoPath);
    MessageDetailController closed(detailParts(), QVariant::fromValue(feedbackItem("123")));
    QSignalSpy changes(&closed, &MessageDetailController::feedbackChanged);
    Pending<void> second(closed.loadFeedback());
    ASSERT_TRUE(waitUntil([&] { return mailbox.waiting(FakeMessages::kFeedbackInfoPath) == 1; }));
    closed.onClose();
    // Signals up to the close are counted first, so only a change caused by the late answer would
    // fail the check. loading stays true because the dropped answer never clears it.
    const int before = static_cast<int>(changes.size());
    mailbox.release(FakeMessages::kFeedbackInfoPath);
    ASSERT_TRUE(waitUntil([&] { return second.done(); }));
    EXPECT_EQ(changes.size(), before);
    EXPECT_TRUE(closed.loading());
    EXPECT_FALSE(closed.hasFeedback());
}

TEST_F(MessageScreensTest, OnlyTheConfirmedDialogOpensCustomerService)
{
    struct Case {
        const char *name;
        void (*close)(DialogSyncBaseController *);
        int opened;
    };
    // Only confirm opens customer service. Cancel, and a dismiss from outside the card, both
    // finish the contact without opening it. Every case reports a contact click, hence three
    // events after the loop.
    const std::vector<Case> cases = {
        {"cancel", [](DialogSyncBaseController *card) { card->cancel(); }, 0},
        {"closed otherwise", [](DialogSyncBaseController *) { CommonDialog::dismiss(); }, 0},
        {"confirm", [](DialogSyncBaseController *card) { card->confirm(); }, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The counter is shared by all cases, so each case starts it at zero.
        support.customerService = 0;
        MessageDetailController controller(detailParts(), QVariant::fromValue(feedbackItem("123")));
        Pending<void> contact(controller.contactSupport());
        ASSERT_TRUE(waitUntil([] { return syncCard() != nullptr; }));
        DialogSyncBaseController *card = syncCard();
        EXPECT_EQ(card->title(), QStringLiteral("联系在线客服"));
        EXPECT_EQ(card->content(), QStringLiteral("即将为您跳转到微信客服"));
        EXPECT_EQ(card->confirmText(), QStringLiteral("跳转"));
        EXPECT_EQ(card->cancelText(), QStringLiteral("取消"));
        c.close(card);
        ASSERT_TRUE(waitUntil([&] { return contact.done(); }));
        EXPECT_EQ(support.customerService, c.opened);
        // Waits for the card to close so that the next case's syncCard finds its own card, not
        // this one.
        ASSERT_TRUE(waitUntil([] { return syncCard() == nullptr; }));
    }
    EXPECT_EQ(events.paramsOf(EventConst::msgDetailContactCsClick.first).size(), 3);
}

// ---- The views, offscreen ----

using page_views::part;
using page_views::shown;
using page_views::shownTexts;

// The pages as the route table builds them, in a 375×812 offscreen window.
class MessageViewsTest : public MessageScreensTest, protected page_views::RoutePageWindow {
protected:
    // Captures Qt warnings, so that each view test can require that no unexpected ones appeared.
    WarningCapture warnings;
};

TEST_F(MessageViewsTest, MessageCenterInEachLoadingState)
{
    // 21 messages, with only id 1 read: a full page of 20 plus one more, so the second page ends
    // the tab.
    for (qint64 id = 1; id <= 21; ++id)
        mailbox.add(mineMessage(id, id == 1));
    mailbox.hold(kMine);
    QQuickItem *page = open(RouteNames::messageCenter);
    ASSERT_NE(page, nullptr);
    // The controller the page uses is taken from the dependency registry, so the test can drive it
    // directly.
    auto *controller = DependencyRegistry::instance().find<MessageCenterController>();
    ASSERT_NE(controller, nullptr);

    // Loading the first page: the full-size loading view.
    ASSERT_TRUE(waitUntil([&] { return mailbox.waiting(kMine) == 1; }));
    pump();
    EXPECT_TRUE(shown(part(page, QStringLiteral("fullLoading"))));
    EXPECT_FALSE(shown(part(page, QStringLiteral("messageList"))));
    for (const char *text : {"消息中心", "全部已读", "我的消息", "系统消息"})
        EXPECT_TRUE(shownTexts(page).contains(QString::fromUtf8(text))) << text;
    EXPECT_TRUE(rendered());

    // A page with more to load: the cards and "上拉加载更多".
    mailbox.release(kMine);
    ASSERT_TRUE(waitUntil([&] { return controller->isLoaded(MessageCategory::mine); }));
    pump();
    EXPECT_FALSE(shown(part(page, QStringLiteral("fullLoading"))));
    QQuickItem *first = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (first = part(page, QStringLiteral("message-item-trial-1"))) != nullptr; }));
    EXPECT_TRUE(shownTexts(first).contains(QStringLiteral("试用提醒 1")));
    EXPECT_FALSE(shown(part(first, QStringLiteral("unreadDot")))); // read
    // trial-2 is unread, so its card shows the dot.
    EXPECT_TRUE(shown(part(part(page, QStringLiteral("message-item-trial-2")), QStringLiteral("unreadDot"))));
    auto *list = qobject_cast<QQuickItem *>(part(page, QStringLiteral("messageList")));
    ASSERT_NE(list, nullptr);
    list->setProperty("contentY", list->property("contentHeight").toReal()); // scroll to the end
    ASSERT_TRUE(waitUntil([&] { return mailbox.requests(kMine) == 2 && !controller->isLoading(); }));
    pump();
    EXPECT_EQ(controller->messages()->count(), 21);
    EXPECT_EQ(part(page, QStringLiteral("footerText"))->property("text").toString(), QStringLiteral("没有更多消息了"));

    // Revealing a card shifts it by the action's width.
    controller->beginSwipe();
    controller->updateSwipe(-30);
    controller->finishSwipe(QStringLiteral("trial-1"), 0);
    QQuickItem *card = part(first, QStringLiteral("card"));
    // The wait polls x until it reaches -72, and on failure prints where the card stopped.
    EXPECT_TRUE(waitUntil([&] { return qFuzzyCompare(card->x(), -72); })) << card->x();

    // A failed first page of the other tab: its error as the footer.
    mailbox.queue(kSystem, {ServiceReply::withCode(5000, QString())});
    controller->selectCategory(MessageCenterController::System);
    ASSERT_TRUE(waitUntil([&] { return !controller->isLoading() && !controller->error().isEmpty(); }));
    pump();
    EXPECT_TRUE(shown(part(page, QStringLiteral("footerText"))));
    EXPECT_EQ(part(page, QStringLiteral("footerText"))->property("text").toString(),
              QStringLiteral("加载失败，请重试"));
    // An empty tab.
    controller->footerTapped();
    // The tap asks for the system tab again. The mailbox holds no system messages, so the tab
    // loads empty.
    ASSERT_TRUE(waitUntil([&] { return controller->isLoaded(MessageCategory::system); }));
    pump();
    EXPECT_EQ(part(page, QStringLiteral("footerText"))->property("text").toString(), QStringLiteral("暂无消息"));
    EXPECT_TRUE(rendered());
    // Any warning that WarningCapture did not expect fails the test, with all of them printed.
    EXPECT_EQ(WarningCapture::unexpected().join(QLatin1Char('\n')).toStdString(), "");
}

TEST_F(MessageViewsTest, MessageDetailInEachState)
{
    // Each detail is opened from the message center and left again.
    ASSERT_NE(open(RouteNames::messageCenter), nullptr);
    // Clears the opened pages, goes back and pumps, so each detail below is opened again over the
    // message center.
    const auto back = [this] {
        pages.clear();
        navBack();
        pump();
    };

    // A plain message.
    const MessageState::Item plain = std::make_shared<MessageItem>(*MessageItem::fromJson(systemMessage(101)));
    QQuickItem *page = open(RouteNames::messageDetail, QVariant::fromValue(plain));
    ASSERT_NE(page, nullptr);
    for (const char *text : {"消息详情", "系统 101", "2025-05-01 08:00", "内容"})
        EXPECT_TRUE(shownTexts(page).contains(QString::fromUtf8(text))) << text;
    // A message that is not feedback has no feedback reply section.
    EXPECT_FALSE(shown(part(page, QStringLiteral("feedbackReply"))));

    // A feedback reply: loading, then the cards and the button.
    back();
    mailbox.setFeedback(123, FakeMessages::feedback(123, "延迟高", "2025-05-01 21:40", "已处理", "2025-05-02 09:00"));
    mailbox.hold(FakeMessages::kFeedbackInfoPath);
    page = open(RouteNames::messageDetail, QVariant::fromValue(feedbackItem("123")));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([&] { return mailbox.waiting(FakeMessages::kFeedbackInfoPath) == 1; }));
    pump();
    EXPECT_TRUE(shown(part(page, QStringLiteral("feedbackLoading"))));
    EXPECT_FALSE(shown(part(page, QStringLiteral("retryLine"))));
    EXPECT_TRUE(rendered());
    mailbox.release(FakeMessages::kFeedbackInfoPath);
    // The detail controller is taken from the dependency registry once the page has opened.
    auto *controller = DependencyRegistry::instance().find<MessageDetailController>();
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(waitUntil([&] { return controller->hasFeedback(); }));
    pump();
    for (const char *text : {"我的反馈", "延迟高", "官方回复", "已处理", "2025-05-02 09:00",
                             "此反馈已回复。如仍未解决，可联系在线客服。", "联系在线客服"})
        EXPECT_TRUE(shownTexts(page).contains(QString::fromUtf8(text))) << text;
    EXPECT_TRUE(shown(part(page, QStringLiteral("contactSupport"))));

    // A feedback that cannot be loaded: the retry line.
    back();
    // Event key 0: the retry line shows without any request, and there is no reply card.
    page = open(RouteNames::messageDetail, QVariant::fromValue(feedbackItem("0")));
    ASSERT_NE(page, nullptr);
    pump();
    EXPECT_TRUE(shown(part(page, QStringLiteral("retryLine"))));
    EXPECT_TRUE(shownTexts(page).contains(QStringLiteral("反馈信息暂不可用，点击重试")));
    EXPECT_FALSE(shown(part(page, QStringLiteral("replyCard"))));
    EXPECT_TRUE(rendered());
    EXPECT_EQ(WarningCapture::unexpected().join(QLatin1Char('\n')).toStdString(), "");
}

// The two pages whose loading view lies over their content, drawn with it
// loaded and the view then showing each of its layers (loading, failed,
// empty): a click where a message card or the customer-service button lies
// beneath changes nothing. The pages inside a loading view are drawn in
// loading_cover_test.cpp.
TEST_F(MessageViewsTest, NoControlReactsUnderTheLoadingView)
{
    for (qint64 id = 1; id <= 3; ++id)
        mailbox.add(mineMessage(id));
    mailbox.setFeedback(123, FakeMessages::feedback(123, "延迟高", "2025-05-01 21:40", "已处理", "2025-05-02 09:00"));
    // A fingerprint of the side effects a click could cause: recorded events, navigation entries,
    // open overlays and customer-service openings. A click that changes it counts as a leak.
    const auto state = [this] {
        return QStringLiteral("%1 %2 %3 %4")
            .arg(events.events.size())
            .arg(Navigator::instance().entries().size())
            .arg(OverlayService::instance().openEntries().size())
            .arg(support.customerService);
    };
    struct Case {
        const char *name;
        std::function<QQuickItem *()> open;
        const char *loadingView;
        QString control;
    };
    const std::vector<Case> cases = {
        {"the message center",
         [this] {
             QQuickItem *page = open(RouteNames::messageCenter);
             // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in
             // functions that return void.
             EXPECT_TRUE(waitUntil([&] { return part(page, QStringLiteral("message-item-trial-1")) != nullptr; }));
             return page;
         },
         "fullLoading", QStringLiteral("message-item-trial-1")},
        {"a feedback reply",
         [this] {
             QQuickItem *page = open(RouteNames::messageDetail, QVariant::fromValue(feedbackItem("123")));
             EXPECT_TRUE(waitUntil([&] { return shown(part(page, QStringLiteral("contactSupport"))); }));
             return page;
         },
         "feedbackLoading", QStringLiteral("contactSupport")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QQuickItem *page = c.open();
        ASSERT_NE(page, nullptr);
        pump();
        QQuickItem *loadingView = part(page, QString::fromLatin1(c.loadingView));
        // Clicks where the control lies while the loaded page is covered by each layer of the
        // loading view; every click that changes the fingerprint is named in the result.
        const QStringList leaks = page_views::clicksThroughCover(window, page, loadingView, {c.control}, state);
        EXPECT_TRUE(leaks.isEmpty()) << leaks.join(QStringLiteral(", ")).toStdString();
        // Without the view the control reacts: the clicks above were on it.
        loadingView->setProperty("visible", false);
        pump();
        // With the cover hidden, the same clicks must change the fingerprint, which shows that the
        // control really lies under them.
        EXPECT_TRUE(page_views::controlsThatDoNotReact(window, page, {c.control}, state).isEmpty());
        // Overlays, pages and navigation are reset so that the next case opens on an empty stack.
        OverlayService::instance().clear();
        pages.clear();
        Navigator::instance().reset();
        pump();
    }
}

// The fixed sample behind "/feedbackDetail": its texts, chips and empty
// picture tiles, and back returns to the page below.
TEST_F(MessageViewsTest, FeedbackDetailShowsItsFixedSample)
{
    ASSERT_NE(open(RouteNames::messageCenter), nullptr);
    QQuickItem *page = open(RouteNames::feedbackDetail);
    ASSERT_NE(page, nullptr);
    const QStringList texts = shownTexts(page);
    for (const char *text :
         {"帮助与反馈", "问题类型:", "问题描述:", "联系方式:", "图片:", "回复", "2025年05月02日 24:00"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
    // The sample's type chip text appears three times.
    EXPECT_EQ(texts.count(QStringLiteral("加速相关")), 3);
    // The sample description is that word repeated 19 times, and it is shown twice.
    EXPECT_EQ(texts.count(QStringLiteral("描述").repeated(19)), 2);
    auto *tiles = qobject_cast<QQuickItem *>(part(page, QStringLiteral("imageTiles")));
    ASSERT_NE(tiles, nullptr);
    // Two picture tiles, drawn empty.
    EXPECT_EQ(tiles->property("count").toInt(), 2);
    EXPECT_TRUE(rendered());
    // Clears the opened pages before going back, and the route below must then be the message
    // center.
    pages.clear();
    navBack();
    pump();
    EXPECT_EQ(Navigator::instance().currentRoute(), RouteNames::messageCenter);
    EXPECT_EQ(WarningCapture::unexpected().join(QLatin1Char('\n')).toStdString(), "");
}

TEST_F(MessageViewsTest, BadgeForms)
{
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Vrel/features_shared/message/MessageBadge.qml")));
    struct Case {
        const char *name;
        qint64 count;
        bool dot;
        bool showCount;
        const char *form; // "", "dot" or the count text
    };
    // The count form caps at 99, so 100 and 250 show "99+", and 250 also shows the count form
    // despite its dot flag. With no count, a dot flag shows the dot alone. showCount false turns a
    // count of 7 into the dot form. With neither a count nor a dot, the badge is hidden.
    const std::vector<Case> cases = {
        {"nothing unread", 0, false, true, ""},
        {"a dot alone", 0, true, true, "dot"},
        {"7", 7, false, true, "7"},
        {"99", 99, false, true, "99"},
        {"100", 100, false, true, "99+"},
        {"250", 250, true, true, "99+"},
        {"dot form with a count", 7, false, false, "dot"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the mailbox so each case's unread totals start fresh.
        mailbox.clear();
        // The totals put the whole count under "other" and nothing under "system".
        Json totals = Json{{"numberCount", c.count},
                           {"hasDot", c.dot},
                           {"system", {{"numberCount", 0}, {"dotCount", 0}}},
                           {"other", {{"numberCount", c.count}, {"dotCount", 0}}}};
        mailbox.queue(FakeMessages::kUnreadPath, {ServiceReply::ok(totals)});
        runSync(state.refreshUnread());
        // The unique_ptr owns the badge, so each case's badge is destroyed before the next one is
        // made.
        std::unique_ptr<QQuickItem> badge(qobject_cast<QQuickItem *>(component.createWithInitialProperties(
            {{QStringLiteral("store"), QVariant::fromValue(&state)}, {QStringLiteral("showCount"), c.showCount}})));
        ASSERT_TRUE(badge) << component.errorString().toStdString();
        // Parenting into the window's content item puts the badge in the offscreen scene for the
        // visibility and size checks.
        badge->setParentItem(window.contentItem());
        const QString form = QString::fromUtf8(c.form);
        EXPECT_EQ(badge->isVisible(), !form.isEmpty());
        EXPECT_EQ(shown(part(badge.get(), QStringLiteral("badgeDot"))), form == QStringLiteral("dot"));
        const bool countForm = !form.isEmpty() && form != QStringLiteral("dot");
        EXPECT_EQ(shown(part(badge.get(), QStringLiteral("badgeCount"))), countForm);
        if (countForm) {
            EXPECT_TRUE(shownTexts(badge.get()).contains(form));
            // A count badge is 16 px high and at least 16 wide, so wider text such as "99+" can
            // grow it. The dot form is 5 px wide, and a hidden badge is 0.
            EXPECT_GE(badge->width(), 16);
            EXPECT_EQ(badge->height(), 16);
        } else if (!form.isEmpty()) {
            EXPECT_EQ(badge->width(), 5);
        } else {
            EXPECT_EQ(badge->width(), 0);
        }
    }
}
