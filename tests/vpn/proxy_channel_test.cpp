// The library's client of "proxy_channel" against a scripted program side,
// and its log backup calls against the real plug-in and core library.
#include "utils/utils_support.h"

#include "proxy_fakes.h"

#include "engine/engine.h"
#include "engine/messenger_hub.h"
#include "engine/method_channel.h"
#include "proxy_plugin/lib_xray.h"
#include "proxy_plugin/proxy_plugin.h"
#include "proxy_plugin/proxy_runtime.h"
#include "utils/native/channel_value.h"
#include "vpn/proxy_channel_client.h"
#include "vpn/proxy_status_stream.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using vrel::engine::EncodableMap;
using vrel::engine::EncodableValue;
using vrel::engine::MessengerHub;
using vrel::engine::MethodCall;
using vrel::engine::MethodChannel;
using vrel::engine::MethodResponse;
using vrel::engine::MethodResult;

// Runs the event loop ten times, because a delivery made on one turn can post the next one: held
// stream events, channel replies, and notifications sent from inside a script.
void settle()
{
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

// Builds the argument map {"status": n} that every status notification in these tests carries.
EncodableValue statusOf(int32_t status)
{
    return EncodableMap{{EncodableValue("status"), EncodableValue(status)}};
}

// The program's side of "proxy_channel": each request is answered by the
// script for its method (null when there is none); notifications go out in
// the order the script sends them, before its answer, as the plug-in does.
class FakeProgram {
public:
    using Script = std::function<void(FakeProgram &, const MethodCall &, std::unique_ptr<MethodResult>)>;

    FakeProgram()
    {
        // Records the call before its script runs, so arguments can be checked even when the
        // script answers with an error. A method with no script is answered with a null success.
        channel.setMethodCallHandler([this](const MethodCall &call, std::unique_ptr<MethodResult> result) {
            calls.push_back(call);
            auto it = scripts.find(call.method);
            if (it != scripts.end())
                it->second(*this, call, std::move(result));
            else
                result->success();
        });
    }

    void notify(const std::string &method, EncodableValue arguments)
    {
        // Sends from the program side to the client. The client's answer is stored, so tests can
        // tell a handled notification (null success) from one that found no handler (not
        // implemented).
        channel.invokeMethod(method, arguments, [this, method](const MethodResponse &response) {
            notificationAnswers.push_back(response);
        });
    }

    // Notifies the statuses in order, then answers null.
    static Script reporting(std::vector<std::pair<std::string, int32_t>> statuses)
    {
        // Copies the statuses into the script, so the script can be stored and run again for
        // several calls. Because the notifications are sent before success(), the status events
        // come before the call completes.
        return [statuses](FakeProgram &program, const MethodCall &, std::unique_ptr<MethodResult> result) {
            for (const auto &[method, status] : statuses)
                program.notify(method, statusOf(status));
            result->success();
        };
    }

    // One hub joins the two ends: the fake uses programSide(), and clients get appSide().
    MessengerHub hub;
    // Uses the client's own channel name, so the client's requests land on this handler.
    MethodChannel channel{hub.programSide(), ProxyChannelClient::kChannel};
    // Keyed by method name. Assigning to a key changes the answer for the next call of that
    // method.
    std::map<std::string, Script> scripts;
    std::vector<MethodCall> calls;
    std::vector<MethodResponse> notificationAnswers;
};

// What the status listener and the callers saw, in order: "connecting 2",
// "connected 3", ..., and "<operation> done" when an operation completed.
class ProxyChannelTest : public ::testing::Test {
protected:
    // Formats each event as "<type> <status>", for example "connecting 2", and keeps the
    // subscription in the fixture, so later steps can cancel it or check that it is active.
    void listen()
    {
        subscription = client.onStatusChanged().listen(&context, [this](const QVariantMap &event) {
            seen.push_back(
                event.value(QStringLiteral("type")).toString().toStdString() + " " +
                event.value(QStringLiteral("data")).toMap().value(QStringLiteral("status")).toString().toStdString());
        });
    }

    // A connect, its answer dropped.
    void run(QCoro::Task<ProxyStartAnswer> task, const std::string &name)
    {
        // Awaits the start answer and throws it away, so a connect can go through the same Task<>
        // runner as the other operations.
        auto drop = [](QCoro::Task<ProxyStartAnswer> task) -> QCoro::Task<> { co_await task; };
        run(drop(std::move(task)), name);
    }

    void run(QCoro::Task<> task, const std::string &name)
    {
        bool finished = false;
        // Appends "<name> done" only after the operation's task has finished. Its place in `seen`,
        // compared with the status entries, shows whether a status arrived before or after
        // completion.
        auto watch = [](QCoro::Task<> task, ProxyChannelTest *self, std::string name, bool *finished) -> QCoro::Task<> {
            co_await task;
            self->seen.push_back(name + " done");
            *finished = true;
        };
        // The returned task is not awaited. The call starts the watcher, which sets `finished`
        // when the operation ends.
        watch(std::move(task), this, name, &finished);
        // Spins the event loop for up to five seconds. If it times out, the ASSERT leaves only
        // this helper, so the test goes on and fails on its later checks.
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 5000)) << name;
        // Lets notifications posted around the answer reach the listeners before the caller checks
        // `seen`.
        settle();
    }

    // The store is made with logging on before log, program and client exist. Members are built in
    // declaration order, so the client's lines are recorded from its first call.
    ScopedStore store{[] {
        auto store = memoryStore();
        runSync(store->setBool(QStringLiteral("record_log"), true));
        return store;
    }()};
    LogCapture log;
    FakeProgram program;
    // Declared after `program`, because it takes the hub's app side during construction.
    ProxyChannelClient client{program.hub.appSide()};
    // Bounds the fixture listener's lifetime. Listeners are tied to a QObject, and later tests
    // destroy such objects to detach listeners.
    QObject context;
    ProxyStatusStream::Subscription subscription;
    std::vector<std::string> seen;
};

