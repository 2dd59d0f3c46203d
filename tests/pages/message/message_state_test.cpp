// The message store: the account scope, the unread totals that only the
// newest refresh may set, pages that never bring back deleted messages or
// unread copies of read ones, the mutation queue that re-checks each step
// when its turn comes, and the badge's count text.

#include "common/toast_utils.h"
#include "core/dependency_registry.h"
#include "core/seams/service_domains.h"
#include "fakes/fake_messages.h"
#include "fakes/fake_service.h"
#include "features_shared/message/message_state.h"
#include "support/async_support.h"
#include "support/seam_fakes.h"
#include "user_support.h"

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace {

Json messageJson(qint64 id, const char *category = "trial", int isRead = 0)
{
    return Json{{"id", id},        {"category", category}, {"category_name", "通知"},        {"event_key", "1"},
                {"title", "标题"}, {"content", "内容"},    {"sendTime", "2025-05-02 09:03"}, {"isRead", isRead},
                {"badgeMode", 1}};
}

MessageState::Item item(qint64 id, const char *category = "trial", int isRead = 0)
{
    return std::make_shared<MessageItem>(*MessageItem::fromJson(messageJson(id, category, isRead)));
}

Json totals(qint64 count, bool dot = false)
{
    return Json{{"numberCount", count},
                {"hasDot", dot},
                {"system", {{"numberCount", 0}, {"dotCount", 0}}},
                {"other", {{"numberCount", count}, {"dotCount", 0}}}};
}

InitInfo accountWithToken(const char *uid, const char *token)
{
    InitInfo info;
    info.userInfo = *UserInfo::fromJson(Json{{"uid", uid}});
    info.token = QString::fromLatin1(token);
    return info;
}

QStringList keysOf(const std::vector<MessageState::Item> &items)
{
    QStringList keys;
    for (const MessageState::Item &held : items)
        keys << held->key();
    return keys;
}

class MessageStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.start());
        origin.origin = service.origin();
        QObject::connect(&ToastUtils::instance(), &ToastUtils::toastChanged, &state, [this] {
            if (ToastUtils::instance().isShowing())
                toasts << ToastUtils::instance().text();
        });
        signIn("u1");
    }

    void signIn(const char *uid) { runSync(user->updateAppInfo(accountWithToken(uid, "token-1"))); }
    int requests(const QString &path) const { return static_cast<int>(service.received(path).size()); }

    ScopedStore store{memoryStore()};
    ScopedEventSdk sdk;
    ScopedUserManager user;
    FakeService service;
    FixedOrigin origin;
    ScopedRegistration<ServiceDomains> domains{&origin};
    MessageState state{MessageState::Parts{user.get()}};
    QStringList toasts;
};

} // namespace

TEST(MessageBadgeTest, CountText)
{
    const std::vector<std::pair<qint64, const char *>> cases = {
        {0, ""}, {7, "7"}, {99, "99"}, {100, "99+"}, {250, "99+"}};
    for (const auto &[count, text] : cases)
        EXPECT_EQ(MessageState::badgeCountText(count), QString::fromLatin1(text)) << count;
}

TEST_F(MessageStateTest, AccountScopeAndUnreadTotals)
{
    service.script(FakeMessages::kUnreadPath, {ServiceReply::ok(totals(3, true))});
    runSync(state.refreshUnread());
    EXPECT_EQ(state.unreadCount(), 3);
    EXPECT_TRUE(state.hasDot());
    EXPECT_EQ(state.countText(), QStringLiteral("3"));
    state.appendCategory({item(1), item(2)});
    const qint64 generation = state.accountGeneration();
    EXPECT_TRUE(state.isCurrentAccount(generation));

    // A failed refresh keeps the totals and says nothing.
    service.script(FakeMessages::kUnreadPath, {ServiceReply::withCode(5000, QStringLiteral("忙"))});
    runSync(state.refreshUnread());
    EXPECT_EQ(state.unreadCount(), 3);
    EXPECT_TRUE(toasts.isEmpty());

    // Another account: everything goes.
    signIn("u2");
    EXPECT_TRUE(state.syncAccount());
    EXPECT_FALSE(state.isCurrentAccount(generation));
    EXPECT_TRUE(state.items().empty());
    EXPECT_FALSE(state.unread());

    // No token: nothing is asked for.
    runSync(user->clearAllUserData());
    const int before = requests(FakeMessages::kUnreadPath);
    runSync(state.refreshUnread());
    EXPECT_EQ(requests(FakeMessages::kUnreadPath), before);
    EXPECT_FALSE(runSync(state.remove(item(1))));
    EXPECT_FALSE(runSync(state.markAllRead()));
    EXPECT_FALSE(runSync(state.markRead(item(1))));
    EXPECT_TRUE(runSync(state.markRead(item(1, "trial", 1))));
    EXPECT_EQ(requests(FakeMessages::kReadPath) + requests(FakeMessages::kDeletePath), 0);
}

