// The developer tools against stand-ins: the debug page's stored switches and
// toasts, the base URL dialog and its validation, clearing the store, the node
// timing against a fake program probe and its summary, the masked core
// configuration; the log file sharing against a fake share service; the
// configuration editor's forms, merge and result; the proxy test page's
// status events and test server; and the three routes of the client.

#include "common/share/share_service.h"
#include "common/toast_utils.h"
#include "core/dependency_registry.h"
#include "features_shared/logs/log_file_manager.h"
#include "pages/developer_tools/developer_tools_sources.h"
#include "pages/developer_tools/test_page_controller.h"
#include "pages/developer_tools/test_win_proxy_page_controller.h"
#include "pages/developer_tools/xray_test_page_controller.h"
#include "pages_support.h"
#include "routes/navigator.h"
#include "routes/route_names.h"
#include "support/async_support.h"
#include "support/seam_fakes.h"
#include "utils/log.h"
#include "utils/sp_utils.h"
#include "utils/utils_support.h"
#include "vpn/log_path_manager.h"
#include "vrel_async/completion.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <stdexcept>

using Json = nlohmann::ordered_json;
using Samples = DeveloperToolsSources::Samples;
using vrel::async::Completion;

namespace {

// Exercises the developer pages' controllers and helpers through a fixture that swaps in an
// in-memory store, registers a fixed API origin, a shared sources object and a fake share service,
// prepares an empty log directory, and records every toast that shows. The fake probe parks each
// node probe on a Completion that the test resolves by hand, so batching, answer order and late
// answers can be checked step by step. Most actions are followed by settle or pump before their
// effects are checked. kApi is the origin the fixture reports, so the page's API row and the base
// URL dialog's starting text are both compared with it.
const QString kApi = QStringLiteral("https://api.vrel.test");

// Builds a probe answer from per-packet times, numbering packets from 1 in the given order. A
// std::nullopt time is a lost packet, which the summaries count as a failure, so samples({10,
// std::nullopt, 13}) is two successes out of three packets. An empty list gives an empty answer,
// which reads as 0/0; a whole std::nullopt answer reads as unavailable instead.
Samples samples(std::initializer_list<std::optional<int>> times)
{
    std::vector<NodeProbeSample> list;
    int seq = 0;
    for (const std::optional<int> &ms : times)
        list.push_back(NodeProbeSample{++seq, ms});
    return list;
}

// The program's probe: each call waits for the test's answer (or throws).
class FakeProbe {
public:
    // One started probe: the node it was asked for and the Completion the test resolves to release
    // that call.
    struct Call {
        QString node;
        std::shared_ptr<Completion<Samples>> answer;
    };

    // Records the call before suspending, so calls and nodesCalled show every started probe while
    // all of them are still waiting. The failure check comes after the wait: the test still has to
    // complete a failing node, which then throws instead of returning its samples, and the page
    // reports that node as unavailable.
    QCoro::Task<Samples> run(QString node)
    {
        auto answer = Completion<Samples>::create();
        calls.push_back({node, answer});
        Samples result = co_await answer->wait();
        if (failing.contains(node))
            throw std::runtime_error("probe refused");
        co_return result;
    }

    // Node names in the order their probes started, duplicates kept; the batch tests compare this
    // with the node list.
    QStringList nodesCalled() const
    {
        QStringList nodes;
        for (const Call &call : calls)
            nodes << call.node;
        return nodes;
    }

    std::vector<Call> calls;
    // Nodes whose probe throws once it is answered, matched by exact name.
    QStringList failing;
};

// Records what it is handed; fails when told.
class FakeShare final : public ShareService {
public:
    // One shareFiles call as it was received.
    struct Shared {
        QStringList paths;
        QString subject;
    };

    // Always succeeds and records the text and subject joined by '|'.
    QCoro::Task<bool> shareText(QString text, QString subject) override
    {
        texts << text + QLatin1Char('|') + subject;
        co_return true;
    }
    // When fail is set, throws before recording anything, so shared stays empty and the exception
    // text reaches the page's failure message.
    QCoro::Task<bool> shareFiles(QStringList paths, QString subject) override
    {
        if (fail)
            throw std::runtime_error("no share target");
        shared.push_back({paths, subject});
        co_return true;
    }