TEST_F(ProxyChannelTest, ConnectReportsItsStatusesBeforeItCompletes)
{
    struct Case {
        const char *name;
        std::vector<std::pair<std::string, int32_t>> reports;
        std::vector<std::string> expected;
    };
    // Both cases run on the same client one after the other. The second shows a connect that ends
    // in disconnected, and both still complete after their reports.
    const Case cases[] = {
        {"started", {{"proxyConnecting", 2}, {"proxyConnected", 3}}, {"connecting 2", "connected 3", "connect done"}},
        {"failed",
         {{"proxyConnecting", 2}, {"proxyDisconnected", 1}},
         {"connecting 2", "disconnected 1", "connect done"}},
    };
    // Attached once for both cases. `seen` is cleared per case, so each case checks only its own
    // events.
    listen();
    for (const Case &c : cases) {
        seen.clear();
        program.scripts["connectProxy"] = FakeProgram::reporting(c.reports);
        ProxyStartRequest request;
        request.config = QStringLiteral("{}");
        request.inboundsPort = QStringLiteral("11024");
        request.address = QStringLiteral("node.example");
        run(client.connectProxy(request), "connect");
        EXPECT_EQ(seen, c.expected) << c.name;
        ASSERT_FALSE(program.calls.empty());
        // The last call is the connect just made. Its arguments are converted to a variant map so
        // they can be compared field by field with what encode() produces.
        const QVariantMap sent = ChannelValue::toVariant(program.calls.back().arguments).toMap();
        EXPECT_EQ(sent, ChannelValue::toVariant(ProxyChannelClient::encode(request)).toMap()) << c.name;
        EXPECT_EQ(sent.value(QStringLiteral("config")), QStringLiteral("{}")) << c.name;
        EXPECT_EQ(sent.value(QStringLiteral("inboundsPort")), QStringLiteral("11024")) << c.name;
        EXPECT_EQ(sent.value(QStringLiteral("address")), QStringLiteral("node.example")) << c.name;
    }
    // Every notification is answered with null.
    ASSERT_EQ(program.notificationAnswers.size(), 4u);
    // Four answers in total: two notifications in each of the two cases.
    for (const MethodResponse &answer : program.notificationAnswers)
        EXPECT_TRUE(answer.isSuccess() && answer.value.isNull());
    // Initialization is logged once across two connects, so the client sets up its handler only on
    // the first request.
    EXPECT_EQ(log.count(QStringLiteral("WindowsProxyController initialize success")), 1);
    // The connect-call line is logged once per connect.
    EXPECT_EQ(log.count(QStringLiteral("WindowsProxyController 代理连接调用。。。")), 2);
    // Each status is logged with its map written as {status: n}, one line per kind of
    // notification.
    EXPECT_TRUE(log.has(QStringLiteral("WindowsProxyController 代理连接中: {status: 2}")));
    EXPECT_TRUE(log.has(QStringLiteral("WindowsProxyController 代理已连接: {status: 3}")));
    EXPECT_TRUE(log.has(QStringLiteral("WindowsProxyController 代理已断开: {status: 1}")));
}

