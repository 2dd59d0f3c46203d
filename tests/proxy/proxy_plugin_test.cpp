/*
 * Runs ProxyPlugin on a real engine and plays the library's side through a MethodChannel on
 * "proxy_channel", with FakeCore and FakeSystemProxy owned by a ProxyRuntime. Each PluginTest
 * check looks at four things: the order of notifications and answers, the core's runs and stops,
 * the system proxy settings, and cleanup at exit. start() builds the runtime first, then the
 * engine and the plug-in, then the library channel. send() queues a call and waitForAnswers()
 * pumps the event loop until every call has been answered. CoreChild forks real processes so the
 * runtime has a pid whose end it can see.
 */
#include "proxy_fakes.h"

#include "proxy_plugin/lib_xray_text.h"
#include "proxy_plugin/proxy_plugin.h"
#include "proxy_plugin/proxy_runtime.h"

#include "engine/engine.h"
#include "engine/method_channel.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using proxy_plugin::ProxyPlugin;
using proxy_plugin::ProxyRuntime;
using proxy_test::FakeCore;
using proxy_test::FakeSystemProxy;
using vrel::engine::EncodableList;
using vrel::engine::EncodableMap;
using vrel::engine::EncodableValue;
using vrel::engine::MethodChannel;
using vrel::engine::MethodResponse;

// One socks inbound on 11024; the taken-port test looks for the plug-in's rewritten port inside
// this text as "\"port\":11026".
const std::string kConfig = R"({"inbounds":[{"tag":"socksIn","port":11024,"protocol":"socks"}]})";

// The same port text goes to both "inboundsPort" and "port". Failure cases pass an empty config or
// non-numeric port text through here.
EncodableValue ConnectArguments(const std::string &port, const std::string &config = kConfig)
{
    // What the library sends: 22 keys, three of which the program reads.
    EncodableMap map{{"config", config},  {"inboundsPort", port}, {"address", "node.example"},
                     {"token", "secret"}, {"xToken", "secret"},   {"salt", "secret"},
                     {"port", port},      {"serial", "s-1"}};
    return map;
}

// A stand-in core process: a child of this process that waits until it is
// ended; ended and reaped with the object at the latest.
class CoreChild {
public:
    // The child blocks in pause() until a signal arrives. _exit keeps the child from running the
    // parent's atexit handlers and static destructors if pause ever returns.
    CoreChild()
    {
        _pid = ::fork();
        if (_pid == 0) {
            ::pause();
            ::_exit(0);
        }
    }
    ~CoreChild() { endAndReap(); }
    // Only signals the child; the wait happens in endAndReap or the destructor. Until then, the
    // ended child is still visible as a zombie to anything watching the pid.
    void end() { ::kill(_pid, SIGKILL); }
    // Once reaped, its end is there for every watcher to see.
    void endAndReap()
    {
        // Makes a second call a no-op, so the destructor never signals a pid that may have been
        // reused after the reap.
        if (_reaped)
            return;
        end();
        int status = 0;
        ::waitpid(_pid, &status, 0);
        _reaped = true;
    }
    // Decimal pid text, the form the tests put in core->runAnswer's data.
    std::string pid() const { return std::to_string(_pid); }

private:
    pid_t _pid;
    bool _reaped = false;
};

// The plug-in on an engine, with a fake core and fake desktop settings behind
// it, driven from the library's side of the messenger. `events` lists what the
// library saw, in order: notifications as "<method>:<status>" and answers as
// "answer:<method>".
class PluginTest : public ::testing::Test {
protected:
    void SetUp() override { start(); }

