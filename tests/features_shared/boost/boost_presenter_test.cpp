// What the user sees of the boost's failures, with no home screen built: each
// failure the session reports becomes its dialog, with its texts and buttons,
// and the buttons act (the session's retry through the power button, the
// store, the line list fetched again, the end of the client); the free
// trial's end offers the store; a line list that could not be read shows its
// prompt.

#include "home_support.h"

#include "common/dialog/common_dialog_error_retry.h"
#include "desktop/app_terminator.h"
#include "fakes/fake_service.h"
#include "features_shared/boost/boost_presenter.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using vrel::async::ManualClock;
using vrel::async::ScopedClock;

namespace {

// The shared content of the failures whose cancel button is labelled to close the app.
const QString kCloseAppText = QStringLiteral("请点击“关闭应用”后重新打开");

// The home screen's power button, counted.
struct CountingPowerButton final : PowerButton {
    // Each table case resets this count and compares it with the case's expected retries.
    int connects = 0;
    QCoro::Task<> handleConnect() override
    {
        ++connects;
        // Returns at once, so a retry through the button finishes without any real connect.
        co_return;
    }
};

class BoostPresenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.start());
        // The service must have started before its origin is read, and ServiceDomains is then
        // pointed at it.
        origin.origin = service.origin();
        runSync(SPUtils::setBool(QStringLiteral("record_log"), true));
        // Ending the client records its exit code in exits instead of exiting. The previous
        // function is restored in TearDown.
        previousExit = AppTerminator::setExitFunction([this](int code) { exits << code; });
    }
    void TearDown() override
    {
        AppTerminator::setExitFunction(std::move(previousExit));
        // Resetting the line retry flag keeps its one-try budget from carrying into the next test.
        CommonDialogErrorRetry::resetRetryCount(BoostPresenter::kLineRetryFlag);
        // Closes overlays, newest first, until none is left, so no dialog leaks into another test.
        while (OverlayService::instance().closeNewest()) {}
        pump();
    }

    // Every failure uses code -2 and the same message, and by default cannot be retried. The pump
    // lets the dialog come up before the caller checks for it.
    void fail(ConnectFailure::Stage stage, std::optional<CreateConnectFailureSource> source = std::nullopt,
              bool retryable = false)
    {
        boost.session.connectFailed(ConnectFailure{stage, -2, QStringLiteral("断网"), retryable, source});
        pump();
    }

    // Members are built in declaration order and destroyed in reverse, so the clock, store and
    // registrations exist before the presenter and outlive it.
    ManualClock clock;
    ScopedClock useClock{clock};
    ScopedStore store{memoryStore()};
    RootReset reset;
    LogCapture log;
    FakeService service;
    FakeLineList lineList{service};
    FixedOrigin origin;
    ScopedRegistration<ServiceDomains> domains{&origin};
    RecordingTabs tabs;
    ScopedRegistration<TabSwitcher> tabsScope{&tabs};
    AllBodies bodies;
    ScopedRegistration<DialogBodies> bodiesScope{&bodies};
    CountingPowerButton button;
    ScopedRegistration<PowerButton> buttonScope{&button};
    TestBoost boost;
    // Parts::fromRegistry reads the registry while the fixture is being built, so the
    // registrations it needs must be declared above it.
    BoostPresenter presenter{boost.session, BoostPresenter::Parts::fromRegistry(DependencyRegistry::instance())};
    AppTerminator::ExitFunction previousExit;
    QList<int> exits;
};