    std::vector<Shared> shared;
    QStringList texts;
    bool fail = false;
};

// Members are built in declaration order: the memory store first, the origin before its
// registration as ServiceDomains, and sources before its registration.
class DeveloperToolsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // apiBaseUrl and the base URL dialog's starting text read this origin.
        origin.origin = kApi;
        // Using context as the receiver ties the connection to the fixture's lifetime. Only toasts
        // that are showing when toastChanged fires are kept, so a toast that hides adds nothing.
        // Tests clear toasts before an action and then compare the whole list.
        QObject::connect(&ToastUtils::instance(), &ToastUtils::toastChanged, &context, [this] {
            if (ToastUtils::instance().isShowing())
                toasts << ToastUtils::instance().text();
        });
        // The page's probe and node list both go through the sources object, so the controller
        // sees FakeProbe and the mutable nodes member. A test may replace nodes before it opens a
        // page.
        sources->probeNode = [this](QString node) { return probe.run(std::move(node)); };
        sources->nodeList = [this] { return nodes; };
        // The log directory must be known. An empty path fails setup here, and the directory is
        // emptied and recreated so files from earlier tests are gone.
        logDir = LogPathManager::getLogDir().value_or(QString());
        ASSERT_FALSE(logDir.isEmpty());
        QDir(logDir).removeRecursively();
        QDir().mkpath(logDir);
    }
    void TearDown() override
    {
        QDir(logDir).removeRecursively();
        // The log history is process-wide, so it is emptied for the next test.
        Log::history().clear();
    }

    // A controller as the route makes it: made, then initialised.
    std::unique_ptr<TestPageController> openPage()
    {
        // Parts holds raw pointers to sources and origin, both fixture members that outlive the
        // returned page.
        auto controller = std::make_unique<TestPageController>(TestPageController::Parts{sources.get(), &origin});
        controller->onInit();
        return controller;
    }

    // Creates or replaces a file in the log directory, holding one line by default; the sharing
    // tests only depend on which files exist.
    void writeLog(const char *name, const QByteArray &content = "line\n")
    {
        QFile file(logDir + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // The store SPUtils reads and writes while the fixture lives, so stored switches start unset
    // in each test.
    ScopedStore store{memoryStore()};
    RootReset reset;
    FixedOrigin origin;
    ScopedRegistration<ServiceDomains> domains{&origin};
    FakeProbe probe;
    // Three loopback nodes by default; the batch test replaces them with 52.
    QStringList nodes{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3")};
    // Held by shared pointer because the registry is given it as well. Tests set its hooks, such
    // as liveConfig and watchProxyStatus, and an already open page uses the new hook.
    std::shared_ptr<DeveloperToolsSources> sources = std::make_shared<DeveloperToolsSources>();
    ScopedRegistration<DeveloperToolsSources> tools{sources};
    FakeShare share;
    ScopedRegistration<ShareService> sharing{&share};
    QString logDir;
    // Receiver for the toast connection only.
    QObject context;
    QStringList toasts;
};

} // namespace

// ---- The routes ----

TEST_F(DeveloperToolsTest, TheClientRoutesTheThreeDeveloperPages)
{
    // Checks that the three routes exist, then that opening two of them registers their
    // controllers in the dependency registry.
    Navigator &navigator = Navigator::instance();
    EXPECT_TRUE(navigator.hasRoute(RouteNames::developerTools));
    EXPECT_TRUE(navigator.hasRoute(QStringLiteral("/xrayPage")));
    EXPECT_TRUE(navigator.hasRoute(QStringLiteral("/winPage")));

    jump2Page(RouteNames::developerTools);
    pump();
    EXPECT_NE(DependencyRegistry::instance().find<TestPageController>(), nullptr);
    // The editor route takes the configuration under xrayJson and shows an object indented by two
    // spaces.
    jump2Page(QStringLiteral("/xrayPage"), QVariantMap{{QStringLiteral("xrayJson"), QStringLiteral("{\"a\":1}")}});
    pump();
    XrayTestPageController *editor = DependencyRegistry::instance().find<XrayTestPageController>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->configText(), QStringLiteral("{\n  \"a\": 1\n}"));
}

// ---- The debug page's switches ----

TEST_F(DeveloperToolsTest, TheStoredSwitchesShowAtOnceWithTheBlackListOnByDefault)
{
    {
        // Kept in its own scope so this first page is gone before the store changes. With nothing
        // stored, environment and logging are off, the black list is on, and no timing has run.
        auto page = openPage();
        EXPECT_FALSE(page->environmentFlag());
        EXPECT_FALSE(page->logSwitch());
        EXPECT_TRUE(page->blackListFlag());
        EXPECT_EQ(page->nodeProbeSummary(), QStringLiteral("未执行"));
        EXPECT_EQ(page->apiBaseUrl(), kApi);
    }
    // Stored values are read when a page opens, so only the new page below is expected to show
    // them.
    runSync(SPUtils::setBool(QStringLiteral("current_environment"), true));
    runSync(SPUtils::setBool(QStringLiteral("record_log"), true));
    runSync(SPUtils::setBool(QStringLiteral("is_black_list"), false));
    auto page = openPage();
    EXPECT_TRUE(page->environmentFlag());
    EXPECT_TRUE(page->logSwitch());
    EXPECT_FALSE(page->blackListFlag());
    runSync(SPUtils::setBool(QStringLiteral("record_log"), false));
}

TEST_F(DeveloperToolsTest, EachSwitchStoresItsValueAndSaysSo)
{
    // Each row holds the stored key, the setter and getter as member pointers, the value to set
    // and the one toast expected.
    struct Case {
        const char *key;
        void (TestPageController::*set)(bool);
        bool (TestPageController::*shown)() const;
        bool on;
        const char *toast;
    };
    // Rows alternate values for each key so that every set really changes the stored value. The
    // black list goes off first because it starts on.
    const std::vector<Case> cases = {
        {"current_environment", &TestPageController::setEnvironment, &TestPageController::environmentFlag, true,
         "已切换到生产环境，请杀掉进程重新进入"},
        {"current_environment", &TestPageController::setEnvironment, &TestPageController::environmentFlag, false,
         "已切换到测试环境，请杀掉进程重新进入"},
        {"record_log", &TestPageController::setRecordLog, &TestPageController::logSwitch, true, "已开启日志记录"},
        {"record_log", &TestPageController::setRecordLog, &TestPageController::logSwitch, false, "已关闭日志记录"},
        {"is_black_list", &TestPageController::setBlackList, &TestPageController::blackListFlag, false,
         "已关闭加速黑名单"},
        {"is_black_list", &TestPageController::setBlackList, &TestPageController::blackListFlag, true,
         "已开启加速黑名单"},
    };
    auto page = openPage();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.toast);
        toasts.clear();
        ((*page).*c.set)(c.on);
        settle();
        EXPECT_EQ(((*page).*c.shown)(), c.on);
        // Reading with !c.on as the default means a value that was never written fails the check
        // instead of passing by default.
        EXPECT_EQ(SPUtils::getBool(QString::fromLatin1(c.key), !c.on), c.on);
        EXPECT_EQ(toasts, QStringList{QString::fromUtf8(c.toast)});
    }
    // The log switch is the one the log facade reads.
    page->setRecordLog(true);
    settle();
    EXPECT_TRUE(Log::recordEnabled());
    Log::i(QStringLiteral("[Test] one line"));
    // The count text uses the live history size, so it includes the line just logged as well as
    // any earlier ones.
    EXPECT_EQ(page->logCountText(), QStringLiteral("本地日志条数:") + QString::number(Log::history().size()));
    EXPECT_GE(Log::history().size(), 1);
    page->setRecordLog(false);
    settle();
}

