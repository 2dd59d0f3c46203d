/*
 * Tests the chrome widgets: a back-guard controller that decides whether a page may close on the
 * arrow or on a back request, a retry controller that freezes its shown state during a retry,
 * loading-state tables and texts, Lottie recoloring, text spans, font picking, and a QML loading
 * view under real mouse and wheel input. The test drives frames and time itself. ManualFrames
 * replaces BackGuardController's next-frame hook and a ManualClock replaces the clock, so each
 * effect is checked before and after a frame or an advance. Guards and retries are AsyncActions
 * made from coroutines, and the test decides when those end through a Completion or the clock.
 */
#include "routes/routes_support.h"
#include "support/async_support.h"
#include "utils/ui_adapter.h"
#include "vrel_async/clock.h"
#include "vrel_async/completion.h"
#include "widgets/chrome/app_font.h"
#include "widgets/chrome/async_action.h"
#include "widgets/chrome/back_guard_controller.h"
#include "widgets/chrome/loading_state.h"
#include "widgets/chrome/lottie_recolor.h"
#include "widgets/chrome/quick_view.h"
#include "widgets/chrome/retry_state_controller.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <stdexcept>

using namespace std::chrono_literals;
using vrel::async::Completion;
using vrel::async::ManualClock;
using vrel::async::ScopedClock;

// Registers the Vrel QML types; it is called before any QML that imports Vrel is created.
void qml_register_types_Vrel();

namespace {

// Frames that come only when the test says so.
struct ManualFrames {
    // Callbacks the controller asked to run on the next frame; they run only when frame() is
    // called.
    std::vector<std::function<void()>> pending;
    // The hook that was installed before; the destructor puts it back, so one bench's hook does
    // not stay in place for later cases.
    BackGuardController::NextFrame previous;

    ManualFrames()
    {
        previous = BackGuardController::setNextFrame(
            [this](QQuickItem *, std::function<void()> callback) { pending.push_back(std::move(callback)); });
    }
    ~ManualFrames() { BackGuardController::setNextFrame(std::move(previous)); }
    void frame()
    {
        // Moves the queue out before running it, so callbacks queued while these run wait for the
        // next frame instead of changing the vector being iterated.
        auto callbacks = std::move(pending);
        pending.clear();
        for (auto &callback : callbacks)
            callback();
    }
};

// With none, give() resolves nothing and the guard is left waiting.
enum class Answer { none, yes, no, throws };

// A page "/page" above "/main" with a back guard whose answer the test gives.
struct GuardBench {
    DependencyRegistry registry;
    Navigator navigator{registry};
    BackGuardController controller;
    ManualFrames frames;
    int guardRuns = 0;
    int backActions = 0;
    // A new Completion is made on each guard run, and give() resolves the latest one.
    std::shared_ptr<Completion<bool>> answer;
    std::unique_ptr<AsyncAction> guard;

    // Stacks /page above /main and attaches the controller to the /page entry, which is current
    // after the second jump.
    GuardBench(bool withGuard, bool backLock, bool backAction)
    {
        navigator.addRoute(plainRoute("/main"));
        navigator.addRoute(plainRoute("/page"));
        navigator.jump2Page("/main");
        navigator.jump2Page("/page");
        controller.attachToEntry(*navigator.currentEntryId(), &navigator);
        if (withGuard) {
            // Each run counts itself and waits on a fresh Completion. The local copy keeps that
            // Completion alive in the coroutine frame even if a later run replaces `answer`.
            std::function<QCoro::Task<bool>()> run = [this]() -> QCoro::Task<bool> {
                ++guardRuns;
                answer = Completion<bool>::create();
                auto waiting = answer;
                co_return co_await waiting->wait();
            };
            guard.reset(AsyncAction::fromBool(run));
            controller.setBackGuard(guard.get());
        }
        controller.setBackLock(backLock);
        controller.setHasBackAction(backAction);
        QObject::connect(&controller, &BackGuardController::backActionRequested, &controller,
                         [this] { ++backActions; });
    }