TEST_F(BoostPresenterTest, EachFailureHasItsDialogAndItsButtonsAct)
{
    using Stage = ConnectFailure::Stage;
    using Source = CreateConnectFailureSource;
    enum class Press { confirm, cancel };
    struct Case {
        const char *name;
        Stage stage;
        std::optional<Source> source;
        QString title, content, confirm, cancel;
        Press press;
        int retries;
        bool ends;
    };
    // Each row gives a stage and source, the card's expected texts, the button pressed, the
    // expected handleConnect count, and whether the client ends with code 0. An empty cancel text
    // means a one-button card. For example, the user's network retried expects one connect, and
    // the same card cancelled expects none.
    const Case cases[] = {
        {"no lines, closed", Stage::noLines, std::nullopt, QStringLiteral("线路获取失败"), kCloseAppText,
         QStringLiteral("我知道了"), QStringLiteral("关闭应用"), Press::confirm, 0, false},
        {"no lines, the client ends", Stage::noLines, std::nullopt, QStringLiteral("线路获取失败"), kCloseAppText,
         QStringLiteral("我知道了"), QStringLiteral("关闭应用"), Press::cancel, 0, true},
        {"the road failed, the client ends", Stage::unexpected, std::nullopt, QStringLiteral("加速启动异常"),
         kCloseAppText, QStringLiteral("我知道了"), QStringLiteral("关闭应用"), Press::cancel, 0, true},
        {"the user's network, retried", Stage::creation, Source::userNetwork, QStringLiteral("网络错误"),
         QStringLiteral("请检查网络后重试"), QStringLiteral("重试"), QStringLiteral("取消"), Press::confirm, 1, false},
        {"the user's network, cancelled", Stage::creation, Source::userNetwork, QStringLiteral("网络错误"),
         QStringLiteral("请检查网络后重试"), QStringLiteral("重试"), QStringLiteral("取消"), Press::cancel, 0, false},
        {"the node", Stage::creation, Source::node, QStringLiteral("线路连接异常"),
         QStringLiteral("请稍后重试或尝试其他线路"), QStringLiteral("我知道了"), QString(), Press::confirm, 0, false},
        {"the node's time-out", Stage::creation, Source::nodeTimeout, QStringLiteral("线路连接超时"),
         QStringLiteral("请先检查网络或尝试其他线路"), QStringLiteral("我知道了"), QString(), Press::confirm, 0, false},
        {"the service", Stage::creation, Source::business, QStringLiteral("服务连接异常"),
         QStringLiteral("服务连接异常，请稍后重试"), QStringLiteral("我知道了"), QString(), Press::confirm, 0, false},
        {"no source", Stage::creation, std::nullopt, QStringLiteral("服务连接异常"),
         QStringLiteral("服务连接异常，请稍后重试"), QStringLiteral("我知道了"), QString(), Press::confirm, 0, false},
        {"the start's time-out, retried", Stage::startTimeout, std::nullopt, QStringLiteral("服务启动超时"),
         QStringLiteral("请重试或选择其他线路"), QStringLiteral("重试"), QStringLiteral("取消"), Press::confirm, 1,
         false},
        {"the start's time-out, cancelled", Stage::startTimeout, std::nullopt, QStringLiteral("服务启动超时"),
         QStringLiteral("请重试或选择其他线路"), QStringLiteral("重试"), QStringLiteral("取消"), Press::cancel, 0,
         false},
        {"the service refused the start", Stage::startRefused, std::nullopt, QStringLiteral("服务连接异常"),
         QStringLiteral("服务连接异常，请稍后重试"), QStringLiteral("我知道了"), QString(), Press::confirm, 0, false},
        {"the core did not start", Stage::coreFailed, std::nullopt, QStringLiteral("加速启动失败"),
         QStringLiteral("加速服务未能启动，请重试或选择其他线路"), QStringLiteral("我知道了"), QString(),
         Press::confirm, 0, false},
        {"the core ended while connected", Stage::coreStopped, std::nullopt, QStringLiteral("加速已停止"),
         QStringLiteral("加速服务意外退出，已恢复原有网络设置"), QStringLiteral("我知道了"), QString(), Press::confirm,
         0, false},
        {"the node stopped answering", Stage::nodeUnreachable, std::nullopt, QStringLiteral("加速已停止"),
         QStringLiteral("线路节点无响应，请重试或选择其他线路"), QStringLiteral("我知道了"), QString(), Press::confirm,
         0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a clean root and zeroed counters, so a card or count left by an
        // earlier row cannot satisfy this one.
        RootReset::clean();
        button.connects = 0;
        exits.clear();
        fail(c.stage, c.source);
        DialogCardController *card = cardTitled(c.title);
        ASSERT_NE(card, nullptr) << openCardTitles().join(',').toStdString();
        // Exactly one card must be open, which rules out a second dialog shown for the same
        // failure.
        EXPECT_EQ(openCards().size(), 1u);
        EXPECT_EQ(card->content(), c.content);
        EXPECT_EQ(card->confirmText(), c.confirm);
        EXPECT_EQ(card->cancelText(), c.cancel);
        if (c.press == Press::confirm)
            card->confirm();
        else
            card->cancel();
        pump();
        // The clock is advanced by kExitDelay so a delayed exit fires. Rows that do not end the
        // client must still record no exit after it.
        clock.advance(AppTerminator::kExitDelay);
        pump();
        EXPECT_TRUE(openCards().empty());
        EXPECT_EQ(button.connects, c.retries);
        // As a vector: Qt's list comparison hands memcmp a null pointer for two
        // empty lists, which the undefined-behaviour checks stop at.
        EXPECT_EQ(std::vector<int>(exits.begin(), exits.end()), c.ends ? std::vector<int>{0} : std::vector<int>{});
    }
}

// The start's time-out asked to retry once the boost is up after all: nothing.
TEST_F(BoostPresenterTest, ARetryWhileConnectedIsIgnored)
{
    // This failure can be retried, and the session is marked connected only after the card is up,
    // so the state at the moment of the press decides.
    fail(ConnectFailure::Stage::startTimeout, std::nullopt, true);
    ASSERT_NE(cardTitled(QStringLiteral("服务启动超时")), nullptr);
    boost.session.setBoostState(BoostState::connected);
    cardTitled(QStringLiteral("服务启动超时"))->confirm();
    pump();
    EXPECT_EQ(button.connects, 0);
    EXPECT_TRUE(log.has(QStringLiteral("[VpnConnectHandle] 检测到当前处于连接状态，忽略重试")));
}

// Without the home screen the retry is the session's own connect.
TEST_F(BoostPresenterTest, WithoutAPowerButtonTheRetryConnects)
{
    // With the power button removed, the retry goes through the session itself.
    auto noButton = registerNone<PowerButton>();
    fail(ConnectFailure::Stage::creation, CreateConnectFailureSource::userNetwork, true);
    ASSERT_NE(cardTitled(QStringLiteral("网络错误")), nullptr);
    lineList.setLines(Json::array({Json{{"id", 3}, {"name", "线路3"}, {"sortId", 3}}}));
    cardTitled(QStringLiteral("网络错误"))->confirm();
    ASSERT_TRUE(waitUntil([&] { return boost.engine.count(QStringLiteral("connectVpn")) == 1; }));
    EXPECT_EQ(boost.engine.routes.back().id, 3);
}

TEST_F(BoostPresenterTest, NoTimeLeftOpensTheStore)
{
    // noTimeLeft goes straight to the store without a card.
    StorePages storePages;
    fail(ConnectFailure::Stage::noTimeLeft);
    EXPECT_EQ(storePages.opened(), 1);
    EXPECT_TRUE(openCards().empty());
}

// 4701 three times: the prompt, then none (its one try is used), then the
// prompt again; its only button fetches the lines again.
TEST_F(BoostPresenterTest, AWithdrawnLinesPromptCountsItsFlagAndFetchesTheLines)
{
    lineList.setLines(Json::array({Json{{"id", 3}, {"name", "线路3"}, {"sortId", 3}}}));
    const bool expectPrompt[] = {true, false, true};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        Pending<void> shown(presenter.present(ConnectFailure{ConnectFailure::Stage::lineWithdrawn, 4701,
                                                             QStringLiteral("线路维护"), false, std::nullopt}));
        pump();
        if (expectPrompt[i]) {
            DialogCardController *card = cardTitled(QStringLiteral("该线路已下线"));
            ASSERT_NE(card, nullptr) << openCardTitles().join(',').toStdString();
            EXPECT_EQ(card->content(), QStringLiteral("请选择其他线路后重试"));
            EXPECT_FALSE(card->hasCancel());
            EXPECT_EQ(card->confirmText(), QStringLiteral("我知道了"));
            card->confirm();
        }
        ASSERT_TRUE(waitUntil([&] { return shown.done(); }));
        EXPECT_TRUE(openCards().empty());
    }
    // Two fetches: one for each confirmed prompt, none for the silent second presentation.
    EXPECT_EQ(lineList.requests(), 2);
    EXPECT_EQ(boost.session.lines().count(), 1);

    // A fetch that gives no lines offers to end the client.
    CommonDialogErrorRetry::resetRetryCount(BoostPresenter::kLineRetryFlag);
    // With an empty list, the fetch behind the confirm finds no lines, and the no-lines card
    // follows. Its confirm ends the presentation without a recorded exit being checked here.
    lineList.setLines(Json::array());
    Pending<void> again(
        presenter.present(ConnectFailure{ConnectFailure::Stage::lineWithdrawn, 4701, QString(), false, std::nullopt}));
    pump();
    ASSERT_NE(cardTitled(QStringLiteral("该线路已下线")), nullptr);
    cardTitled(QStringLiteral("该线路已下线"))->confirm();
    ASSERT_TRUE(waitUntil([&] { return cardTitled(QStringLiteral("线路获取失败")) != nullptr; }));
    cardTitled(QStringLiteral("线路获取失败"))->confirm();
    ASSERT_TRUE(waitUntil([&] { return again.done(); }));
}