TEST_F(DeveloperToolsTest, ClearingEmptiesTheWholeStore)
{
    runSync(SPUtils::setString(QStringLiteral("token"), QStringLiteral("t-1")));
    runSync(SPUtils::setBool(QStringLiteral("is_black_list"), false));
    auto page = openPage();
    // Clearing drops every key, not only the debug ones: the token set beforehand comes back
    // empty, and the black list falls back to the read default.
    page->clearCache();
    settle();
    EXPECT_TRUE(SPUtils::getString(QStringLiteral("token")).isEmpty());
    EXPECT_TRUE(SPUtils::getBool(QStringLiteral("is_black_list"), true));
    EXPECT_EQ(toasts, QStringList{QStringLiteral("已清除，请杀掉进程重启应用")});
}

TEST_F(DeveloperToolsTest, ValuesAreShownIndentedAndCopiedRaw)
{
    struct Case {
        QString text;
        QString shown;
    };
    // Only a JSON object is indented, at two spaces per level, with keys in their written order.
    // An array, a URL, broken text and an empty string come back unchanged.
    const std::vector<Case> cases = {
        {QStringLiteral("{\"b\":1,\"a\":[2]}"), QStringLiteral("{\n  \"b\": 1,\n  \"a\": [\n    2\n  ]\n}")},
        {QStringLiteral("[1,2]"), QStringLiteral("[1,2]")},
        {QStringLiteral("https://api.vrel.test"), QStringLiteral("https://api.vrel.test")},
        {QStringLiteral("{broken"), QStringLiteral("{broken")},
        {QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(TestPageController::_formatJson(c.text), c.shown);
    }
    auto page = openPage();
    // The clipboard gets the raw text, not the indented form.
    page->copyValue(QStringLiteral("{\"b\":1}"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("{\"b\":1}"));
    EXPECT_EQ(toasts, QStringList{QStringLiteral("复制成功")});
}

// ---- The base URL ----

TEST_F(DeveloperToolsTest, OnlyAPlainHttpOrHttpsOriginIsABaseUrl)
{
    struct Case {
        const char *text;
        std::optional<QString> normal;
    };
    const std::vector<Case> cases = {
        {"https://api.example.com", QStringLiteral("https://api.example.com")},
        {"  http://10.0.0.2:8080/  ", QStringLiteral("http://10.0.0.2:8080")},
        {"https://api.example.com///", QStringLiteral("https://api.example.com")},
        {"https://api.example.com/v1", std::nullopt},
        {"https://api.example.com/?a=1", std::nullopt},
        {"https://api.example.com#top", std::nullopt},
        {"ftp://api.example.com", std::nullopt},
        {"api.example.com", std::nullopt},
        {"https://", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TestPageController::_normalizeBaseUrl(QString::fromUtf8(c.text)), c.normal);
    }
}

TEST_F(DeveloperToolsTest, TheBaseUrlDialogStoresTheNormalFormRefusesOthersAndEmptyRemoves)
{
    // The store key the dialog saves to.
    const QString key = QStringLiteral("custom_base_url");
    auto page = openPage();
    // Opens the dialog, returns its starting text, then closes it with the given button and text,
    // checking that it opened and closed. Toasts are cleared first so that each answer's toasts
    // are checked alone.
    auto answer = [&](bool saved, const QString &text) {
        toasts.clear();
        page->configureBaseUrl();
        settle();
        EXPECT_TRUE(page->baseUrlDialogOpen());
        const QString initial = page->baseUrlDialogText();
        page->finishBaseUrlDialog(saved, text);
        settle();
        EXPECT_FALSE(page->baseUrlDialogOpen());
        return initial;
    };

    // Nothing stored: the dialog starts from the active API base URL.
    EXPECT_EQ(answer(true, QStringLiteral(" https://dev.vrel.test// ")), kApi);
    // The typed text is stored in normal form, with spaces and trailing slashes gone.
    EXPECT_EQ(SPUtils::getString(key), QStringLiteral("https://dev.vrel.test"));
    EXPECT_EQ(toasts, QStringList{QStringLiteral("配置已保存，请杀掉进程重新进入")});
    // The row keeps showing the active one.
    EXPECT_EQ(page->apiBaseUrl(), kApi);

    // Stored: the dialog starts from it; a refused text keeps it.
    for (const char *refused : {"https://dev.vrel.test/api", "ws://dev.vrel.test", "https://dev.vrel.test?x=1"}) {
        SCOPED_TRACE(refused);
        // The three texts fail for a path, a non-http scheme and a query respectively; each gives
        // the same single toast.
        EXPECT_EQ(answer(true, QString::fromUtf8(refused)), QStringLiteral("https://dev.vrel.test"));
        EXPECT_EQ(toasts, QStringList{QStringLiteral("请输入正确的 http 或 https 地址")});
        EXPECT_EQ(SPUtils::getString(key), QStringLiteral("https://dev.vrel.test"));
    }

    // "取消" changes nothing, even with another text typed.
    answer(false, QStringLiteral("https://other.vrel.test"));
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_EQ(SPUtils::getString(key), QStringLiteral("https://dev.vrel.test"));

    // Saved empty: removed, and the dialog starts from the API base URL again.
    answer(true, QStringLiteral("   "));
    EXPECT_EQ(toasts, QStringList{QStringLiteral("配置已保存，请杀掉进程重新进入")});
    EXPECT_TRUE(SPUtils::getString(key).isEmpty());
    EXPECT_EQ(answer(false, QString()), kApi);

    // The page closing while the dialog is open: nothing is stored.
    page->configureBaseUrl();
    settle();
    // onClose closes an open dialog without saving, so the key stays removed.
    page->onClose();
    settle();
    EXPECT_FALSE(page->baseUrlDialogOpen());
    EXPECT_TRUE(SPUtils::getString(key).isEmpty());
}

// ---- The node timing ----

TEST_F(DeveloperToolsTest, TheNodeSummaryCountsEchoesWithAMeanOfOneDecimal)
{
    // Four nodes, although the fixture lists three: the summary builder takes its node list as an
    // argument.
    const QString a = QStringLiteral("127.0.0.1");
    const QString b = QStringLiteral("127.0.0.2");
    const QString c = QStringLiteral("127.0.0.3");
    const QString d = QStringLiteral("127.0.0.4");
    struct Case {
        const char *name;
        TestPageController::ProbeResults results;
        QString summary;
    };
    // Every listed node gets one line in list order, joined by newlines with none after the last
    // line. A node missing from the results, or with no answer, reads as unavailable. Otherwise
    // the line shows successes over packets, plus a mean of the successful times when at least one
    // succeeded. For example, 10, 11, lost, 12 gives 3/4 and 33/3 = 11.0; 1, 1, 2 gives 4/3, shown
    // as 1.3; an empty list gives 0/0 with no mean.
    const std::vector<Case> cases = {
        {"no results",
         {},
         a + QStringLiteral("：原生探测不可用\n") + b + QStringLiteral("：原生探测不可用\n") + c +
             QStringLiteral("：原生探测不可用\n") + d + QStringLiteral("：原生探测不可用")},
        {"each kind",
         {{a, std::nullopt},
          {b, samples({std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                       std::nullopt, std::nullopt, std::nullopt})},
          {c, samples({10, 11, std::nullopt, 12})},
          {d, samples({20, 20})}},
         a + QStringLiteral("：原生探测不可用\n") + b + QStringLiteral("：0/10 包成功\n") + c +
             QStringLiteral("：3/4 包成功，平均 11.0 ms\n") + d + QStringLiteral("：2/2 包成功，平均 20.0 ms")},
        {"a mean that rounds",
         {{a, samples({1, 2})}, {b, samples({1, 1, 2})}, {c, samples({})}, {d, samples({7})}},
         a + QStringLiteral("：2/2 包成功，平均 1.5 ms\n") + b + QStringLiteral("：3/3 包成功，平均 1.3 ms\n") + c +
             QStringLiteral("：0/0 包成功\n") + d + QStringLiteral("：1/1 包成功，平均 7.0 ms")},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.name);
        EXPECT_EQ(TestPageController::_buildNodeProbeSummary({a, b, c, d}, cs.results), cs.summary);
    }
}

TEST_F(DeveloperToolsTest, TheNodeTimingProbesABatchAtOnceAndSumsUp)
{
    // Node .3 will throw once it is answered, so its line must read unavailable even though its
    // samples arrive.
    probe.failing = QStringList{QStringLiteral("127.0.0.3")};
    auto page = openPage();
    // All three nodes fit in one batch, so every probe starts before any answer comes back.
    page->startNodeProbe();
    settle();
    EXPECT_TRUE(page->nodeProbeRunning());
    EXPECT_EQ(probe.nodesCalled(), nodes);
    // A second start while it runs does nothing.
    page->startNodeProbe();
    settle();
    // Still three calls: the running flag blocks a second run.
    EXPECT_EQ(probe.calls.size(), 3u);

    // Answers arrive out of order, and the summary keeps its initial text until the last one, so
    // nothing is written per node.
    probe.calls[2].answer->complete(samples({5}));
    probe.calls[0].answer->complete(samples({10, std::nullopt, 13}));
    settle();
    EXPECT_TRUE(page->nodeProbeRunning());
    EXPECT_EQ(page->nodeProbeSummary(), QStringLiteral("未执行"));
    // A nullopt answer counts as unavailable, just like a throw. The first node's 10, lost, 13
    // gives 2/3 and (10+13)/2 = 11.5.
    probe.calls[1].answer->complete(std::nullopt);
    settle();
    EXPECT_FALSE(page->nodeProbeRunning());
    EXPECT_EQ(page->nodeProbeSummary(), QStringLiteral("127.0.0.1：2/3 包成功，平均 11.5 ms\n"
                                                       "127.0.0.2：原生探测不可用\n"
                                                       "127.0.0.3：原生探测不可用"));
    // One completion toast after the whole run.
    EXPECT_EQ(toasts, QStringList{QStringLiteral("节点耗时探测完成，请查看结果或日志")});
}

TEST_F(DeveloperToolsTest, BatchesOfFiftyFollowEachOtherInListOrder)
{
    // 52 nodes: one full batch of 50 and a second batch of 2.
    nodes.clear();
    for (int i = 1; i <= 52; ++i)
        nodes << QStringLiteral("127.0.1.%1").arg(i);
    auto page = openPage();
    page->startNodeProbe();
    settle();
    ASSERT_EQ(probe.calls.size(), 50u);
    EXPECT_EQ(probe.nodesCalled(), nodes.mid(0, 50));
    // With 49 of 50 answered, the second batch has not started, because a batch waits for its last
    // answer.
    for (std::size_t i = 0; i < 49; ++i)
        probe.calls[i].answer->complete(samples({1}));
    settle();
    EXPECT_EQ(probe.calls.size(), 50u);
    probe.calls[49].answer->complete(samples({1}));
    settle();
    // The last answer of the first batch starts the remaining two, in list order.
    ASSERT_EQ(probe.calls.size(), 52u);
    EXPECT_EQ(probe.nodesCalled().mid(50), nodes.mid(50));
    probe.calls[50].answer->complete(samples({1}));
    probe.calls[51].answer->complete(samples({1}));
    settle();
    EXPECT_FALSE(page->nodeProbeRunning());
    // One summary line per node across both batches.
    EXPECT_EQ(page->nodeProbeSummary().split(QLatin1Char('\n')).size(), 52);
}

TEST_F(DeveloperToolsTest, ATimingThatEndsAfterThePageClosedChangesNothing)
{
    auto page = openPage();
    page->startNodeProbe();
    settle();
    // Closing the page before the answers arrive: the finished run must write no summary and show
    // no toast.
    page->onClose();
    for (const FakeProbe::Call &call : probe.calls)
        call.answer->complete(samples({1}));
    settle();
    EXPECT_EQ(page->nodeProbeSummary(), QStringLiteral("未执行"));
    EXPECT_TRUE(toasts.isEmpty());

    // The page itself gone mid-run.
    probe.calls.clear();
    auto second = openPage();
    second->startNodeProbe();
    settle();
    // Destroys the controller while its probes are pending; completing them afterwards must not
    // reach it or show a toast.
    second.reset();
    for (const FakeProbe::Call &call : probe.calls)
        call.answer->complete(samples({1}));
    settle();
    EXPECT_TRUE(toasts.isEmpty());
}

// ---- The core configuration ----

TEST_F(DeveloperToolsTest, TheShownConfigurationHasEveryCredentialMasked)
{
    // One outbound of each credential shape (a vmess user id, a trojan password, a socks user and
    // pass), a freedom outbound with none, and a top-level api password.
    const Json config = Json::parse(R"({
        "log": {"loglevel": "warning"},
        "inbounds": [{"tag": "socksIn", "port": 1080, "protocol": "socks"}],
        "outbounds": [
            {"protocol": "vmess", "settings": {"vnext": [{"address": "203.0.113.9", "port": 443,
                "users": [{"id": "a3482e88-686a-4a58-8126-99c9df64b7bf", "alterId": 0, "security": "auto"}]}]}},
            {"protocol": "trojan", "settings": {"servers": [{"address": "203.0.113.10", "port": 443,
                "password": "secret-1"}]}},
            {"protocol": "socks", "settings": {"servers": [{"address": "203.0.113.11", "port": 1080,
                "users": [{"user": "alice", "pass": "secret-2"}]}]}},
            {"protocol": "freedom", "tag": "direct"}
        ],
        "api": {"password": "secret-3"}
    })");
    // Only credential values become '***': the user id, the passwords and the socks user name.
    // Security, addresses, ports, the freedom outbound and the inbounds stay as they were.
    const Json masked = developer_tools::maskCoreConfig(config);
    const Json &out = masked["outbounds"];
    EXPECT_EQ(out[0]["settings"]["vnext"][0]["users"][0]["id"], "***");
    EXPECT_EQ(out[0]["settings"]["vnext"][0]["users"][0]["security"], "auto");
    EXPECT_EQ(out[0]["settings"]["vnext"][0]["address"], "203.0.113.9");
    EXPECT_EQ(out[1]["settings"]["servers"][0]["password"], "***");
    EXPECT_EQ(out[2]["settings"]["servers"][0]["users"][0]["user"], "***");
    EXPECT_EQ(out[2]["settings"]["servers"][0]["users"][0]["pass"], "***");
    EXPECT_EQ(out[3], config["outbounds"][3]);
    EXPECT_EQ(masked["api"]["password"], "***");
    EXPECT_EQ(masked["inbounds"], config["inbounds"]);
    // The shown text is the masked document indented by two spaces, and none of the secrets may
    // appear anywhere in it.
    const QString shown = developer_tools::shownCoreConfig(config);
    for (const char *secret : {"a3482e88", "secret-1", "secret-2", "secret-3", "alice"})
        EXPECT_FALSE(shown.contains(QString::fromLatin1(secret))) << secret;
    EXPECT_TRUE(shown.contains(QStringLiteral("\n  \"outbounds\"")));

    // No live record, or none with a configuration: "null" with the small row.
    EXPECT_EQ(developer_tools::shownCoreConfig(std::nullopt), QStringLiteral("null"));
    // Without a liveConfig hook, the page shows 'null' and reports no configuration.
    auto page = openPage();
    EXPECT_EQ(page->coreConfig(), QStringLiteral("null"));
    EXPECT_FALSE(page->hasCoreConfig());
    // Setting the hook on an already open page is enough: both calls read the live record each
    // time, and the shown text comes out masked.
    sources->liveConfig = [config]() -> std::optional<Json> { return config; };
    EXPECT_TRUE(page->hasCoreConfig());
    EXPECT_FALSE(page->coreConfig().contains(QStringLiteral("secret-1")));
}