TEST_F(ProxyChannelTest, EventsWaitForTheFirstListenersAndReachEveryListener)
{
    // The connect runs before anyone listens, so its two statuses and the disconnect sent after it
    // are all held.
    program.scripts["connectProxy"] = FakeProgram::reporting({{"proxyConnecting", 2}, {"proxyConnected", 3}});
    run(client.connectProxy({}), "connect");
    program.notify("proxyDisconnected", statusOf(1));
    settle();
    EXPECT_EQ(client.onStatusChanged().heldCount(), 3);

    // Held events come on a later turn, in the order they were sent, to
    // every listener attached by then.
    listen();
    std::vector<std::string> page;
    QObject pageContext;
    ProxyStatusStream::Subscription pageSubscription =
        client.onStatusChanged().listen(&pageContext, [&page](const QVariantMap &event) {
            page.push_back(event.value(QStringLiteral("type")).toString().toStdString());
        });
    // Right after listening, nothing held has arrived yet: only the runner's completion entry is
    // there, and the page listener is still empty.
    EXPECT_EQ(seen, std::vector<std::string>{"connect done"});
    EXPECT_TRUE(page.empty());
    // On the next turns the held events reach both listeners, in the order they were sent.
    settle();
    EXPECT_EQ(seen, (std::vector<std::string>{"connect done", "connecting 2", "connected 3", "disconnected 1"}));
    EXPECT_EQ(page, (std::vector<std::string>{"connecting", "connected", "disconnected"}));
    EXPECT_EQ(client.onStatusChanged().listenerCount(), 2);

    // A listener that comes later hears what follows.
    std::vector<std::string> late;
    // Owned through a pointer so it can be destroyed later to detach this listener.
    auto lateContext = std::make_unique<QObject>();
    // The returned subscription is dropped here, yet the listener still hears the next event.
    // Dropping the handle does not cancel it; only the context's end does.
    client.onStatusChanged().listen(lateContext.get(), [&late](const QVariantMap &event) {
        late.push_back(event.value(QStringLiteral("type")).toString().toStdString());
    });
    program.notify("proxyConnecting", statusOf(2));
    settle();
    EXPECT_EQ(seen.back(), "connecting 2");
    EXPECT_EQ(page.back(), "connecting");
    // The late listener gets only what is sent after it attached, not the events already
    // delivered.
    EXPECT_EQ(late, std::vector<std::string>{"connecting"});

    // One that cancelled, or whose context went, hears nothing more; the
    // others go on.
    pageSubscription.cancel();
    // A cancelled subscription reports itself inactive at once, without an event-loop turn.
    EXPECT_FALSE(pageSubscription.active());
    // Destroying the context detaches the late listener without any call on the stream.
    lateContext.reset();
    program.notify("proxyConnected", statusOf(3));
    settle();
    EXPECT_EQ(seen.back(), "connected 3");
    // Four is the three held events plus the one connecting, so nothing came after the cancel.
    EXPECT_EQ(page.size(), 4u);
    EXPECT_EQ(late.size(), 1u);
    EXPECT_TRUE(subscription.active());
    // Only the fixture's listener is left after the cancel and the context's destruction.
    EXPECT_EQ(client.onStatusChanged().listenerCount(), 1);

    // Nobody listens any more: the events are dropped, not held.
    subscription.cancel();
    program.notify("proxyDisconnected", statusOf(1));
    settle();
    // Events are held only until the first listeners come. Once the last listener leaves, a new
    // event is not kept, so the held count stays at zero.
    EXPECT_EQ(client.onStatusChanged().heldCount(), 0);
    EXPECT_FALSE(client.onStatusChanged().hasListener());
    EXPECT_EQ(seen.back(), "connected 3");
}

