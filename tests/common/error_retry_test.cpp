/*
 * Tests the error-retry prompt. showRetry shows an awaited card and, when it resolves, runs the
 * caller's retry or give-up. A count is kept per flag string, and once the allowed retries are
 * used up it either gives up at once or first shows a contact card. Caller fails as scripted and
 * feeds each failure back into showRetry with itself as the retry, so nested prompts share one
 * flag's count. RetryTest resets that count around each test, and answer() presses the visible
 * prompts in order, labelling each card from its confirm text.
 */
#include "common/dialog/common_dialog_error_retry.h"
#include "pages/pages_support.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

// Every Caller and direct showRetry call here uses this flag, so all of them share one retry
// count.
const QString kFlag = QStringLiteral("test_flag");

// What the user does with each prompt that shows, in order.
enum class Act { retry, cancel, help, closeContact };

// A caller whose operation fails as scripted; each failure goes through the
// retry prompt with the caller's own operation as the retry.
struct Caller {
    QString flag = kFlag;
    RetryOptions<int> options;
    // Consumed front first. Once it is empty every further run fails, so a short script ends in
    // failure rather than success.
    std::deque<bool> outcomes; // true: the operation succeeds (value 7)
    int giveUps = 0;
    int runs = 0;

    // A success returns 7 with no prompt. A failure awaits the retry prompt and returns whatever
    // it gives. The retry re-enters operation, which may fail again and nest another prompt under
    // the same flag. The give-up counts itself and returns -1.
    QCoro::Task<int> operation()
    {
        ++runs;
        const bool ok = outcomes.empty() ? false : outcomes.front();
        if (!outcomes.empty())
            outcomes.pop_front();
        if (ok)
            co_return 7;
        std::function<QCoro::Task<int>()> giveUp = [this]() -> QCoro::Task<int> {
            ++giveUps;
            co_return -1;
        };
        std::function<QCoro::Task<int>()> retry = [this] { return operation(); };
        co_return co_await CommonDialogErrorRetry::showRetry<int>(giveUp, flag, retry, QStringLiteral("失败了"),
                                                                  options);
    }
};

class RetryTest : public ::testing::Test {
protected:
    // The retry count is shared between tests, so it is cleared on entry and on exit to stop a
    // leftover count from lowering the next test's allowance.
    RetryTest() { CommonDialogErrorRetry::resetRetryCount(kFlag); }
    ~RetryTest() override { CommonDialogErrorRetry::resetRetryCount(kFlag); }

    // Answers the prompts as they show; returns what showed ("retry"/"contact").
    QStringList answer(std::vector<Act> acts)
    {
        QStringList shown;
        for (Act act : acts) {
            // Stops at the first moment no awaited card is open. Surplus acts are dropped, and
            // shown lists only the prompts that actually appeared.
            DialogSyncBaseController *card = syncCard();
            if (card == nullptr)
                break;
            // The contact card is recognised by its confirm text. Every other awaited card counts
            // as a retry prompt.
            const bool contact = card->confirmText() == QStringLiteral("查看帮助");
            shown.append(contact ? QStringLiteral("contact") : QStringLiteral("retry"));
            if (act == Act::retry || act == Act::help)
                card->confirm();
            else
                card->cancel();
        }
        return shown;
    }

    // The fixture swaps in an in-memory store, resets the root and supplies shell hooks such as
    // jumpToHelp, all for the fixture's lifetime.
    ScopedStore store{memoryStore()};
    RootReset reset;
    ShellParts hooks;
};