// ---- Log file sharing ----

TEST_F(DeveloperToolsTest, SharingTakesTheLogFilesThatExist)
{
    // Each row holds the files written, the page messages expected, the single file shared at once
    // with its subject, and whether the choice sheet opens.
    struct Case {
        const char *name;
        bool access;
        bool error;
        QStringList messages;
        QStringList shared; // the file names shared at once
        QString subject;
        bool sheet;
    };
    // No file gives a message and no share. Exactly one file is shared at once, with a subject
    // naming it. Both files open the sheet instead of sharing.
    const std::vector<Case> cases = {
        {"none", false, false, {QStringLiteral("没有找到日志文件")}, {}, {}, false},
        {"only the error log",
         false,
         true,
         {},
         {QStringLiteral("h-error.log")},
         QStringLiteral("Xray 日志文件 - h-error.log"),
         false},
        {"only the access log",
         true,
         false,
         {},
         {QStringLiteral("h-access.log")},
         QStringLiteral("Xray 日志文件 - h-access.log"),
         false},
        {"both", true, true, {}, {}, {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from an empty log directory.
        QDir(logDir).removeRecursively();
        QDir().mkpath(logDir);
        if (c.access)
            writeLog("h-access.log");
        if (c.error)
            writeLog("h-error.log");
        share.shared.clear();
        // The host receives the page's messages and the sheet; Pending keeps the returned task so
        // that done() can be checked.
        LogShareHost host;
        Pending<void> sharing(
            LogFileManager::shareLogFiles(DependencyRegistry::instance().find<ShareService>(), &host));
        settle();
        EXPECT_EQ(host.messages(), c.messages);
        EXPECT_EQ(host.sheetOpen(), c.sheet);
        if (!c.shared.isEmpty()) {
            ASSERT_EQ(share.shared.size(), 1u);
            EXPECT_EQ(share.shared[0].paths, QStringList{logDir + QLatin1Char('/') + c.shared[0]});
            EXPECT_EQ(share.shared[0].subject, c.subject);
        } else {
            EXPECT_TRUE(share.shared.empty());
        }
        // A dismissal is sent in every row, and afterwards each run must be finished, whether or
        // not a sheet opened.
        host.finishChoice(-1);
        settle();
        EXPECT_TRUE(sharing.done());
    }
}

TEST_F(DeveloperToolsTest, TheSheetOffersTheConsoleLogAndBothFilesInOrder)
{
    writeLog("h-access.log");
    writeLog("h-error.log");
    // Starts a share with both files present and returns its pending run once the sheet is open;
    // the host must outlive the run.
    auto openSheet = [&](LogShareHost &host) {
        auto pending = std::make_unique<Pending<void>>(
            LogFileManager::shareLogFiles(DependencyRegistry::instance().find<ShareService>(), &host));
        settle();
        EXPECT_TRUE(host.sheetOpen());
        return pending;
    };
    {
        LogShareHost host;
        auto pending = openSheet(host);
        QStringList titles, subtitles, icons;
        // Each entry is a map with a title, a subtitle and an icon. The console log comes first,
        // then the access file, then the error file.
        for (const QVariant &entry : host.sheetEntries()) {
            titles << entry.toMap().value(QStringLiteral("title")).toString();
            subtitles << entry.toMap().value(QStringLiteral("subtitle")).toString();
            icons << entry.toMap().value(QStringLiteral("icon")).toString();
        }
        EXPECT_EQ(titles,
                  (QStringList{QStringLiteral("log"), QStringLiteral("h-access.log"), QStringLiteral("h-error.log")}));
        EXPECT_EQ(subtitles,
                  (QStringList{QStringLiteral("控制台日志"), QStringLiteral("访问日志"), QStringLiteral("错误日志")}));
        EXPECT_EQ(icons,
                  (QStringList{QStringLiteral("document"), QStringLiteral("document"), QStringLiteral("error")}));
        // Dismissed: nothing is shared.
        host.finishChoice(-1);
        settle();
        EXPECT_FALSE(host.sheetOpen());
        EXPECT_TRUE(pending->done());
        EXPECT_TRUE(share.shared.empty());
    }
    // Index 1 picks the access log and index 2 the error log; each is shared alone, with a subject
    // naming it.
    for (int chosen : {1, 2}) {
        SCOPED_TRACE(chosen);
        share.shared.clear();
        LogShareHost host;
        auto pending = openSheet(host);
        host.finishChoice(chosen);
        settle();
        const QString name = chosen == 1 ? QStringLiteral("h-access.log") : QStringLiteral("h-error.log");
        ASSERT_EQ(share.shared.size(), 1u);
        EXPECT_EQ(share.shared[0].paths, QStringList{logDir + QLatin1Char('/') + name});
        EXPECT_EQ(share.shared[0].subject, QStringLiteral("Xray 日志文件 - ") + name);
    }
    // A share that fails says so on the page.
    share.shared.clear();
    // A throwing share ends in one page message that carries the exception text.
    share.fail = true;
    LogShareHost host;
    auto pending = openSheet(host);
    host.finishChoice(2);
    settle();
    EXPECT_EQ(host.messages(), QStringList{QStringLiteral("分享失败：no share target")});
    // A page that closes with its sheet open shares nothing.
    share.fail = false;
    LogShareHost closing;
    auto closed = openSheet(closing);
    closing.close();
    settle();
    // Closing the host ends the pending run without any choice being made.
    EXPECT_TRUE(closed->done());
    EXPECT_TRUE(share.shared.empty());
}

TEST_F(DeveloperToolsTest, TheConsoleLogIsANewSnapshotFileEvenWhenEmpty)
{
    writeLog("h-access.log");
    writeLog("h-error.log");
    // The console log file name is 'log-', then the time text, then '-.log'; the middle part
    // excludes the characters Windows refuses in file names.
    const QRegularExpression name(QStringLiteral("^log-[^\\\\/:*?\"<>|]+-\\.log$"));
    // Picks the console entry, index 0. waitUntil keeps polling until the share arrives, instead
    // of relying on a single settle.
    auto shareConsole = [&] {
        share.shared.clear();
        LogShareHost host;
        Pending<void> pending(
            LogFileManager::shareLogFiles(DependencyRegistry::instance().find<ShareService>(), &host));
        settle();
        host.finishChoice(0);
        EXPECT_TRUE(waitUntil([&] { return !share.shared.empty(); }));
        settle();
        EXPECT_TRUE(share.shared.size() == 1u && share.shared[0].paths.size() == 1);
        // Returns an empty Shared when nothing arrived, so the checks below fail without indexing
        // out of range.
        return share.shared.empty() ? FakeShare::Shared{} : share.shared[0];
    };

    // An empty history: an empty file.
    Log::history().clear();
    // With no history, the file is still written, empty and in the log directory, and the share
    // has no subject.
    const FakeShare::Shared empty = shareConsole();
    ASSERT_EQ(empty.paths.size(), 1);
    const QFileInfo emptyFile(empty.paths[0]);
    EXPECT_TRUE(emptyFile.isFile());
    EXPECT_EQ(emptyFile.size(), 0);
    EXPECT_EQ(emptyFile.absolutePath(), QFileInfo(logDir).absoluteFilePath());
    EXPECT_TRUE(name.match(emptyFile.fileName()).hasMatch()) << emptyFile.fileName().toStdString();
    EXPECT_TRUE(empty.subject.isEmpty());

    // The history's entries in order, each with its level and time.
    Log::history().append(QStringLiteral("I"), QStringLiteral("[A] first"));
    Log::history().append(QStringLiteral("E"), QStringLiteral("[B] second"));
    const FakeShare::Shared full = shareConsole();
    ASSERT_EQ(full.paths.size(), 1);
    // Each share writes a new file named by its time instead of reusing the earlier one.
    EXPECT_NE(full.paths[0], empty.paths[0]);
    QFile file(full.paths[0]);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Each entry takes two lines, first its level and time, then its message, and every line ends
    // with a newline. So two entries split into five parts, the last one empty.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("I ")));
    EXPECT_EQ(lines[1], QStringLiteral("[A] first"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("E ")));
    EXPECT_EQ(lines[3], QStringLiteral("[B] second"));
    EXPECT_TRUE(lines[4].isEmpty());

    // The time text: local time to the microsecond, no character a Windows
    // file name refuses.
    const QString text = LogFileManager::timeText(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 8)), 8901);
    EXPECT_EQ(text, QStringLiteral("20260304_050607_008901"));
}