    // coreLoads=false makes FakeCore's load fail. The raw core and proxy pointers are taken before
    // ownership moves into the runtime, so they stay valid only until runtime.reset().
    void start(bool coreLoads = true)
    {
        ASSERT_TRUE(temp.isValid());
        auto fakeCore = std::make_unique<FakeCore>();
        auto fakeProxy = std::make_unique<FakeSystemProxy>();
        core = fakeCore.get();
        proxy = fakeProxy.get();
        core->loadSucceeds = coreLoads;
        std::string dataDir = temp.filePath(QStringLiteral("data")).toStdString();
        proxy_plugin::CorePaths paths{[dataDir] { return dataDir; }, temp.path(), temp.filePath("app_assets")};
        runtime = std::make_unique<ProxyRuntime>(std::move(fakeCore), std::move(fakeProxy), paths,
                                                 [this](int port) { return !taken.count(port); });
        QDir().mkpath(QString::fromStdString(dataDir));
        engine = std::make_unique<vrel::engine::Engine>(vrel::engine::EngineProject(temp.path()), nullptr);
        // The plug-in holds a reference to *runtime, so the runtime must outlive the engine that
        // owns the plug-in (see TearDown).
        plugin = new ProxyPlugin(engine->registrarForPlugin("ProxyPlugin"), *runtime);
        plugin->setParent(engine.get());
        // Waits until the plug-in's initialization has finished, so every test starts with the
        // core load already tried.
        plugin->initialized().waitForFinished();
        library = std::make_unique<MethodChannel>(engine->appMessenger(), "proxy_channel");
        // Logs each notification as method and int status. A missing or non-integer status logs
        // "?".
        library->setMethodCallHandler([this](const vrel::engine::MethodCall &call, auto result) {
            const EncodableValue *status = call.arguments.find("status");
            events.push_back(call.method + ":" +
                             (status != nullptr && status->is<int32_t>() ? std::to_string(*status->get<int32_t>())
                                                                         : std::string("?")));
            // Every notification is answered, so the plug-in never waits on the library.
            result->success();
        });
    }

    void TearDown() override
    {
        // Order matters: the channel goes first, then the engine and the plug-in parented to it,
        // and only then the runtime they reference.
        library.reset();
        engine.reset();
        runtime.reset();
    }

    // The temporary directory is reused, so files in its data directory survive a restart. _sent
    // is reset so waitForAnswers counts only calls made after the restart.
    void restart(bool coreLoads = true)
    {
        TearDown();
        events.clear();
        answers.clear();
        _sent = 0;
        start(coreLoads);
    }

    // Sends a call without waiting; the answer lands in `answers`.
    void send(const std::string &method, const EncodableValue &arguments = {})
    {
        // Each send raises the count that waitForAnswers compares with answers.size(). An
        // unanswered call therefore fails the test after 10 s instead of hanging.
        ++_sent;
        library->invokeMethod(method, arguments, [this, method](const MethodResponse &response) {
            events.push_back("answer:" + method);
            answers.push_back(response);
        });
    }

    void waitForAnswers()
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { return static_cast<int>(answers.size()) == _sent; }, 10000));
        // Notifications sent without an answer are delivered by now as well.
        QCoreApplication::processEvents();
    }

    // Returns the last answer received, which is this call's answer when nothing else is
    // outstanding.
    MethodResponse call(const std::string &method, const EncodableValue &arguments = {})
    {
        send(method, arguments);
        waitForAnswers();
        return answers.back();
    }

    // Holds both the engine project and the data directory, for the whole test.
    QTemporaryDir temp;
    FakeCore *core = nullptr;
    FakeSystemProxy *proxy = nullptr;
    std::set<int> taken;
    std::unique_ptr<ProxyRuntime> runtime;
    std::unique_ptr<vrel::engine::Engine> engine;
    ProxyPlugin *plugin = nullptr;
    std::unique_ptr<MethodChannel> library;
    std::vector<std::string> events;
    std::vector<MethodResponse> answers;

private:
    int _sent = 0;
};

// Notifications come before the answer, and the answer map carries the port as int32.
TEST_F(PluginTest, SuccessfulConnectNotifiesConnectingThenConnectedThenAnswersItsPort)
{
    MethodResponse answer = call("connectProxy", ConnectArguments("11024"));
    EXPECT_TRUE(answer.isSuccess());
    EXPECT_EQ(answer.value, EncodableValue(EncodableMap{{EncodableValue("port"), EncodableValue(int32_t(11024))}}));
    EXPECT_EQ(events, (std::vector<std::string>{"proxyConnecting:2", "proxyConnected:3", "answer:connectProxy"}));
    EXPECT_EQ(proxy->settings()["server"], "127.0.0.1:11024");
    ASSERT_EQ(core->runs.size(), 1u);
    EXPECT_EQ(core->runs[0].datDir, temp.filePath("data").toStdString());
    EXPECT_TRUE(runtime->proxyStarted());
}