    void give(Answer a)
    {
        // Does nothing when no guard has run or the answer is already given, so cases without a
        // guard, or with a repeated answer, are harmless.
        if (!answer || answer->isDone())
            return;
        if (a == Answer::yes)
            answer->complete(true);
        else if (a == Answer::no)
            answer->complete(false);
        else if (a == Answer::throws)
            answer->fail(std::make_exception_ptr(std::runtime_error("guard failed")));
    }
    bool pageShown() const { return navigator.currentRoute() == "/page"; }
};

TEST(CommonAppBar, BackHandling)
{
    enum class Input { arrow, arrowTwice, backRequest };
    struct Case {
        const char *name;
        bool guard, lock, action;
        Input input;
        Answer answer;
        int guardRuns;
        bool closedBeforeFrame;
        bool closedAfterFrame;
        int backActions;
    };
    // Before and after refer to the frame. A plain arrow closes at once, for example, while "guard
    // yes" still shows the page until frames.frame() runs and then closes it.
    const Case cases[] = {
        {"plain arrow closes", false, false, false, Input::arrow, Answer::none, 0, true, true, 0},
        {"plain back request pops", false, false, false, Input::backRequest, Answer::none, 0, true, true, 0},
        {"back action instead of closing", false, false, true, Input::arrow, Answer::none, 0, false, false, 1},
        {"back action, back request still pops", false, false, true, Input::backRequest, Answer::none, 0, true, true,
         0},
        {"guard yes closes after a frame", true, false, false, Input::arrow, Answer::yes, 1, false, true, 0},
        {"guard no keeps the page", true, false, false, Input::arrow, Answer::no, 1, false, false, 0},
        {"guard throws keeps the page", true, false, false, Input::arrow, Answer::throws, 1, false, false, 0},
        {"double tap runs the guard once", true, false, false, Input::arrowTwice, Answer::yes, 1, false, true, 0},
        {"guard before back action", true, false, true, Input::arrow, Answer::no, 1, false, false, 0},
        {"back request runs the guard", true, false, false, Input::backRequest, Answer::yes, 1, false, true, 0},
        {"guard and lock: back request ignored", true, true, false, Input::backRequest, Answer::yes, 0, false, false,
         0},
        {"guard and lock: arrow runs the guard", true, true, false, Input::arrow, Answer::yes, 1, false, true, 0},
        {"lock alone: back request ignored", false, true, false, Input::backRequest, Answer::none, 0, false, false, 0},
        {"lock alone: arrow closes", false, true, false, Input::arrow, Answer::none, 0, true, true, 0},
    };
    for (const Case &c : cases) {
        GuardBench bench(c.guard, c.lock, c.action);
        switch (c.input) {
        // The first tap starts the guard. The fallthrough taps again while it is still running,
        // and the case still expects one guard run.
        case Input::arrowTwice:
            bench.controller.arrowTapped();
            EXPECT_TRUE(bench.controller.guardRunning()) << c.name;
            [[fallthrough]];
        case Input::arrow:
            bench.controller.arrowTapped();
            break;
        case Input::backRequest:
            bench.navigator.handleBackRequest();
            break;
        }
        // The answer is given synchronously, and guardRunning is expected to be false right
        // afterwards, without running the event loop.
        bench.give(c.answer);
        EXPECT_FALSE(bench.controller.guardRunning()) << c.name;
        EXPECT_EQ(bench.guardRuns, c.guardRuns) << c.name;
        EXPECT_EQ(!bench.pageShown(), c.closedBeforeFrame) << c.name;
        bench.frames.frame();
        EXPECT_EQ(!bench.pageShown(), c.closedAfterFrame) << c.name;
        EXPECT_EQ(bench.backActions, c.backActions) << c.name;
        // /main stays at the bottom of the stack in every case.
        EXPECT_EQ(bench.navigator.routeNames().first(), "/main") << c.name;
    }
}

TEST(CommonAppBar, ApprovedLeaveStaysApproved)
{
    GuardBench bench(true, false, false);
    bench.controller.arrowTapped();
    bench.give(Answer::yes);
    EXPECT_TRUE(bench.controller.leaveApproved());
    EXPECT_TRUE(bench.controller.allowsPop());
    bench.navigator.jump2Page("/main"); // another page on top before the frame comes
    bench.frames.frame();
    // The frame that follows an approval does not remove /page while another page is above it.
    EXPECT_EQ(bench.navigator.routeNames(), QStringList({"/main", "/page", "/main"}));
    bench.navigator.navBack();
    // By now navBack has removed the upper /main, so this request takes /page off the stack.
    bench.navigator.handleBackRequest(); // approved: popped directly, no second guard run
    EXPECT_EQ(bench.guardRuns, 1);
    EXPECT_EQ(bench.navigator.routeNames(), QStringList({"/main"}));
}

TEST(CommonAppBar, ThrowingGuardPassesItsErrorOn)
{
    GuardBench bench(true, false, false);
    // Pending holds the task from runGuard, so the test can check done() and failed() without an
    // event loop.
    Pending outcome(bench.controller.runGuard());
    EXPECT_TRUE(bench.controller.guardRunning());
    bench.give(Answer::throws);
    ASSERT_TRUE(outcome.done());
    EXPECT_TRUE(outcome.failed());
    EXPECT_FALSE(bench.controller.guardRunning());
    EXPECT_FALSE(bench.controller.leaveApproved());
}

// A retry callback that ends after `takes` on the clock, or throws.
struct RetryBench {
    // Declared before `use`, so the ScopedClock is built after the clock and destroyed before it.
    ManualClock clock;
    ScopedClock use{clock};
    RetryStateController view;
    std::unique_ptr<AsyncAction> action;
    int calls = 0;