// ---- The configuration editor ----

TEST_F(DeveloperToolsTest, TheEditorShowsObjectsIndentedAndEverythingElseAsAFormatError)
{
    struct Case {
        const char *text;
        const char *display; // prefix of the display form
        const char *compact;
    };
    // The editor is stricter than the debug page, since only an object is indented there. An
    // array, a string, broken text or an empty text gives the format-error prefix followed by the
    // parse error, in both the display and the compact form. The compact form keeps key order and
    // drops all spaces.
    const std::vector<Case> cases = {
        {R"({"b": 1, "a": {"c": [1, 2]}})", "{\n  \"b\": 1,\n  \"a\": {\n    \"c\": [", R"({"b":1,"a":{"c":[1,2]}})"},
        {"[1, 2]", "JSON 格式错误：", "JSON 格式错误："},
        {"\"text\"", "JSON 格式错误：", "JSON 格式错误："},
        {"{broken", "JSON 格式错误：", "JSON 格式错误："},
        {"", "JSON 格式错误：", "JSON 格式错误："},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        const QString display = XrayTestPageController::_formatJson(text);
        const QString compact = XrayTestPageController::_compactJson(text);
        EXPECT_TRUE(display.startsWith(QString::fromUtf8(c.display))) << display.toStdString();
        EXPECT_TRUE(compact.startsWith(QString::fromUtf8(c.compact))) << compact.toStdString();
        // The error form must carry more than the bare prefix.
        if (display.startsWith(QStringLiteral("JSON 格式错误："))) {
            EXPECT_GT(display.size(), QStringLiteral("JSON 格式错误：").size());
        }
    }

    // Opened with a text that is no object, or with nothing.
    XrayTestPageController wrong(XrayTestPageController::Parts{},
                                 QVariantMap{{QStringLiteral("xrayJson"), QStringLiteral("[1]")}});
    // Opening with a non-object shows the error text as the configuration.
    EXPECT_TRUE(wrong.configText().startsWith(QStringLiteral("JSON 格式错误：")));
    // With no argument at all, the editor starts empty; submitting it returns nothing and posts
    // one message asking for the full configuration.
    XrayTestPageController empty(XrayTestPageController::Parts{}, QVariant{});
    EXPECT_TRUE(empty.configText().isEmpty());
    EXPECT_EQ(empty._submit(), std::nullopt);
    EXPECT_EQ(empty.shareHost()->messages(), QStringList{QStringLiteral("请填写完整的配置信息")});
}