TEST_F(RetryTest, PromptSequences)
{
    struct Case {
        const char *name;
        int maxRetryCount;
        bool contactTitle;
        bool predicate; // accepts only 7
        std::deque<bool> outcomes;
        std::vector<Act> acts;
        QStringList shown;
        int result;
        int giveUps;
        int countAfter;
    };
    // Example, "three prompts, then give up": with a limit of 3 and four scripted failures, the
    // first three failures each show a retry prompt that is confirmed. The fourth finds the count
    // used up and no contact title, so it gives up without a card and returns -1. The count is
    // back to 0 afterwards. With a contact title, the contact card shows instead, and either
    // button ends in give-up.
    const Case cases[] = {
        {"retry fails again: give up without a dialog",
         1,
         false,
         false,
         {false, false},
         {Act::retry},
         {QStringLiteral("retry")},
         -1,
         1,
         0},
        {"retry fails again: contact dialog, then give up",
         1,
         true,
         false,
         {false, false},
         {Act::retry, Act::closeContact},
         {QStringLiteral("retry"), QStringLiteral("contact")},
         -1,
         1,
         0},
        {"help from the contact dialog",
         1,
         true,
         false,
         {false, false},
         {Act::retry, Act::help},
         {QStringLiteral("retry"), QStringLiteral("contact")},
         -1,
         1,
         0},
        {"cancel gives up at once", 1, true, false, {false}, {Act::cancel}, {QStringLiteral("retry")}, -1, 1, 0},
        {"retry succeeds without a predicate",
         1,
         false,
         false,
         {false, true},
         {Act::retry},
         {QStringLiteral("retry")},
         7,
         0,
         0},
        {"retry succeeds, predicate accepts",
         1,
         true,
         true,
         {false, true},
         {Act::retry},
         {QStringLiteral("retry")},
         7,
         0,
         0},
        {"three prompts, then give up",
         3,
         false,
         false,
         {false, false, false, false},
         {Act::retry, Act::retry, Act::retry},
         {QStringLiteral("retry"), QStringLiteral("retry"), QStringLiteral("retry")},
         -1,
         1,
         0},
        {"second of three retries succeeds",
         3,
         false,
         false,
         {false, false, true},
         {Act::retry, Act::retry},
         {QStringLiteral("retry"), QStringLiteral("retry")},
         7,
         0,
         0},
    };
    for (const Case &c : cases) {
        CommonDialogErrorRetry::resetRetryCount(kFlag);
        Caller caller;
        caller.options.maxRetryCount = c.maxRetryCount;
        if (c.contactTitle)
            caller.options.contactTitle = QStringLiteral("请联系客服");
        if (c.predicate)
            caller.options.successPredicate = [](const int &value) { return value == 7; };
        caller.outcomes = c.outcomes;
        int helpJumps = 0;
        // Counts jumps to help. Only pressing confirm on the contact card should trigger one.
        hooks->jumpToHelp = [&helpJumps]() -> QCoro::Task<> {
            ++helpJumps;
            co_return;
        };
        // Pending starts the operation. Its first failure opens the first prompt before answer()
        // runs.
        Pending<int> result(caller.operation());
        const QStringList shown = answer(c.acts);
        EXPECT_EQ(shown, c.shown) << c.name;
        ASSERT_TRUE(result.done()) << c.name;
        EXPECT_EQ(result.value(), c.result) << c.name;
        EXPECT_EQ(caller.giveUps, c.giveUps) << c.name;
        // A countAfter of 0 in every case shows that both success and give-up clear the flag's
        // count.
        EXPECT_EQ(CommonDialogErrorRetry::retryCount(kFlag), c.countAfter) << c.name;
        const bool helped = std::find(c.acts.begin(), c.acts.end(), Act::help) != c.acts.end();
        EXPECT_EQ(helpJumps, helped ? 1 : 0) << c.name;
        // Whatever the path, no card may be left open once the operation resolves.
        EXPECT_EQ(OverlayService::instance().openDialogs(), 0) << c.name;
        RootReset::clean();
    }
}

// The earlier success cleared the count, so a later failure on the same flag gets the full
// allowance again and shows a prompt.
TEST_F(RetryTest, ALaterUnrelatedFailureIsPromptedAgain)
{
    // First failure, retried successfully.
    Caller first;
    first.outcomes = {false, true};
    Pending<int> one(first.operation());
    EXPECT_EQ(answer({Act::retry}), QStringList{QStringLiteral("retry")});
    ASSERT_TRUE(one.done());
    EXPECT_EQ(one.value(), 7);
    // Much later the same operation fails again: it gets its prompt.
    Caller later;
    later.outcomes = {false, true};
    Pending<int> two(later.operation());
    EXPECT_EQ(answer({Act::retry}), QStringList{QStringLiteral("retry")});
    ASSERT_TRUE(two.done());
    EXPECT_EQ(two.value(), 7);
}