    RetryBench(std::chrono::milliseconds takes, bool throws)
    {
        // Captures `takes` and `throws` by value, so every call sleeps for the same time on the
        // manual clock.
        std::function<QCoro::Task<>()> run = [this, takes, throws]() -> QCoro::Task<> {
            ++calls;
            co_await vrel::async::Clock::instance().sleep(takes);
            if (throws)
                throw std::runtime_error("offline");
        };
        action.reset(AsyncAction::fromVoid(run));
        view.setRetry(action.get());
        // Starts in failed, so there is a state that the retry can hold frozen.
        view.setState(LoadingState::failed);
    }
};

TEST(CommonLoadingView, RetryKeepsItsStateForAtLeast300ms)
{
    struct Case {
        std::chrono::milliseconds takes;
        bool throws;
        std::chrono::milliseconds retrying;
    };
    // The expected retrying time is the longer of 300 ms and the callback's duration: 50 ms gives
    // 300 ms and 450 ms gives 450 ms. A throwing callback still holds for 300 ms.
    const Case cases[] = {{50ms, false, 300ms}, {0ms, false, 300ms}, {450ms, false, 450ms}, {50ms, true, 300ms}};
    for (const Case &c : cases) {
        RetryBench bench(c.takes, c.throws);
        Pending run(bench.view.runRetry());
        EXPECT_TRUE(bench.view.retrying());
        EXPECT_FALSE(bench.view.retryEnabled());
        bench.view.retryTapped(); // ignored while one runs
        // The state changes while the retry runs. The shown state stays failed until the retry
        // ends, and only then shows success.
        bench.view.setState(LoadingState::success);
        EXPECT_EQ(bench.view.shownState(), LoadingState::failed); // frozen
        // Stops 1 ms short of the expected end, then steps the last millisecond to show exactly
        // where retrying ends.
        bench.clock.advance(c.retrying - 1ms);
        EXPECT_TRUE(bench.view.retrying()) << c.takes.count();
        bench.clock.advance(1ms);
        EXPECT_FALSE(bench.view.retrying()) << c.takes.count();
        EXPECT_EQ(bench.view.shownState(), LoadingState::success);
        EXPECT_EQ(bench.calls, 1);
        ASSERT_TRUE(run.done());
        // A throw makes the run fail without keeping retry disabled.
        EXPECT_EQ(run.failed(), c.throws);
        EXPECT_TRUE(bench.view.retryEnabled());
    }
}

TEST(CommonLoadingView, RetryNeedsACallback)
{
    RetryStateController view;
    // With no retry callback set, a tap neither starts a retry nor changes the shown state.
    view.setState(LoadingState::noNetWork);
    EXPECT_FALSE(view.retryEnabled());
    view.retryTapped();
    EXPECT_FALSE(view.retrying());
    EXPECT_EQ(view.shownState(), LoadingState::noNetWork);
}

TEST(CommonLoadingView, RetryOutlivedByTheView)
{
    ManualClock clock;
    ScopedClock use(clock);
    auto view = std::make_unique<RetryStateController>();
    std::function<QCoro::Task<>()> run = []() -> QCoro::Task<> { co_return; };
    std::unique_ptr<AsyncAction> action(AsyncAction::fromVoid(run));
    view->setRetry(action.get());
    Pending outcome(view->runRetry());
    // The view is destroyed while the retry is still holding for its 300 ms. Advancing the clock
    // afterwards must still complete the outcome without a failure.
    view.reset();
    clock.advance(300ms);
    EXPECT_TRUE(outcome.done());
    EXPECT_FALSE(outcome.failed());
}

TEST(CommonLoadingView, Texts)
{
    struct Case {
        QString name;
        QString noData;
        QString failed;
    };
    // The name goes into the no-data and failed texts; an empty name gives a different wording.
    // The no-network text does not depend on the name.
    const Case cases[] = {{"订单", "暂无订单", "订单加载失败，请重试"},
                          {"", "暂无内容", "加载失败，请重试"},
                          {"订阅信息", "暂无订阅信息", "订阅信息加载失败，请重试"}};
    for (const Case &c : cases) {
        RetryStateController view;
        view.setName(c.name);
        EXPECT_EQ(view.noDataText(), c.noData);
        EXPECT_EQ(view.failedText(), c.failed);
        EXPECT_EQ(view.noNetWorkText(), "网络不可用，请检查您的网络设置");
    }
}

TEST(LoadingStateTable, PictureMessageAndText)
{
    struct Case {
        LoadingState state;
        const char *text;
        QString picture;
        QString message;
    };
    const Case cases[] = {
        {LoadingState::none, "LoadingState.none", "", ""},
        {LoadingState::loading, "LoadingState.loading", "loading", "正在加载中，请稍候"},
        {LoadingState::failed, "LoadingState.failed", "icon_error_retry", "加载失败，请重试"},
        {LoadingState::success, "LoadingState.success", "", "操作成功"},
        {LoadingState::noData, "LoadingState.noData", "icon_error_center", "暂无内容"},
        {LoadingState::noNetWork, "LoadingState.noNetWork", "icon_error_wifi", "网络不可用，请检查您的网络设置"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(toString(c.state), c.text);
        EXPECT_EQ(pictureName(c.state), c.picture) << c.text;
        EXPECT_EQ(message(c.state), c.message) << c.text;
    }
    // The value 5 fixes the declaration order, because states are passed to QML as ints, as in the
    // loadingState property set below.
    EXPECT_EQ(static_cast<int>(LoadingState::noNetWork), 5); // declaration order
}

TEST(LottieRecolor, PatchesOnlyTheNamedFill)
{
    // Two layers share a group name. Only the fill in the second layer's group matches the loading
    // path, and its colour starts as animated keyframes.
    const QByteArray doc = R"({"layers":[
        {"nm":"形状图层 1","shapes":[{"ty":"gr","nm":"椭圆 1","it":[{"ty":"fl","nm":"填充 1","c":{"a":0,"k":[1,1,1,1]}}]}]},
        {"nm":"形状图层 3","shapes":[{"ty":"gr","nm":"椭圆 1","it":[
            {"ty":"el","nm":"椭圆路径 1"},
            {"ty":"fl","nm":"填充 1","c":{"a":1,"k":[{"t":0,"s":[0,1,0,1]}]}}]}]}]})";
    const auto patched = LottieRecolor::recolor(doc, LottieRecolor::loadingFillPath(), QColor(255, 0, 0));
    ASSERT_TRUE(patched.has_value());
    const auto json = nlohmann::ordered_json::parse(patched->toStdString());
    // The animated colour becomes a static one.
    EXPECT_EQ(json["layers"][1]["shapes"][0]["it"][1]["c"]["a"], 0);
    // QColor(255, 0, 0) is written as RGBA floats in the range 0 to 1, giving 1, 0, 0, 1.
    EXPECT_EQ(json["layers"][1]["shapes"][0]["it"][1]["c"]["k"], nlohmann::ordered_json::array({1.0, 0.0, 0.0, 1.0}));
    // The fill in the first layer keeps its integer colour, so only the named path is patched.
    EXPECT_EQ(json["layers"][0]["shapes"][0]["it"][0]["c"]["k"], nlohmann::ordered_json::array({1, 1, 1, 1}));

    const QStringList missingGroup{"形状图层 3", "椭圆 9", "填充 1"};
    const QStringList notAFill{"形状图层 3", "椭圆 1", "椭圆路径 1"};
    // No value comes back for a missing group, for a named item that is not a fill, for unparsable
    // JSON, or for an invalid colour.
    EXPECT_FALSE(LottieRecolor::recolor(doc, missingGroup, Qt::red).has_value());
    EXPECT_FALSE(LottieRecolor::recolor(doc, notAFill, Qt::red).has_value());
    EXPECT_FALSE(LottieRecolor::recolor("{not json", LottieRecolor::loadingFillPath(), Qt::red).has_value());
    EXPECT_FALSE(LottieRecolor::recolor(doc, LottieRecolor::loadingFillPath(), QColor()).has_value());

    // The shipped animation has that fill.
    QFile shipped(":/assets/json/loading.json");
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    EXPECT_TRUE(LottieRecolor::recolor(shipped.readAll(), LottieRecolor::loadingFillPath(), Qt::red).has_value());
    LottieRecolor source;
    // An invalid colour gives back the unchanged source. A valid colour gives a base64 JSON data
    // URL, and the same one for the same colour twice.
    EXPECT_EQ(source.loading(QColor()), LottieRecolor::loadingSource());
    EXPECT_TRUE(source.loading(QColor("#FFDB67")).toString().startsWith("data:application/json;base64,"));
    EXPECT_EQ(source.loading(QColor("#FFDB67")), source.loading(QColor("#FFDB67")));
}