TEST_F(PluginTest, TakenPortMovesTheProxyAndTheCoreToTheNextFreeOne)
{
    // 11024 and 11025 are taken, so the search moves upward to 11026. Both the system proxy and
    // the core's config must carry 11026.
    taken = {11024, 11025};
    MethodResponse answer = call("connectProxy", ConnectArguments("11024"));
    EXPECT_EQ(answer.value, EncodableValue(EncodableMap{{EncodableValue("port"), EncodableValue(int32_t(11026))}}));
    EXPECT_EQ(proxy->settings()["server"], "127.0.0.1:11026");
    EXPECT_NE(core->runs.at(0).config.find("\"port\":11026"), std::string::npos);
}

// Each failure stage still answers success with a null value rather than an error. It leaves the
// core stopped and the settings equal to FakeSystemProxy::userSettings().
TEST_F(PluginTest, FailedStartsNotifyConnectingThenDisconnected)
{
    struct Case {
        const char *name;
        std::function<void()> arrange;
        EncodableValue arguments;
    };
    const Case cases[] = {
        {"core refuses",
         [this] {
             core->runAnswer = {false, "invalid config", {}, {}};
         },
         ConnectArguments("11024")},
        {"system proxy refused", [this] { proxy->failApply = true; }, ConnectArguments("11024")},
        {"empty configuration", [] {}, ConnectArguments("11024", "")},
        {"port not a number", [] {}, ConnectArguments("none")},
        {"port not text", [] {},
         EncodableMap{{"config", kConfig}, {"inboundsPort", int32_t(11024)}, {"address", "node.example"}}},
    };
    for (const Case &c : cases) {
        // A fresh plug-in and core per case, so no state from the previous case leaks in.
        restart();
        c.arrange();
        MethodResponse answer = call("connectProxy", c.arguments);
        EXPECT_TRUE(answer.isSuccess() && answer.value.isNull()) << c.name;
        EXPECT_EQ(events, (std::vector<std::string>{"proxyConnecting:2", "proxyDisconnected:1", "answer:connectProxy"}))
            << c.name;
        EXPECT_FALSE(core->running) << c.name;
        EXPECT_EQ(proxy->settings(), FakeSystemProxy::userSettings()) << c.name;
    }
}

TEST_F(PluginTest, AThrowingCoreStillGetsEveryCallItsStatusAndAnswer)
{
    struct Case {
        const char *name;
        std::function<void()> arrange;
        std::vector<std::string> events;
    };
    // A throwing core must still produce connecting, then disconnected, then the answer. No start
    // may stay in flight, and the controller must not think a core runs.
    const std::vector<std::string> failedConnect{"proxyConnecting:2", "proxyDisconnected:1", "answer:connectProxy"};
    const Case cases[] = {
        {"first start throws", [this] { core->runThrows = true; }, failedConnect},
        {"start throws while a core runs",
         [this] {
             // A successful first connect, whose events are dropped, so only the throwing second
             // start is compared.
             call("connectProxy", ConnectArguments("11024"));
             events.clear();
             core->runThrows = true;
         },
         failedConnect},
        {"stop throws too",
         [this] {
             core->runThrows = true;
             core->stopThrows = true;
         },
         failedConnect},
    };
    for (const Case &c : cases) {
        restart();
        c.arrange();
        MethodResponse answer = call("connectProxy", ConnectArguments("12000"));
        EXPECT_TRUE(answer.isSuccess() && answer.value.isNull()) << c.name;
        EXPECT_EQ(events, c.events) << c.name;
        EXPECT_FALSE(core->running) << c.name;
        EXPECT_EQ(proxy->settings(), FakeSystemProxy::userSettings()) << c.name;
        EXPECT_EQ(runtime->startsInFlight(), 0) << c.name;
        EXPECT_FALSE(runtime->controller().isCoreRunning()) << c.name;
    }

    // A throwing stop still puts the settings back and answers.
    restart();
    // After a successful connect, a stop that throws during disconnect must still notify
    // disconnected and restore the user's settings.
    call("connectProxy", ConnectArguments("11024"));
    core->stopThrows = true;
    events.clear();
    EXPECT_TRUE(call("disconnectProxy").isSuccess());
    EXPECT_EQ(events, (std::vector<std::string>{"proxyDisconnected:1", "answer:disconnectProxy"}));
    EXPECT_EQ(proxy->settings(), FakeSystemProxy::userSettings());
}