TEST_F(MessageStateTest, PagesKeepDeletedMessagesOutAndReadOnesRead)
{
    runSync(state.refreshUnread());
    state.appendCategory({item(1), item(2), item(5, "system")});
    state.appendCategory({item(2)});
    EXPECT_EQ(keysOf(state.items()), (QStringList{"trial-1", "trial-2", "system-5"}));

    service.script(FakeMessages::kDeletePath, {ServiceReply::ok(totals(1))});
    service.script(FakeMessages::kReadPath, {ServiceReply::ok(totals(0))});
    EXPECT_TRUE(runSync(state.remove(state.items()[0])));
    EXPECT_TRUE(runSync(state.markRead(state.items()[0])));
    EXPECT_EQ(state.unreadCount(), 0);

    // The next pages bring trial-1 back (deleted) and trial-2 unread (read).
    state.appendCategory({item(1), item(2), item(3)});
    EXPECT_EQ(keysOf(state.items()), (QStringList{"trial-2", "system-5", "trial-3"}));
    state.replaceCategory(MessageCategory::mine, {item(1), item(2)});
    EXPECT_EQ(keysOf(state.items()), (QStringList{"system-5", "trial-2"}));
    EXPECT_TRUE(state.items()[1]->isRead);
    state.replaceCategory(MessageCategory::system, {});
    EXPECT_EQ(keysOf(state.items()), (QStringList{"trial-2"}));
}

TEST_F(MessageStateTest, QueuedMutationsRecheckWhenTheirTurnComes)
{
    runSync(state.refreshUnread());
    struct Case {
        const char *name;
        qint64 id;
        std::vector<ServiceReply> readReplies;
        int expectedReadRequests;
        bool firstResult;
        bool secondResult;
    };
    ServiceReply failed = ServiceReply::withCode(5000, QString());
    const std::vector<Case> cases = {
        {"first succeeds: the second finds it read", 9, {ServiceReply::ok(totals(0))}, 1, true, true},
        {"first fails: the second asks again", 10, {failed, ServiceReply::ok(totals(0))}, 2, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.clearReceived();
        toasts.clear();
        service.script(FakeMessages::kReadPath, c.readReplies);
        const MessageState::Item unread = item(c.id);
        state.appendCategory({unread});
        Pending<bool> first(state.markRead(unread));
        Pending<bool> second(state.markRead(unread));
        EXPECT_TRUE(state.isMutating());
        ASSERT_TRUE(waitUntil([&] { return first.done() && second.done(); }));
        EXPECT_EQ(first.value(), c.firstResult);
        EXPECT_EQ(second.value(), c.secondResult);
        EXPECT_EQ(requests(FakeMessages::kReadPath), c.expectedReadRequests);
        EXPECT_FALSE(state.isMutating());
        EXPECT_EQ(toasts, c.firstResult ? QStringList() : QStringList{QStringLiteral("操作失败，请重试")});
    }

    // A read queued behind the delete of the same message: no request.
    service.clearReceived();
    service.script(FakeMessages::kDeletePath, {ServiceReply::ok(totals(0))});
    const MessageState::Item doomed = item(11);
    state.appendCategory({doomed});
    Pending<bool> deleting(state.remove(doomed));
    Pending<bool> reading(state.markRead(doomed));
    ASSERT_TRUE(waitUntil([&] { return deleting.done() && reading.done(); }));
    EXPECT_TRUE(deleting.value());
    EXPECT_FALSE(reading.value());
    EXPECT_EQ(requests(FakeMessages::kReadPath), 0);

    // A delete's failure shows the service's message.
    service.script(FakeMessages::kDeletePath, {ServiceReply::withCode(4001, QStringLiteral("消息不存在"))});
    toasts.clear();
    EXPECT_FALSE(runSync(state.remove(item(12))));
    EXPECT_EQ(toasts, QStringList{QStringLiteral("消息不存在")});
}

TEST_F(MessageStateTest, LogoutDropsQueuedMutationsSilently)
{
    runSync(state.refreshUnread());
    const MessageState::Item unread = item(4);
    state.appendCategory({unread});
    ServiceReply slowRead = ServiceReply::ok(totals(0));
    slowRead.delayMs = 150;
    service.script(FakeMessages::kReadPath, {slowRead});
    Pending<bool> reading(state.markRead(unread));
    Pending<bool> all(state.markAllRead());
    // The logout empties the token at once; its refresh empties the store.
    Pending<void> logout(user->clearAllUserData());
    runSync(state.refreshUnread());
    ASSERT_TRUE(waitUntil([&] { return reading.done() && all.done() && logout.done(); }));
    EXPECT_FALSE(reading.value());
    EXPECT_FALSE(all.value());
    EXPECT_EQ(requests(FakeMessages::kReadPath), 1); // the read in flight, not the queued read-all
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_TRUE(state.items().empty());
    EXPECT_FALSE(state.isMutating());
}

TEST_F(MessageStateTest, ARefreshOlderThanAMutationDoesNotOverwriteItsTotals)
{
    runSync(state.refreshUnread());
    ServiceReply slowTotals = ServiceReply::ok(totals(5));
    slowTotals.delayMs = 150;
    service.script(FakeMessages::kUnreadPath, {slowTotals});
    service.script(FakeMessages::kDeletePath, {ServiceReply::ok(totals(2))});
    Pending<void> stale(state.refreshUnread());
    EXPECT_TRUE(runSync(state.remove(item(1))));
    ASSERT_TRUE(waitUntil([&] { return stale.done(); }));
    EXPECT_EQ(state.unreadCount(), 2);

    // A refresh started after the delete applies.
    service.script(FakeMessages::kUnreadPath, {ServiceReply::ok(totals(4))});
    runSync(state.refreshUnread());
    EXPECT_EQ(state.unreadCount(), 4);
}