// The shipped animations move in Qt's player: a keyframe that names its end
// value, and a last keyframe that only ends the property, as the player reads
// them (a last keyframe with a value of its own leaves the property at its
// first frame).
TEST(LottieAssets, TheShippedAnimationsMoveFromFrameToFrame)
{
    QQmlEngine engine;
    for (const char *name : {"loading", "speed_middle"}) {
        SCOPED_TRACE(name);
        QQuickWindow window;
        window.resize(80, 80);
        QQmlComponent component(&engine);
        // With autoPlay off, the frame changes only through gotoAndStop, so the grabs compare
        // chosen frames.
        component.setData(QByteArray("import QtQuick\nimport Qt.labs.lottieqt\n"
                                     "LottieAnimation { autoPlay: false; source: \"qrc:/assets/json/") +
                              name + ".json\" }",
                          QUrl());
        std::unique_ptr<QQuickItem> animation(qobject_cast<QQuickItem *>(component.create()));
        ASSERT_TRUE(animation) << component.errorString().toStdString();
        animation->setParentItem(window.contentItem());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Waits for status 2, which the failure message names Ready, before stepping through
        // frames.
        ASSERT_TRUE(waitUntil([&] { return animation->property("status").toInt() == 2; })) << "Ready";

        // The frame halfway between the start and end frames, using integer division.
        const int middle = (animation->property("startFrame").toInt() + animation->property("endFrame").toInt()) / 2;
        QImage first;
        // Grabbing is retried until it gives a non-null image, since an early grab can come back
        // empty.
        ASSERT_TRUE(waitUntil([&] {
            QMetaObject::invokeMethod(animation.get(), "gotoAndStop", Q_ARG(int, 0));
            first = window.grabWindow();
            return !first.isNull();
        }));
        // Passes once the middle frame renders differently from frame 0.
        EXPECT_TRUE(waitUntil([&] {
            QMetaObject::invokeMethod(animation.get(), "gotoAndStop", Q_ARG(int, middle));
            return window.grabWindow() != first;
        })) << "frame "
            << middle << " looks like frame 0";
    }
}