TEST_F(RetryTest, APredicateThatRefusesKeepsTheCount)
{
    std::function<QCoro::Task<int>()> giveUp = []() -> QCoro::Task<int> { co_return -1; };
    std::function<QCoro::Task<int>()> retry = []() -> QCoro::Task<int> { co_return 3; };
    RetryOptions<int> options;
    options.successPredicate = [](const int &value) { return value == 7; };
    // The retry returns 3, which the predicate refuses. The value is still returned to the caller,
    // but the count stays at 1 instead of being cleared.
    Pending<int> result(CommonDialogErrorRetry::showRetry<int>(giveUp, kFlag, retry, QStringLiteral("t"), options));
    answer({Act::retry});
    ASSERT_TRUE(result.done());
    EXPECT_EQ(result.value(), 3);
    EXPECT_EQ(CommonDialogErrorRetry::retryCount(kFlag), 1);
}

TEST_F(RetryTest, CallersOfOneFlagShareTheirAllowance)
{
    Caller a;
    Caller b;
    a.outcomes = {false, true};
    b.outcomes = {false};
    // Opens a's prompt and leaves it unanswered, which uses up the shared allowance while it is
    // open.
    Pending<int> first(a.operation());
    ASSERT_NE(syncCard(), nullptr);
    // While a's prompt is up, b fails with the same flag: no prompt is left.
    Pending<int> second(b.operation());
    ASSERT_TRUE(second.done());
    EXPECT_EQ(second.value(), -1);
    EXPECT_EQ(OverlayService::instance().openDialogs(), 1);
    answer({Act::retry});
    ASSERT_TRUE(first.done());
    EXPECT_EQ(first.value(), 7);
}

TEST_F(RetryTest, PromptTextsAndButtons)
{
    std::function<QCoro::Task<int>()> giveUp = []() -> QCoro::Task<int> { co_return 0; };
    std::function<QCoro::Task<int>()> retry = []() -> QCoro::Task<int> { co_return 1; };
    struct Case {
        const char *name;
        std::optional<QString> leftStr;
        QString rightStr;
        std::optional<QString> retrySubTitle;
        bool hasCancel;
    };
    // A missing or empty leftStr removes the cancel button, and the cancel text reads as empty. A
    // missing retrySubTitle leaves the content empty. No case shows a close button.
    const Case cases[] = {
        {"defaults", QStringLiteral("取消"), QStringLiteral("重试"), QStringLiteral("请检查网络"), true},
        {"no cancel", std::nullopt, QStringLiteral("我知道了"), std::nullopt, false},
        {"empty cancel", QString(), QStringLiteral("重试"), std::nullopt, false},
    };
    for (const Case &c : cases) {
        CommonDialogErrorRetry::resetRetryCount(kFlag);
        RetryOptions<int> options;
        options.leftStr = c.leftStr;
        options.rightStr = c.rightStr;
        options.retrySubTitle = c.retrySubTitle;
        Pending<int> result(
            CommonDialogErrorRetry::showRetry<int>(giveUp, kFlag, retry, QStringLiteral("暂无可用线路"), options));
        DialogSyncBaseController *card = syncCard();
        ASSERT_NE(card, nullptr) << c.name;
        EXPECT_EQ(card->title(), QStringLiteral("暂无可用线路")) << c.name;
        EXPECT_EQ(card->content(), c.retrySubTitle.value_or(QString())) << c.name;
        EXPECT_EQ(card->hasCancel(), c.hasCancel) << c.name;
        EXPECT_EQ(card->cancelText(), c.leftStr.value_or(QString())) << c.name;
        EXPECT_EQ(card->confirmText(), c.rightStr) << c.name;
        EXPECT_FALSE(card->showCloseButton()) << c.name;
        card->confirm();
        ASSERT_TRUE(result.done()) << c.name;
        RootReset::clean();
    }
}