TEST_F(DeveloperToolsTest, TheLogSectionNamesBothLogFilesAlsoWithBackslashes)
{
    // onInit fills the log section from the log directory.
    XrayTestPageController editor(XrayTestPageController::Parts{}, QVariant{});
    editor.onInit();
    settle();
    const Json section = Json::parse(editor.logConfigText().toStdString());
    // Comparing dumps of ordered JSON also checks the key order: loglevel, access, error, dnsLog.
    EXPECT_EQ(section.dump(), Json({{"loglevel", "debug"},
                                    {"access", (logDir + QStringLiteral("/h-access.log")).toStdString()},
                                    {"error", (logDir + QStringLiteral("/h-error.log")).toStdString()},
                                    {"dnsLog", true}})
                                  .dump());
    // The section is shown indented, so it contains line breaks.
    EXPECT_TRUE(editor.logConfigText().contains(QLatin1Char('\n')));

    // In Windows paths, backslashes are escaped in the JSON text and parse back to the original
    // path.
    const QString windows = XrayTestPageController::logSection(QStringLiteral("C:\\Users\\a\\vrelLogs\\h-access.log"),
                                                               QStringLiteral("C:\\Users\\a\\vrelLogs\\h-error.log"));
    EXPECT_TRUE(windows.contains(QStringLiteral("\"C:\\\\Users\\\\a\\\\vrelLogs\\\\h-access.log\"")));
    EXPECT_EQ(Json::parse(windows.toStdString())["error"], "C:\\Users\\a\\vrelLogs\\h-error.log");
}