TEST_F(ProxyChannelTest, UnknownNotificationsAreAnsweredAndIgnored)
{
    listen();
    // Installs the client's handler without a request, so these notifications are answered by the
    // client rather than by the channel.
    client.initialize();
    // Taken after initialize(), so its own log line is not counted in the comparison.
    const int linesBefore = log.lines.size();
    // Unknown names include a wrong-case "ProxyConnected" and a request-style "getProxyStatus".
    // Each must be answered with null, and none may produce an event or a log line.
    for (const char *method : {"proxyPaused", "getProxyStatus", "ProxyConnected"})
        program.notify(method, statusOf(3));
    settle();
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(log.lines.size(), linesBefore);
    ASSERT_EQ(program.notificationAnswers.size(), 3u);
    for (const MethodResponse &answer : program.notificationAnswers)
        EXPECT_TRUE(answer.isSuccess() && answer.value.isNull());
}

TEST_F(ProxyChannelTest, NotificationsBeforeTheHandlerFindNone)
{
    listen();
    // Neither initialize() nor a request has run, so no handler is installed and the channel
    // answers not-implemented. Listening alone does not initialize the client.
    program.notify("proxyDisconnected", statusOf(1));
    settle();
    EXPECT_TRUE(seen.empty());
    ASSERT_EQ(program.notificationAnswers.size(), 1u);
    EXPECT_TRUE(program.notificationAnswers[0].isNotImplemented());
    EXPECT_FALSE(client.initialized());
}

// The program answers a stop with its idle report: a stop that is the
// process's first request still gets it.
TEST_F(ProxyChannelTest, FirstStopOfTheProcessGetsItsIdleReport)
{
    listen();
    // The idle report is a disconnected notification sent before the answer.
    program.scripts["disconnectProxy"] = FakeProgram::reporting({{"proxyDisconnected", 1}});
    run(client.disconnectProxy(), "disconnect");
    // The report is seen even though this disconnect is the first request. So the request path
    // installs the handler before the program can send it.
    EXPECT_EQ(seen, (std::vector<std::string>{"disconnected 1", "disconnect done"}));
    // A stop sends no arguments.
    EXPECT_TRUE(program.calls.at(0).arguments.isNull());
    EXPECT_TRUE(log.has(QStringLiteral("WindowsProxyController 代理断开调用。。。")));
}