TEST_F(RetryTest, EmptyFlagThrowsBeforeAnythingShows)
{
    std::function<QCoro::Task<int>()> giveUp = []() -> QCoro::Task<int> { co_return 0; };
    std::function<QCoro::Task<int>()> retry = []() -> QCoro::Task<int> { co_return 1; };
    // The empty flag is rejected with std::invalid_argument, stored in the Pending rather than
    // thrown here. Nothing opens, including a loading layer, as the openCount of 0 shows.
    Pending<int> result(CommonDialogErrorRetry::showRetry<int>(giveUp, QString(), retry, QStringLiteral("t")));
    ASSERT_TRUE(result.done());
    ASSERT_TRUE(result.error());
    try {
        std::rethrow_exception(result.error());
    } catch (const std::invalid_argument &e) {
        EXPECT_EQ(QString::fromStdString(e.what()), QStringLiteral("重试弹窗必须设置唯一的 flag 参数"));
    }
    EXPECT_EQ(OverlayService::instance().openCount(), 0);
}

TEST_F(RetryTest, ExceptionsPassToTheCaller)
{
    std::function<QCoro::Task<int>()> throwing = []() -> QCoro::Task<int> { throw std::runtime_error("boom"); };
    std::function<QCoro::Task<int>()> fine = []() -> QCoro::Task<int> { co_return 0; };
    struct Case {
        const char *name;
        bool retryThrows;
        Act act;
        int countAfter;
    };
    const Case cases[] = {
        {"from the retry: count kept", true, Act::retry, 1},
        {"from the give-up: count started again", false, Act::cancel, 0},
    };
    for (const Case &c : cases) {
        CommonDialogErrorRetry::resetRetryCount(kFlag);
        Pending<int> result(CommonDialogErrorRetry::showRetry<int>(
            c.retryThrows ? fine : throwing, kFlag, c.retryThrows ? throwing : fine, QStringLiteral("t")));
        answer({c.act});
        ASSERT_TRUE(result.done()) << c.name;
        EXPECT_TRUE(result.error()) << c.name;
        EXPECT_EQ(CommonDialogErrorRetry::retryCount(kFlag), c.countAfter) << c.name;
        RootReset::clean();
    }
}

TEST_F(RetryTest, VoidOperations)
{
    int retries = 0;
    int giveUps = 0;
    std::function<QCoro::Task<>()> giveUp = [&giveUps]() -> QCoro::Task<> {
        ++giveUps;
        co_return;
    };
    std::function<QCoro::Task<>()> retry = [&retries]() -> QCoro::Task<> {
        ++retries;
        co_return;
    };
    // With a void result there is no value to test, so a completed retry counts as success and
    // clears the count to 0. The second prompt's cancel then runs the give-up.
    Pending<void> first(CommonDialogErrorRetry::showRetry<void>(giveUp, kFlag, retry, QStringLiteral("t")));
    answer({Act::retry});
    EXPECT_TRUE(first.done());
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(CommonDialogErrorRetry::retryCount(kFlag), 0);
    Pending<void> second(CommonDialogErrorRetry::showRetry<void>(giveUp, kFlag, retry, QStringLiteral("t")));
    answer({Act::cancel});
    EXPECT_TRUE(second.done());
    EXPECT_EQ(giveUps, 1);
}

TEST_F(RetryTest, ResetIgnoresAbsentAndEmptyFlags)
{
    // Resetting an empty or never-used flag changes nothing, and an unknown flag reads back as a
    // count of 0.
    CommonDialogErrorRetry::resetRetryCount(QString());
    CommonDialogErrorRetry::resetRetryCount(QStringLiteral("never_used"));
    EXPECT_EQ(CommonDialogErrorRetry::retryCount(QStringLiteral("never_used")), 0);
}

} // namespace