TEST_F(BoostPresenterTest, TheFreeTrialsEndOffersTheStore)
{
    // Closing the no-free-time dialog with true switches to tab 1, tagged no_time_popup. Closing
    // it with false switches nothing. Both lists are cleared each round.
    for (bool toStore : {false, true}) {
        SCOPED_TRACE(toStore);
        bodies.opened.clear();
        tabs.switches.clear();
        emit boost.session.freeTrialEnded();
        pump();
        EXPECT_EQ(bodies.kinds(), std::vector<FeatureDialog>{FeatureDialog::noFreeTime});
        newestFeature()->close(toStore);
        pump();
        EXPECT_EQ(tabs.switches, toStore ? QStringList{QStringLiteral("1:no_time_popup")} : QStringList{});
    }
}

TEST_F(BoostPresenterTest, AnUnreadableLineListShowsItsPrompt)
{
    for (bool confirm : {true, false}) {
        SCOPED_TRACE(confirm);
        // An answer the catalogue cannot read as a line list gives no usable route and raises the
        // prompt.
        lineList.setLines(Json{{"lit", Json::array()}});
        EXPECT_TRUE(runSync(boost.catalogue.getCanUseRoute()).isEmpty());
        pump();
        DialogCardController *card = cardTitled(QStringLiteral("暂无可用线路"));
        ASSERT_NE(card, nullptr) << openCardTitles().join(',').toStdString();
        EXPECT_EQ(card->content(),
                  QStringLiteral("请检查网络状况，若网络良好请点击“我的-设置-强制终止应用-确认”后重启应用重试"));
        EXPECT_EQ(card->confirmText(), QStringLiteral("我知道了"));
        EXPECT_FALSE(card->hasCancel());
        if (confirm)
            card->confirm();
        else
            OverlayService::instance().closeNewest();
        pump();
        EXPECT_TRUE(openCards().empty());
    }
    // Each round's getCanUseRoute makes one request, so two rounds make two.
    EXPECT_EQ(lineList.requests(), 2) << "an unreadable answer is not asked again";
}

} // namespace