TEST_F(ProxyChannelTest, FailedRequestsAreLoggedAndCompleteQuietly)
{
    struct Case {
        const char *name;
        FakeProgram::Script answer;
        QString error;
    };
    // Two failure shapes: an error answer logged as "code: message", and a not-implemented answer
    // logged with the standard text naming the method and the channel.
    const Case cases[] = {
        {"error answer",
         [](FakeProgram &, const MethodCall &, std::unique_ptr<MethodResult> result) {
             result->error("CORE_BUSY", "core busy");
         },
         QStringLiteral("CORE_BUSY: core busy")},
        // The program answers a connect without a map with an empty message.
        {"empty answer",
         [](FakeProgram &, const MethodCall &, std::unique_ptr<MethodResult> result) { result->notImplemented(); },
         QStringLiteral("No implementation found for method %1 on channel proxy_channel")},
    };
    listen();
    for (const Case &c : cases) {
        // Both operations fail the same way, so one case checks both log lines.
        program.scripts["connectProxy"] = c.answer;
        program.scripts["disconnectProxy"] = c.answer;
        // Cleared per case, so has() cannot match a line left from the previous case.
        log.lines.clear();
        run(client.connectProxy({}), "connect");
        run(client.disconnectProxy(), "disconnect");
        // The template's %1 becomes the method name, for example connectProxy for the connect
        // line.
        EXPECT_TRUE(log.has(QStringLiteral("WindowsProxyController Error connecting proxy: ") +
                            QString(c.error).replace(QStringLiteral("%1"), QStringLiteral("connectProxy"))))
            << c.name << log.lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(log.has(QStringLiteral("WindowsProxyController Error disconnecting proxy: ") +
                            QString(c.error).replace(QStringLiteral("%1"), QStringLiteral("disconnectProxy"))))
            << c.name;
    }
    // Only completion entries: a failed request still completes, and it sends no status event.
    EXPECT_EQ(seen, (std::vector<std::string>{"connect done", "disconnect done", "connect done", "disconnect done"}));

    // No program at all.
    ProxyChannelClient alone;
    log.lines.clear();
    run(alone.connectProxy({}), "alone");
    EXPECT_TRUE(log.has(QStringLiteral(
        "WindowsProxyController Error connecting proxy: No implementation found for method connectProxy on channel "
        "proxy_channel")));
}

TEST_F(ProxyChannelTest, DisposeDropsLaterNotifications)
{
    listen();
    client.initialize();
    program.notify("proxyConnecting", statusOf(2));
    settle();
    // After dispose, the stream is closed, so the notification below reaches no listener.
    client.dispose();
    EXPECT_TRUE(log.has(QStringLiteral("WindowsProxyController dispose success")));
    program.notify("proxyConnected", statusOf(3));
    settle();
    // Only the event sent before dispose was delivered.
    EXPECT_EQ(seen, std::vector<std::string>{"connecting 2"});
    EXPECT_TRUE(client.onStatusChanged().isClosed());
}

TEST_F(ProxyChannelTest, LogBackupCallsGiveTheAnswerOrNothing)
{
    struct Case {
        const char *name;
        FakeProgram::Script answer;
        std::optional<QString> backup;
        QString line;
    };
    // Makes a script that answers every call with the given value.
    const auto answerWith = [](EncodableValue value) -> FakeProgram::Script {
        return [value](FakeProgram &, const MethodCall &, std::unique_ptr<MethodResult> result) {
            result->success(value);
        };
    };
    // The answer decides the result. A text comes back as is, and an empty text stays an engaged
    // empty QString, not nullopt. Null, a non-text value and an error all give nullopt, each with
    // its own log line.
    const Case cases[] = {
        {"merged", answerWith(EncodableValue("/d/vrelLogs/h-access.log.backup")),
         QStringLiteral("/d/vrelLogs/h-access.log.backup"),
         QStringLiteral("WindowsProxyController mergeAccessLogToBackup result: /d/vrelLogs/h-access.log.backup")},
        {"nothing merged", answerWith(EncodableValue("")), QString(""),
         QStringLiteral("WindowsProxyController mergeAccessLogToBackup result: ")},
        {"null", answerWith(EncodableValue()), std::nullopt,
         QStringLiteral("WindowsProxyController mergeAccessLogToBackup result: null")},
        {"not text", answerWith(EncodableValue(int32_t(7))), std::nullopt,
         QStringLiteral("WindowsProxyController mergeAccessLogToBackup error: MergeNewLogToBackupWithPath: the "
                        "answer is not a text")},
        {"error",
         [](FakeProgram &, const MethodCall &, std::unique_ptr<MethodResult> result) { result->error("E", "m"); },
         std::nullopt, QStringLiteral("WindowsProxyController mergeAccessLogToBackup error: E: m")},
    };
    // Only passed through as the logPath argument. No file is touched by the fake.
    const QString path = QStringLiteral("/d/vrelLogs/h-access.log");
    for (const Case &c : cases) {
        program.scripts["MergeNewLogToBackupWithPath"] = c.answer;
        log.lines.clear();
        // The outer optional marks "finished", because a finished call may itself return nullopt.
        std::optional<std::optional<QString>> backup;
        auto watch = [](QCoro::Task<std::optional<QString>> task,
                        std::optional<std::optional<QString>> *out) -> QCoro::Task<> { *out = co_await task; };
        watch(client.mergeAccessLogToBackup(path), &backup);
        ASSERT_TRUE(QTest::qWaitFor([&] { return backup.has_value(); }, 5000)) << c.name;
        EXPECT_EQ(*backup, c.backup) << c.name;
        EXPECT_TRUE(log.has(c.line)) << c.name << ": " << log.lines.join(QLatin1Char('\n')).toStdString();
    }
    // Both backup calls send only {"logPath": path}.
    const EncodableValue expected = EncodableMap{{EncodableValue("logPath"), EncodableValue(path.toStdString())}};
    // The last call is from the final case, so it shows the arguments sent with the error answer
    // too.
    EXPECT_EQ(program.calls.back().arguments, expected);

    log.lines.clear();
    // With no script, the program answers null success, which the client logs as success.
    run(client.clearBackupAccessLog(path), "clear");
    EXPECT_EQ(program.calls.back().method, "ClearBackupLogWithPath");
    EXPECT_EQ(program.calls.back().arguments, expected);
    EXPECT_TRUE(log.has(QStringLiteral("WindowsProxyController clearBackupAccessLog success")));
    // Reuses the error script from the last case, so the clear logs "E: m".
    program.scripts["ClearBackupLogWithPath"] = cases[4].answer;
    run(client.clearBackupAccessLog(path), "clear");
    EXPECT_TRUE(log.has(QStringLiteral("WindowsProxyController clearBackupAccessLog error: E: m")));
}