TEST_F(PluginTest, ACoreThatEndsOnItsOwnIsReportedAndTheSettingsGoBack)
{
    struct Case {
        const char *name;
        // Ends the core: before the connect is answered, or after.
        bool endsBeforeTheAnswer;
    };
    // In both cases the plug-in reports connected and answers. The core's end then yields exactly
    // one disconnected notification, one stop and the marker file's removal.
    for (const Case c : {Case{"ends while running", false}, Case{"ends right after its start", true}}) {
        restart();
        CoreChild child;
        // The run answers with the child's pid, which is the process the runtime watches.
        core->runAnswer = {true, {}, "started", child.pid()};
        if (c.endsBeforeTheAnswer)
            core->holdRuns();
        send("connectProxy", ConnectArguments("11024"));
        if (c.endsBeforeTheAnswer) {
            // With runs held, the core thread is blocked inside run. Killing the child now makes
            // the core end before the connect is answered.
            ASSERT_TRUE(QTest::qWaitFor([this] { return core->runWaiting(); }, 5000));
            child.end();
            core->release();
        }
        waitForAnswers();
        if (!c.endsBeforeTheAnswer)
            child.end();
        // The end is noticed asynchronously, so the test waits for the notification rather than
        // checking at once.
        ASSERT_TRUE(QTest::qWaitFor([this] { return events.back() == "proxyDisconnected:1"; }, 5000)) << c.name;
        EXPECT_EQ(events, (std::vector<std::string>{"proxyConnecting:2", "proxyConnected:3", "answer:connectProxy",
                                                    "proxyDisconnected:1"}))
            << c.name;
        EXPECT_EQ(core->stops, 1) << c.name;
        EXPECT_FALSE(runtime->controller().isCoreRunning()) << c.name;
        EXPECT_EQ(proxy->settings(), FakeSystemProxy::userSettings()) << c.name;
        EXPECT_FALSE(QFile::exists(temp.filePath("data/") + proxy_plugin::kSystemProxyMarkerName)) << c.name;
    }
}

// The first core is replaced by a second start. The first core's end must produce no disconnected
// notification, while the second core's end later must.
TEST_F(PluginTest, ACoreReplacedByANewStartIsNotReportedAsEnded)
{
    CoreChild first;
    CoreChild second;
    core->runAnswer = {true, {}, "started", first.pid()};
    call("connectProxy", ConnectArguments("11024"));
    // The next start replaces the first core, which ends while that start runs.
    core->holdRuns();
    // Only the pid changes, so the second start reports the second child.
    core->runAnswer.data = second.pid();
    send("connectProxy", ConnectArguments("12000"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return core->runWaiting(); }, 5000));
    first.endAndReap();
    // Lets any UI-thread work caused by the first child's end run before the second start is
    // released.
    QCoreApplication::processEvents();
    core->release();
    waitForAnswers();
    // Whatever the first core's end queued on the core thread has run by now.
    call("ClearBackupLogWithPath", EncodableMap{{"logPath", "/no/such/h-access.log"}});
    EXPECT_EQ(events, (std::vector<std::string>{"proxyConnecting:2", "proxyConnected:3", "answer:connectProxy",
                                                "proxyConnecting:2", "proxyConnected:3", "answer:connectProxy",
                                                "answer:ClearBackupLogWithPath"}));
    EXPECT_TRUE(runtime->controller().isCoreRunning());
    EXPECT_EQ(proxy->settings()["server"], "127.0.0.1:12000");

    // The second core's own end is reported.
    second.end();
    ASSERT_TRUE(QTest::qWaitFor([this] { return events.back() == "proxyDisconnected:1"; }, 5000));
    EXPECT_EQ(proxy->settings(), FakeSystemProxy::userSettings());
}