TEST_F(DeveloperToolsTest, TickingReplaceLogMergesTheLogSection)
{
    // The log section to merge, given as text that the editor parses.
    const QString log = QStringLiteral("{\"loglevel\": \"debug\", \"dnsLog\": true}");
    struct Case {
        const char *name;
        QString config;
        QString merged; // compact; empty: no change and the message
    };
    // An existing log key is replaced where it stands, and a missing one is appended last. A
    // non-object configuration is left as typed, with one message.
    const std::vector<Case> cases = {
        {"replaced in its place", QStringLiteral(R"({"a":1,"log":{"loglevel":"none"},"z":2})"),
         QStringLiteral(R"({"a":1,"log":{"loglevel":"debug","dnsLog":true},"z":2})")},
        {"added last", QStringLiteral(R"({"a":1,"z":2})"),
         QStringLiteral(R"({"a":1,"z":2,"log":{"loglevel":"debug","dnsLog":true}})")},
        {"not an object", QStringLiteral("[1]"), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        XrayTestPageController editor(XrayTestPageController::Parts{}, QVariant{});
        editor.setConfigText(c.config);
        editor.setLogConfigText(log);
        // Ticking the box triggers the merge at once.
        editor.setReplaceLog(true);
        if (c.merged.isEmpty()) {
            EXPECT_EQ(editor.configText(), c.config);
            ASSERT_EQ(editor.shareHost()->messages().size(), 1);
            EXPECT_TRUE(editor.shareHost()->messages()[0].startsWith(QStringLiteral("JSON 处理失败：")));
            continue;
        }
        EXPECT_EQ(XrayTestPageController::_compactJson(editor.configText()), c.merged);
        // After merging, the configuration is shown indented.
        EXPECT_TRUE(editor.configText().contains(QStringLiteral("\n  \"log\": {\n    \"loglevel\"")));
        // Unticking changes nothing; ticking again merges again.
        editor.setConfigText(c.config);
        editor.setReplaceLog(false);
        EXPECT_EQ(editor.configText(), c.config);
        editor.setReplaceLog(true);
        EXPECT_EQ(XrayTestPageController::_compactJson(editor.configText()), c.merged);
    }
    // A log section that is no object.
    XrayTestPageController editor(XrayTestPageController::Parts{}, QVariant{});
    editor.setConfigText(QStringLiteral("{\"a\":1}"));
    editor.setLogConfigText(QStringLiteral("nope"));
    editor.setReplaceLog(true);
    EXPECT_EQ(editor.configText(), QStringLiteral("{\"a\":1}"));
    EXPECT_TRUE(editor.shareHost()->messages().value(0).startsWith(QStringLiteral("JSON 处理失败：")));
}

TEST_F(DeveloperToolsTest, SubmitHandsBackTheCompactConfigurationAndTheTunnel)
{
    XrayTestPageController editor(XrayTestPageController::Parts{}, QVariant{});
    // The indented text goes out compact, while the tunnel text is passed through untrimmed,
    // newlines included.
    editor.setConfigText(QStringLiteral("{\n  \"a\": 1,\n  \"b\": [1, 2]\n}"));
    editor.setTunnelText(QStringLiteral("  tunnel text\nline 2 "));
    const std::optional<QVariantMap> result = editor._submit();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->value(QStringLiteral("xrayJson")).toString(), QStringLiteral(R"({"a":1,"b":[1,2]})"));
    EXPECT_EQ(result->value(QStringLiteral("xrayTunnel")).toString(), QStringLiteral("  tunnel text\nline 2 "));

    // A configuration that is no object goes back as its compact form, the
    // format error, with the tunnel; no message.
    for (const char *config : {"{\"a\": ", "[1, 2]", "\"text\""}) {
        SCOPED_TRACE(config);
        editor.setConfigText(QString::fromUtf8(config));
        const std::optional<QVariantMap> wrong = editor._submit();
        ASSERT_TRUE(wrong);
        EXPECT_EQ(wrong->value(QStringLiteral("xrayJson")).toString(),
                  XrayTestPageController::_compactJson(QString::fromUtf8(config)));
        EXPECT_TRUE(wrong->value(QStringLiteral("xrayJson")).toString().startsWith(QStringLiteral("JSON 格式错误：")));
        EXPECT_EQ(wrong->value(QStringLiteral("xrayTunnel")).toString(), QStringLiteral("  tunnel text\nline 2 "));
    }
    // None of these rows posts a message, unlike the empty configuration, which returns nothing.
    EXPECT_TRUE(editor.shareHost()->messages().isEmpty());
}