// The composition root makes the client before the engine is there, gives it
// the messenger, and closes it before the engine goes: the program is reached
// only in between, and a closed client leaves no handler on the messenger.
TEST_F(ProxyChannelTest, AttachedLateAndEndedBeforeTheMessengerGoes)
{
    // Made with no messenger: its requests cannot reach the program until attach().
    ProxyChannelClient late;
    late.onStatusChanged().listen(&context, [this](const QVariantMap &event) {
        seen.push_back(event.value(QStringLiteral("type")).toString().toStdString());
    });
    program.scripts["connectProxy"] = FakeProgram::reporting({{"proxyConnecting", 2}, {"proxyConnected", 3}});
    // Completes without reaching the program, so no call is recorded and no status is seen.
    run(late.connectProxy({}), "before");
    EXPECT_TRUE(program.calls.empty());

    // From here on, requests go over the hub to the fake program.
    late.attach(program.hub.appSide());
    run(late.connectProxy({}), "attached");
    EXPECT_EQ(seen, (std::vector<std::string>{"before done", "connecting", "connected", "attached done"}));
    EXPECT_EQ(program.calls.size(), 1u);

    late.end();
    program.notify("proxyDisconnected", statusOf(1));
    settle();
    // Three answers: the two statuses of the attached connect and this one. The last is
    // not-implemented because end() removed the handler.
    ASSERT_EQ(program.notificationAnswers.size(), 3u);
    EXPECT_TRUE(program.notificationAnswers.back().isNotImplemented()) << "no handler is left on the messenger";
    // After end(), a request again completes without reaching the program, so the call count stays
    // at one.
    run(late.disconnectProxy(), "ended");
    EXPECT_EQ(program.calls.size(), 1u);
    EXPECT_EQ(seen.back(), "ended done");
}

TEST(ProxyStatusStreamTest, ListenerThatIsGoneGetsNothing)
{
    ProxyStatusStream stream;
    std::vector<QString> seen;
    auto context = std::make_unique<QObject>();
    // Added before anyone listens, so the event is held for the first listener.
    stream.add({{QStringLiteral("type"), QStringLiteral("connecting")}});
    stream.listen(context.get(), [&](const QVariantMap &event) { seen.push_back(event.value("type").toString()); });
    // Gone before the held event's turn.
    context.reset();
    settle();
    EXPECT_TRUE(seen.empty());
    // With no live listener left, add() returns false and the event is not held. The held one is
    // gone too.
    EXPECT_FALSE(stream.add({{QStringLiteral("type"), QStringLiteral("connected")}}));
    EXPECT_EQ(stream.heldCount(), 0);
}