TEST_F(PluginTest, ConnectWithoutAMapIsNotImplementedAndChangesNothing)
{
    // Null, list and string arguments are all answered not-implemented without any notification.
    // proxyStarted stays false, so the following disconnect does not stop the core.
    for (const EncodableValue &arguments :
         {EncodableValue(), EncodableValue(EncodableList{"config"}), EncodableValue(std::string("config"))}) {
        EXPECT_TRUE(call("connectProxy", arguments).isNotImplemented());
    }
    EXPECT_EQ(events, (std::vector<std::string>(3, "answer:connectProxy")));
    EXPECT_FALSE(runtime->proxyStarted());
    call("disconnectProxy");
    EXPECT_EQ(core->stops, 0);
}

// A disconnect before any connect notifies but never calls stop. After a connect, each disconnect
// stops the core again.
TEST_F(PluginTest, DisconnectStopsOnlyAfterAConnectAndAlwaysNotifies)
{
    call("disconnectProxy");
    EXPECT_EQ(core->stops, 0);
    call("connectProxy", ConnectArguments("11024"));
    call("disconnectProxy");
    EXPECT_EQ(core->stops, 1);
    EXPECT_EQ(proxy->settings(), FakeSystemProxy::userSettings());
    // The marker stays: a second disconnect stops again.
    call("disconnectProxy");
    EXPECT_EQ(core->stops, 2);
    EXPECT_EQ(events,
              (std::vector<std::string>{"proxyDisconnected:1", "answer:disconnectProxy", "proxyConnecting:2",
                                        "proxyConnected:3", "answer:connectProxy", "proxyDisconnected:1",
                                        "answer:disconnectProxy", "proxyDisconnected:1", "answer:disconnectProxy"}));
}

TEST_F(PluginTest, OtherNamesAnswerNullAndDoNothing)
{
    // Method names match exactly and case-sensitively. Unknown names, including the empty one,
    // answer null with no notification, so the 5 events are the 5 answers.
    for (const char *method : {"connectproxy", "ConnectProxy", "DisconnectProxy", "startVpn", ""}) {
        MethodResponse answer = call(method, ConnectArguments("11024"));
        EXPECT_TRUE(answer.isSuccess() && answer.value.isNull()) << method;
    }
    EXPECT_TRUE(core->runs.empty());
    EXPECT_EQ(events.size(), 5u);
}

TEST_F(PluginTest, MalformedMessageGetsAnEmptyAnswer)
{
    bool answered = false;
    // Starts non-empty, so an empty reply proves the handler answered with no bytes rather than
    // never writing.
    vrel::engine::ByteBuffer reply{1};
    // Two bytes the channel cannot decode as a method call.
    engine->appMessenger()->send("proxy_channel", {0xFF, 0x01}, [&](const vrel::engine::ByteBuffer &bytes) {
        reply = bytes;
        answered = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 5000));
    EXPECT_TRUE(reply.empty());
}

TEST_F(PluginTest, StatusQueryReportsWhatRuns)
{
    // Each status query sends the current state as a notification before its answer. The first
    // one, before any connect, only has to be answered.
    call("getProxyStatus");
    call("connectProxy", ConnectArguments("11024"));
    events.clear();
    call("getProxyStatus");
    EXPECT_EQ(events, (std::vector<std::string>{"proxyConnected:3", "answer:getProxyStatus"}));
    call("disconnectProxy");
    events.clear();
    call("getProxyStatus");
    EXPECT_EQ(events, (std::vector<std::string>{"proxyDisconnected:1", "answer:getProxyStatus"}));
}

TEST_F(PluginTest, StartRunsOffTheUiThreadAndKeepsNotificationsBeforeTheAnswer)
{
    // The held run blocks the core's thread. The status query must still be answered, reporting
    // connecting (2), before the run is released.
    core->holdRuns();
    send("connectProxy", ConnectArguments("11024"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return core->runWaiting(); }, 5000));
    // The UI thread still serves the channel while the core starts.
    send("getProxyStatus");
    ASSERT_TRUE(QTest::qWaitFor([this] { return answers.size() == 1; }, 5000));
    core->release();
    waitForAnswers();
    EXPECT_EQ(events, (std::vector<std::string>{"proxyConnecting:2", "proxyConnecting:2", "answer:getProxyStatus",
                                                "proxyConnected:3", "answer:connectProxy"}));
}