// ---- The proxy test page ----

TEST_F(DeveloperToolsTest, TheProxyPageShowsTheStatusEvents)
{
    struct Case {
        const char *type;
        const char *status;
        const char *message; // "" for none
    };
    // An unknown type leaves the status as it was (still connected here) and posts nothing.
    // Connected and disconnected each post one message.
    const std::vector<Case> cases = {
        {"connecting", "连接中...", ""},
        {"connected", "已连接", "连接成功"},
        {"something", "已连接", ""},
        {"disconnected", "已断开", "已断开"},
    };
    // Built without onInit, so events are fed in directly; the status starts as not connected.
    TestWinProxyPageController page(TestWinProxyPageController::Parts{sources.get()});
    EXPECT_EQ(page.status(), QStringLiteral("未连接"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        // Messages accumulate on the host, so only those added by this event are compared.
        const qsizetype before = page.shareHost()->messages().size();
        page.onProxyEvent({{QStringLiteral("type"), QString::fromLatin1(c.type)}});
        EXPECT_EQ(page.status(), QString::fromUtf8(c.status));
        const QStringList messages = page.shareHost()->messages().mid(before);
        EXPECT_EQ(messages, *c.message ? QStringList{QString::fromUtf8(c.message)} : QStringList());
    }

    // Events reach it while it is open, through the sources' watch.
    std::function<void(const QVariantMap &)> listener;
    QPointer<QObject> watched;
    // The hook keeps the page's context and listener so the test can send events itself.
    sources->watchProxyStatus = [&](QObject *context, std::function<void(const QVariantMap &)> l) {
        watched = context;
        listener = std::move(l);
    };
    TestWinProxyPageController open(TestWinProxyPageController::Parts{sources.get()});
    open.onInit();
    ASSERT_TRUE(listener);
    listener({{QStringLiteral("type"), QStringLiteral("connected")}});
    EXPECT_EQ(open.status(), QStringLiteral("已连接"));
    // Closing destroys the context handed to the watch, as the QPointer shows. An event sent
    // through the kept listener afterwards changes nothing.
    open.onClose();
    EXPECT_TRUE(watched.isNull());
    listener({{QStringLiteral("type"), QStringLiteral("disconnected")}});
    EXPECT_EQ(open.status(), QStringLiteral("已连接"));

    // The test server comes from the settings.
    const QVariantMap server = TestWinProxyPageController::testServer();
    EXPECT_EQ(server.value(QStringLiteral("port")), QVariant(17825));
    EXPECT_EQ(server.value(QStringLiteral("password")).toString().size(), 41);
    EXPECT_TRUE(server.value(QStringLiteral("password")).toString().mid(4, 1) == QStringLiteral(":"));
    EXPECT_FALSE(server.value(QStringLiteral("address")).toString().isEmpty());
}