TEST(QuickViewText, SpansAndFont)
{
    // Escapes < as &lt;, writes the colour as lower-case hex, and uses an anchor with href instead
    // of a span when a link is given.
    EXPECT_EQ(QuickView::textSpan("a<b", QColor("#30D876")),
              "<span style=\"font-size:12px; color:#30d876; text-decoration:none\">a&lt;b</span>");
    EXPECT_EQ(QuickView::textSpan("隐私政策", QColor("#30D876"), "privacy"),
              "<a href=\"privacy\" style=\"font-size:12px; color:#30d876; text-decoration:none\">隐私政策</a>");
    // Returns the first preferred family that is installed, matched without regard to case, in its
    // preferred spelling. With nothing installed, it returns the last preferred family.
    EXPECT_EQ(AppFont::pick({"PingFang SC", "Noto Sans CJK SC"}, {"DejaVu Sans", "noto sans cjk sc"}),
              "Noto Sans CJK SC");
    EXPECT_EQ(AppFont::pick({"PingFang SC", "Noto Sans CJK SC"}, {"PingFang SC"}), "PingFang SC");
    EXPECT_EQ(AppFont::pick({"PingFang SC", "Noto Sans CJK SC"}, {}), "Noto Sans CJK SC");
}

// The loading view drawn over a page whose tap area and scrolling count what
// reaches them: each layer (loading, empty, failed, no network) takes every
// press and wheel turn that lands on it; only the shown page reacts. On the
// failed layer only its button retries; on the no-network layer a tap
// anywhere does.
TEST(CommonLoadingView, EachLayerTakesThePressesAndTheWheel)
{
    ManualClock clock;
    ScopedClock useClock(clock);
    qml_register_types_Vrel();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    // Above the view, the page is a tall Flickable. Left-button taps count in `taps` and
    // right-button presses count in `pressesBelow`, so each shows whether input got through the
    // view's layers.
    component.setData(R"(
import QtQuick
import Vrel
CommonLoadingView {
    id: view
    property int taps: 0
    property int pressesBelow: 0
    width: 300
    height: 600
    Flickable {
        objectName: "page"
        anchors.fill: parent
        contentHeight: 3000
        VrelGestureDetector {
            width: 300
            height: 3000
            onTapped: view.taps++
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.RightButton
                onPressed: view.pressesBelow++
            }
        }
    }
}
)",
                      QUrl());
    std::unique_ptr<QQuickItem> view(qobject_cast<QQuickItem *>(component.create()));
    ASSERT_TRUE(view) << component.errorString().toStdString();
    QQuickWindow window;
    window.resize(300, 600);
    // Attached to this window for the test and detached again after the view is destroyed.
    UIAdapter::instance().attach(&window);
    view->setParentItem(window.contentItem());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    int retries = 0;
    std::function<QCoro::Task<>()> run = [&retries]() -> QCoro::Task<> {
        ++retries;
        co_return;
    };
    std::unique_ptr<AsyncAction> retry(AsyncAction::fromVoid(run));
    // The AsyncAction is passed as a pointer in a QVariant. The view does not own it, and `retry`
    // outlives the view.
    view->setProperty("retry", QVariant::fromValue(retry.get()));
    QQuickItem *page = view->findChild<QQuickItem *>(QStringLiteral("page"));
    ASSERT_NE(page, nullptr);

    struct Case {
        LoadingState state;
        bool covered;
        // Retries from a tap on the layer away from its button.
        int layerRetries;
    };
    // Only the no-network layer retries on a tap away from its button. The none and success states
    // show the page uncovered.
    const Case cases[] = {
        {LoadingState::none, false, 0},  {LoadingState::success, false, 0}, {LoadingState::loading, true, 0},
        {LoadingState::failed, true, 0}, {LoadingState::noData, true, 0},   {LoadingState::noNetWork, true, 1},
    };
    // A point on every layer that is away from the failed layer's retry button.
    const QPoint away(150, 60);
    for (const Case &c : cases) {
        SCOPED_TRACE(toString(c.state).toStdString());
        view->setProperty("loadingState", static_cast<int>(c.state));
        // Resets the scroll position and all counters so each state starts from zero.
        page->setProperty("contentY", 0);
        view->setProperty("taps", 0);
        view->setProperty("pressesBelow", 0);
        retries = 0;
        pump();

        QTest::mouseClick(&window, Qt::LeftButton, {}, away);
        QTest::mouseClick(&window, Qt::RightButton, {}, away);
        // An angle delta of -120 turns the wheel one step downwards, which scrolls an uncovered
        // page so that contentY rises above 0.
        QWheelEvent wheel(away, window.mapToGlobal(away), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // The case index gives 1000, 2000 and so on, so each turn carries a later time than the
        // one before.
        wheel.setTimestamp(ulong(1000 * (&c - cases + 1))); // a list works out a turn's speed from its time
        QGuiApplication::sendEvent(&window, &wheel);
        // A turn that reaches the page moves it within its first frames.
        spin(100);
        pump();
        EXPECT_EQ(view->property("taps").toInt(), c.covered ? 0 : 1);
        EXPECT_EQ(view->property("pressesBelow").toInt(), c.covered ? 0 : 1);
        EXPECT_EQ(page->property("contentY").toReal() > 0, !c.covered);
        // Waits for the page to stop moving so one case's scroll does not spill into the next; the
        // result is not asserted.
        waitUntil([&] { return !page->property("moving").toBool() && !page->property("flicking").toBool(); });
        ASSERT_TRUE(waitUntil([&] { return retries == c.layerRetries; })) << retries;
        // A retry holds its layer for 300 ms; taps on one area come 300 ms apart.
        clock.advance(1s);
        pump();
    }

    // The failed layer's button retries, once.
    view->setProperty("loadingState", static_cast<int>(LoadingState::failed));
    pump();
    // The button exists only while the failed layer is shown, so it is looked up after the state
    // change and a pump.
    QQuickItem *button = view->findChild<QQuickItem *>(QStringLiteral("loadingRetry"));
    ASSERT_NE(button, nullptr);
    retries = 0;
    // Clicks the button's centre, mapped into window coordinates.
    QTest::mouseClick(&window, Qt::LeftButton, {},
                      button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    ASSERT_TRUE(waitUntil([&] { return retries == 1; }));
    pump();
    // Still 1 after another pump, so one click gives exactly one retry.
    EXPECT_EQ(retries, 1);
    // The click did not reach the page below.
    EXPECT_EQ(view->property("taps").toInt(), 0);
    // The view is destroyed before the adapter is detached from the window.
    view.reset();
    UIAdapter::instance().attach(nullptr);
}

} // namespace