TEST_F(PluginTest, AStopQueuedBehindAStartNeverStopsALaterConnect)
{
    // Three calls queued behind a held start run in order: connect, disconnect, connect. The
    // second connect notifies connecting on arrival, but the disconnect only acts after the first
    // start is answered. The result is one stop and a core running on 12000.
    core->holdRuns();
    send("connectProxy", ConnectArguments("11024"));
    send("disconnectProxy");
    send("connectProxy", ConnectArguments("12000"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return core->runWaiting(); }, 5000));
    core->release();
    waitForAnswers();
    EXPECT_EQ(events, (std::vector<std::string>{"proxyConnecting:2", "proxyConnecting:2", "proxyConnected:3",
                                                "answer:connectProxy", "proxyDisconnected:1", "answer:disconnectProxy",
                                                "proxyConnected:3", "answer:connectProxy"}));
    EXPECT_EQ(core->stops, 1);
    EXPECT_TRUE(core->running);
    EXPECT_EQ(proxy->settings()["server"], "127.0.0.1:12000");
    EXPECT_TRUE(runtime->controller().isCoreRunning());
}

TEST_F(PluginTest, LogBackupCallsGoToTheCoreOnlyWithAPath)
{
    // An empty, missing or non-map path answers "" for merge and null for clear, and never reaches
    // the core.
    EXPECT_EQ(*call("MergeNewLogToBackupWithPath", EncodableMap{{"logPath", ""}}).value.get<std::string>(), "");
    EXPECT_EQ(*call("MergeNewLogToBackupWithPath", EncodableMap{}).value.get<std::string>(), "");
    EXPECT_EQ(*call("MergeNewLogToBackupWithPath", EncodableValue()).value.get<std::string>(), "");
    EXPECT_TRUE(call("ClearBackupLogWithPath", EncodableMap{{"logPath", int32_t(1)}}).value.isNull());
    EXPECT_TRUE(core->merges.empty());
    EXPECT_TRUE(core->clears.empty());

    // Non-ASCII path: the core receives it Base64-encoded, as the merges check shows.
    const std::string path = "/home/u/数据/vrelLogs/h-access.log";
    struct Case {
        std::optional<std::string> answer;
        std::string expected;
    };
    // The core answers Base64 JSON. Only success true with data yields that data; a failure, text
    // that is not JSON, or no answer at all yields "".
    const Case cases[] = {
        {proxy_plugin::Base64Encode(R"({"success":true,"data":"/home/u/h-access.log.backup"})"),
         "/home/u/h-access.log.backup"},
        {proxy_plugin::Base64Encode(R"({"success":true,"data":""})"), ""},
        {proxy_plugin::Base64Encode(R"({"success":false,"error":"no log","data":"/x"})"), ""},
        {proxy_plugin::Base64Encode("garbage"), ""},
        {std::nullopt, ""},
    };
    for (const Case &c : cases) {
        core->mergeAnswer = c.answer;
        MethodResponse answer = call("MergeNewLogToBackupWithPath", EncodableMap{{"logPath", path}});
        ASSERT_TRUE(answer.value.is<std::string>());
        EXPECT_EQ(*answer.value.get<std::string>(), c.expected);
    }
    // All five cases reach the core, each with the same encoded path.
    EXPECT_EQ(core->merges, std::vector<std::string>(5, proxy_plugin::Base64Encode(path)));

    core->clearAnswer = proxy_plugin::Base64Encode(R"({"success":false,"error":"busy"})");
    EXPECT_TRUE(call("ClearBackupLogWithPath", EncodableMap{{"logPath", path}}).value.isNull());
    EXPECT_EQ(core->clears, std::vector<std::string>{proxy_plugin::Base64Encode(path)});
    // Log calls send no notifications, so every event is an answer.
    for (const std::string &event : events)
        EXPECT_EQ(event.rfind("answer:", 0), 0u) << event;
}

TEST_F(PluginTest, LogBackupCallsWithoutTheCoreLibraryAnswerEmpty)
{
    // With the core library not loaded, log calls answer empty without reaching the core, and each
    // connect tries the load again.
    restart(false);
    EXPECT_EQ(
        *call("MergeNewLogToBackupWithPath", EncodableMap{{"logPath", "/tmp/h-access.log"}}).value.get<std::string>(),
        "");
    EXPECT_TRUE(call("ClearBackupLogWithPath", EncodableMap{{"logPath", "/tmp/h-access.log"}}).value.isNull());
    EXPECT_TRUE(core->merges.empty());
    EXPECT_TRUE(core->clears.empty());
    // Each connect tries the load again.
    int loadsBefore = core->loads;
    call("connectProxy", ConnectArguments("11024"));
    EXPECT_EQ(core->loads, loadsBefore + 1);
}