TEST(ProxyStatusStreamTest, EventsAddedWhileHeldOnesWaitKeepTheirOrder)
{
    ProxyStatusStream stream;
    std::vector<QString> seen;
    QObject context;
    const auto event = [](const char *type) {
        return QVariantMap{{QStringLiteral("type"), QString::fromLatin1(type)}};
    };
    stream.add(event("a"));
    stream.listen(&context, [&](const QVariantMap &e) { seen.push_back(e.value("type").toString()); });
    // Added while "a" still waits for its turn. It is delivered after "a", not before it.
    stream.add(event("b"));
    stream.close();
    // Closing refuses new events, but "a" and "b", already accepted, still arrive on the next
    // turns.
    EXPECT_FALSE(stream.add(event("c")));
    settle();
    EXPECT_EQ(seen, (std::vector<QString>{"a", "b"}));
}

// The log backup through the real plug-in and the core library, on files in a
// temporary folder.
TEST(ProxyChannelProgramTest, MergeAndClearTheBackupOfARealAccessLog)
{
    ScopedStore store{memoryStore()};
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const std::string dataDir = temp.filePath(QStringLiteral("data")).toStdString();
    // The data folder comes from a callback. The core library is loaded from the build's folder,
    // and the assets go in the temporary folder.
    proxy_plugin::CorePaths paths{[dataDir] { return dataDir; }, QStringLiteral(CORE_LIBRARY_DIR),
                                  temp.filePath(QStringLiteral("app_assets"))};
    auto runtime = std::make_unique<proxy_plugin::ProxyRuntime>(
        std::make_unique<proxy_plugin::LibXray>(QStringLiteral(CORE_LIBRARY_DIR)),
        std::make_unique<proxy_test::FakeSystemProxy>(), paths, [](int) { return true; });
    auto engine = std::make_unique<vrel::engine::Engine>(vrel::engine::EngineProject(temp.path()), nullptr);
    // Parented to the engine, so Qt deletes the plug-in when the engine is destroyed. It keeps a
    // reference to the runtime.
    auto *plugin = new proxy_plugin::ProxyPlugin(engine->registrarForPlugin("ProxyPlugin"), *runtime);
    plugin->setParent(engine.get());
    // Blocks until the plug-in has finished starting, so the first request finds its handler.
    plugin->initialized().waitForFinished();
    ProxyChannelClient client(engine->appMessenger());

    const QString log = temp.filePath(QStringLiteral("vrelLogs/h-access.log"));
    const QString backup = log + QStringLiteral(".backup");
    ASSERT_TRUE(QDir().mkpath(temp.filePath(QStringLiteral("vrelLogs"))));
    {
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Two lines of access log that the merge should copy unchanged.
        file.write("a.example:443 [socksIn -> direct]\nb.example:443 [socksIn -> block]\n");
    }
    // Reads the backup fresh each time. A missing file shows as "<missing>", which tells it apart
    // from an empty file.
    const auto backupText = [&] {
        QFile file(backup);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    };

    // The merge answers with the backup's path, which is the log path plus ".backup".
    EXPECT_EQ(runSync(client.mergeAccessLogToBackup(log)), std::optional<QString>(backup));
    EXPECT_EQ(backupText(), "a.example:443 [socksIn -> direct]\nb.example:443 [socksIn -> block]\n");
    runSync(client.clearBackupAccessLog(log));
    // Clearing leaves the backup as an empty file, not a missing one.
    EXPECT_EQ(backupText(), "");
    // Nothing new in the log: nothing merged.
    const std::optional<QString> again = runSync(client.mergeAccessLogToBackup(log));
    // A merge with nothing new still answers a text, so the result is engaged, and the backup
    // stays empty.
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(backupText(), "");

    // The engine, and the plug-in it owns, go first while the runtime object still exists. The
    // runtime's global cleanup runs only after that.
    engine.reset();
    runtime->globalCleanup();
}

} // namespace