TEST_F(PluginTest, ExitCleanupStopsOnceAfterAnyConnectAndAlwaysUnloads)
{
    // Cleanup without any connect never stops the core but still unloads it once.
    runtime->globalCleanup();
    EXPECT_EQ(core->stops, 0);
    EXPECT_EQ(core->unloads, 1);

    restart();
    call("connectProxy", ConnectArguments("11024"));
    call("disconnectProxy");
    runtime->globalCleanup();
    // One stop comes from the disconnect and one from the cleanup, since a connect happened. The
    // unload count is 1 because restart created a new FakeCore.
    EXPECT_EQ(core->stops, 2);
    EXPECT_EQ(core->unloads, 1);
    EXPECT_FALSE(runtime->proxyStarted());
}

TEST_F(PluginTest, ExitCleanupWaitsForAStartInFlightAndUndoesIt)
{
    core->holdRuns();
    send("connectProxy", ConnectArguments("11024"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return core->runWaiting(); }, 5000));
    // globalCleanup blocks until the held start finishes, so the release must come from another
    // thread. Either order of release and waiting ends with the run done and then stopped.
    std::thread releaser([this] { core->release(); });
    // The window and the engine go first.
    library.reset();
    engine.reset();
    runtime->globalCleanup();
    releaser.join();
    EXPECT_EQ(core->runs.size(), 1u);
    EXPECT_EQ(core->stops, 1);
    EXPECT_FALSE(core->running);
    EXPECT_EQ(proxy->settings(), FakeSystemProxy::userSettings());
}

// In its window, the plug-in loads the core library once the window has drawn
// a frame with the application's content in it, not before.
TEST(PluginInAWindow, LoadsTheCoreAfterTheFirstFrameOfTheApplication)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    auto fakeCore = std::make_unique<FakeCore>();
    FakeCore *core = fakeCore.get();
    const std::string dataDir = temp.filePath(QStringLiteral("data")).toStdString();
    proxy_plugin::CorePaths paths{[dataDir] { return dataDir; }, temp.path(), temp.filePath("app_assets")};
    ProxyRuntime runtime(std::move(fakeCore), std::make_unique<FakeSystemProxy>(), paths, [](int) { return true; });

    QQuickWindow window;
    window.resize(120, 80);
    QQuickItem view;
    view.setParentItem(window.contentItem());
    vrel::engine::Engine engine(vrel::engine::EngineProject(temp.path()), &view);
    auto *plugin = new ProxyPlugin(engine.registrarForPlugin("ProxyPlugin"), runtime);
    plugin->setParent(&engine);
    // Asks for a repaint and waits up to 5 s for the frame swap; returns false on timeout.
    const auto nextFrame = [&window] {
        QSignalSpy swapped(&window, &QQuickWindow::frameSwapped);
        window.update();
        return swapped.wait(5000);
    };

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // A drawn frame with an empty view does not finish initialization, and no load has happened
    // yet.
    ASSERT_TRUE(nextFrame());
    EXPECT_FALSE(plugin->initialized().isFinished());
    EXPECT_EQ(core->loads, 0);

    QQuickItem content;
    content.setParentItem(&view);
    // The first frame that contains content triggers the one load.
    ASSERT_TRUE(nextFrame());
    plugin->initialized().waitForFinished();
    EXPECT_EQ(core->loads, 1);
}

TEST(PortText, ReadsLikeAtoi)
{
    // Leading whitespace and a sign are accepted and trailing text is ignored. No digits gives 0,
    // and an overflowing value clamps to INT_MAX.
    const std::pair<std::string, int> cases[] = {
        {"11024", 11024},  {"  11024", 11024}, {"\t+80", 80}, {"-5", -5},
        {"1080abc", 1080}, {"abc", 0},         {"", 0},       {"99999999999", INT_MAX},
    };
    for (const auto &[text, port] : cases)
        EXPECT_EQ(proxy_plugin::ParsePortText(text), port) << text;
}

} // namespace
