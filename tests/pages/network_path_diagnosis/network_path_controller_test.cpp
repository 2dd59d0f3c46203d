// The network path diagnosis controller against a stand-in of the program's
// probe: each sequence of stage answers with its states, title, advice and
// report; progress; the 11 s limit; leaving the screen mid-run; consent; the
// route check; the baseline target and the node taken at the start.

#include "core/seams/usage_events.h"
#include "network_path_support.h"
#include "pages/network_path_diagnosis/network_path_diagnosis_controller.h"
#include "support/async_support.h"
#include "support/log_capture.h"
#include "support/seam_fakes.h"
#include "utils/agreement_key.h"
#include "utils/native/native_channel_errors.h"
#include "utils/sp_utils.h"
#include "utils/utils_support.h"
#include "vrel_async/clock.h"
#include "vrel_async/completion.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace path_replies;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using vrel::async::Completion;

namespace {

// Drives NetworkPathDiagnosisController through whole runs with a probe whose calls stay open
// until the test settles them, so each test controls the order and content of the stage answers.
// World feeds the connection state, live node and selected line through the controller's
// Surroundings callbacks. FakeProbe records each call's target, request id, progress callback and
// pending completion. The fixture's answer() settles only the newest call and then pumps, so the
// baseline must be answered before the node stage is asked for. Each test gets its own manual
// clock, store and recording event reporter, and SetUp grants consent.
const QString kMainland = QStringLiteral("223.5.5.5");
// Returned by the fifth Surroundings callback; an in-line line makes this the baseline target, as
// TheRunsIdsTargetsProgressAndReport checks.
const QString kGlobal = QStringLiteral("1.1.1.1");
// The default ip of World::line, so it is the node target whenever the test is not connected and
// leaves the line alone.
const QString kNode = QStringLiteral("203.0.113.7");

// The program's probe: every call waits for the test's answer.
class FakeProbe {
public:
    // One recorded probe call; its coroutine in run() stays suspended on answer until the test
    // completes or fails it.
    struct Call {
        QString target;
        QString requestId;
        NetworkPathProbe::Progress progress;
        std::shared_ptr<Completion<std::optional<QVariantMap>>> answer;
    };

    // Read as the screen reads the program's probe.
    NetworkPathDiagnosisController::Probe probe()
    {
        // The lambda captures this, so the FakeProbe must outlive every controller built from it;
        // the fixture member does.
        return NetworkPathStageProbe([this](QString target, NetworkPathProbe::Progress progress, QString requestId) {
            return run(std::move(target), std::move(progress), std::move(requestId));
        });
    }

    // Records the call before suspending, so calls.size() grows as soon as the controller asks for
    // a stage.
    QCoro::Task<std::optional<QVariantMap>> run(QString target, NetworkPathProbe::Progress progress, QString requestId)
    {
        auto answer = Completion<std::optional<QVariantMap>>::create();
        calls.push_back({target, requestId, std::move(progress), answer});
        co_return co_await answer->wait();
    }

    // Kept in the order the controller asked; tests clear it between cases because answer() always
    // reads back().
    std::vector<Call> calls;
};

// The boost and its lines as the controller reads them.
struct World {
    // Chooses the node target: liveNode when true, otherwise the trimmed line ip.
    bool connected = false;
    QString liveNode;
    // ip is optional and may be blank or a host name; WhetherTheLineCanBeMeasured overwrites it
    // per case.
    RouteInfo line{.name = QStringLiteral("香港专线"),
                   .ip = kNode,
                   .vpnRegionEndId = 11,
                   .vpnRegionEnd = QStringLiteral("中国香港")};
    // When true the baseline goes to the global resolver, otherwise to the mainland one.
    bool inLine = false;

    // The callbacks read the fields when called, so edits after make() are visible; the controller
    // still keeps the line it took at start.
    NetworkPathDiagnosisController::Surroundings surroundings()
    {
        return {[this] { return connected; }, [this] { return liveNode; }, [this] { return line; },
                [this] { return inLine; },    [] { return kGlobal; },      [] { return kMainland; }};
    }
};

// How a stage is answered: a reply made from its request id and target, no
// answer, an error of the program, or nothing within the limit.
struct Answer {
    // silence lets the stage limit pass before the call is completed, so the late answer must be
    // ignored.
    enum Kind { reply, absent, error, silence } kind = reply;
    // Receives the call's own request id and target, so a reply echoes them unless the lambda
    // deliberately changes one.
    std::function<QVariantMap(const QString &id, const QString &target)> make;
};

// The default status marks a finished task; "task_timeout" is passed to model a task that ran out
// of time.
Answer replying(QVariantList samples, const char *status = "completed")
{
    return {Answer::reply, [samples, status](const QString &id, const QString &target) {
                return path_replies::reply(id, target, samples, status);
            }};
}

class PathDiagnosisTest : public ::testing::Test {
protected:
    // Consent is on by default so runs report; WithoutConsentNothingIsReported turns it off again.
    void SetUp() override { runSync(SPUtils::setBool(kAgreementKey, true)); }

    std::unique_ptr<NetworkPathDiagnosisController> make()
    {
        return std::make_unique<NetworkPathDiagnosisController>(
            NetworkPathDiagnosisController::Parts{world.surroundings(), probe.probe()});
    }

    // Answers the newest call.
    void answer(const Answer &how)
    {
        // Answering when no call is pending fails the test at once.
        ASSERT_FALSE(probe.calls.empty());
        const FakeProbe::Call &call = probe.calls.back();
        switch (how.kind) {
        case Answer::reply:
            call.answer->complete(how.make(call.requestId, call.target));
            break;
        case Answer::absent:
            call.answer->complete(std::nullopt);
            break;
        case Answer::error:
            // Fails the completion with a NativeChannelError, so the controller sees an exception
            // instead of a value.
            call.answer->fail(std::make_exception_ptr(
                NativeChannelError(QStringLiteral("ICMP_PROBE_FAILED"), QStringLiteral("ICMP 回复异常：11050"))));
            break;
        case Answer::silence:
            // Advancing by exactly kStageLimit fires the controller's timeout; the pump lets it
            // act on that before the late answer arrives.
            clock.advance(NetworkPathDiagnosisController::kStageLimit);
            // The program's answer after the limit is dropped.
            pump();
            // With no make the late answer is an empty map.
            call.answer->complete(how.make ? how.make(call.requestId, call.target) : QVariantMap());
            break;
        }
        // Lets the controller read the answer and, if it goes on, ask for the node before the test
        // counts calls.
        pump();
    }

    // The stage ids of the reported replies, each without the run id.
    QStringList reportedStages() const
    {
        QStringList out;
        // Each event's "result" field is itself a JSON string whose keys are request ids such as
        // "<uuid>-node"; the last '-' section gives the stage id, and ordered_json keeps the
        // stages in order.
        for (const QString &params : events.paramsOf(QStringLiteral("network_detection_result"))) {
            const Json json = Json::parse(params.toStdString());
            EXPECT_TRUE(json["result"].is_string());
            const Json replies = Json::parse(json["result"].get<std::string>());
            for (const auto &[key, value] : replies.items())
                out << QString::fromStdString(key).section(QLatin1Char('-'), -1);
        }
        return out;
    }

    // Time moves only through advance(), so the stage limit fires only where a test asks for it.
    vrel::async::ManualClock clock;
    // Declared after clock because it refers to it; it stays installed for the fixture's lifetime.
    vrel::async::ScopedClock useClock{clock};
    // Members are built before SetUp, so the consent flag written there lands in this store.
    ScopedStore store{memoryStore()};
    RecordingEvents events;
    // Registers events as the EventReporter, so every report the controller makes is recorded
    // here.
    ScopedRegistration<EventReporter> reporting{&events};
    World world;
    FakeProbe probe;
};

} // namespace

TEST_F(PathDiagnosisTest, EachSequenceOfStageAnswers)
{
    using S = NetworkPathStageStatus;
    // Ten samples of 20 ms with the fifth lost: a partial stage that still counts as normal.
    std::vector<std::optional<double>> oneLost(10, 20.0);
    oneLost[4] = std::nullopt;
    // Every packet lost: the baseline fails, yet the node stage still runs.
    const QVariantList allLost = samples(std::vector<std::optional<double>>(10, std::nullopt));
    QVariantList sendFailed = uniform(30);
    // A single send failure, unlike a lost packet, fails the baseline and ends the run before the
    // node stage.
    sendFailed[2] = unanswered("send_failed");
    QVariantList partNode = samples(oneLost);
    // Index 4 lost, 8 timed out and 9 never sent, so only seven of ten samples carry a time.
    partNode[8] = unanswered("task_timeout");
    partNode[9] = unanswered("not_sent");
    // The reply names a request id the controller never issued, so it is rejected and not
    // reported.
    const Answer otherId{Answer::reply, [](const QString &, const QString &target) {
                             return reply(QStringLiteral("someone-else-node"), target, uniform(60));
                         }};
    const Answer otherTarget{Answer::reply, [](const QString &id, const QString &) {
                                 return reply(id, QStringLiteral("198.51.100.1"), uniform(60));
                             }};
    // A packetCount of 0 makes an otherwise normal reply unreadable.
    const Answer badSample{Answer::reply, [](const QString &id, const QString &target) {
                               QVariantMap map = reply(id, target, uniform(60));
                               map.insert(QStringLiteral("packetCount"), 0);
                               return map;
                           }};

    struct Case {
        const char *name;
        Answer baseline;
        std::optional<Answer> node; // none: no node stage is asked for
        S baselineStatus;
        S nodeStatus;
        // Whether the controller reports a timeout; it differs from a plain failure in title and
        // error text.
        bool timedOut;
        QString title;
        NetworkPathAdvice advice;
        // Stage ids expected in the reported event, in order; empty means no event was reported.
        QStringList reported;
        // Expected errorText(); an empty string means no error is shown.
        QString error;
    };
    // Title shared by every failure that is not a timeout.
    const QString incomplete = QStringLiteral("检测未完成");
    // Error text used when no usable reply came back for a stage.
    const QString invalid = QStringLiteral("检测未完成或返回数据无效，请重试。");
    // Worked example: a 30 ms baseline with a 200 ms node gives routeIssue, while 60 ms gives
    // networkNormal.
    const std::vector<Case> cases = {
        {"both complete, slow line",
         replying(uniform(30)),
         replying(uniform(200)),
         S::complete,
         S::complete,
         false,
         QStringLiteral("检测完成"),
         NetworkPathAdvice::routeIssue,
         {"baseline", "node"},
         QString()},
        {"both normal",
         replying(uniform(30)),
         replying(uniform(60)),
         S::complete,
         S::complete,
         false,
         QStringLiteral("检测完成"),
         NetworkPathAdvice::networkNormal,
         {"baseline", "node"},
         QString()},
        {"resolver unreachable, the node still measured",
         replying(allLost),
         replying(uniform(60)),
         S::failed,
         S::complete,
         false,
         QStringLiteral("检测完成"),
         NetworkPathAdvice::baselineIssue,
         {"baseline", "node"},
         QString()},
        {"baseline lost one packet",
         replying(samples(oneLost)),
         replying(uniform(60)),
         S::partial,
         S::complete,
         false,
         QStringLiteral("检测完成"),
         NetworkPathAdvice::networkNormal,
         {"baseline", "node"},
         QString()},
        {"baseline task timed out",
         replying(uniform(30), "task_timeout"),
         std::nullopt,
         S::failed,
         S::waiting,
         true,
         QStringLiteral("检测超时"),
         NetworkPathAdvice::detectionIncomplete,
         {"baseline"},
         QStringLiteral("检测超时")},
        {"baseline send failed once",
         replying(sendFailed),
         std::nullopt,
         S::failed,
         S::waiting,
         false,
         incomplete,
         NetworkPathAdvice::detectionIncomplete,
         {"baseline"},
         incomplete},
        {"node answers another request",
         replying(uniform(30)),
         otherId,
         S::complete,
         S::failed,
         false,
         incomplete,
         NetworkPathAdvice::detectionIncomplete,
         {"baseline"},
         invalid},
        {"node answers for another target",
         replying(uniform(30)),
         otherTarget,
         S::complete,
         S::failed,
         false,
         incomplete,
         NetworkPathAdvice::detectionIncomplete,
         {"baseline"},
         invalid},
        {"node reply unreadable",
         replying(uniform(30)),
         badSample,
         S::complete,
         S::failed,
         false,
         incomplete,
         NetworkPathAdvice::detectionIncomplete,
         {"baseline"},
         invalid},
        {"node task timed out with some samples",
         replying(uniform(30)),
         replying(partNode, "task_timeout"),
         S::complete,
         S::partial,
         true,
         QStringLiteral("检测超时"),
         NetworkPathAdvice::detectionIncomplete,
         {"baseline", "node"},
         QStringLiteral("检测超时，以下为部分结果。")},
        {"node without an answer",
         replying(uniform(30)),
         Answer{Answer::absent, {}},
         S::complete,
         S::failed,
         false,
         incomplete,
         NetworkPathAdvice::detectionIncomplete,
         {"baseline"},
         invalid},
        {"program error on the node",
         replying(uniform(30)),
         Answer{Answer::error, {}},
         S::complete,
         S::failed,
         false,
         incomplete,
         NetworkPathAdvice::detectionIncomplete,
         {"baseline"},
         invalid},
        {"baseline without an answer",
         Answer{Answer::absent, {}},
         std::nullopt,
         S::failed,
         S::waiting,
         false,
         incomplete,
         NetworkPathAdvice::detectionIncomplete,
         {},
         invalid},
        {"program error on the baseline",
         Answer{Answer::error, {}},
         std::nullopt,
         S::failed,
         S::waiting,
         false,
         incomplete,
         NetworkPathAdvice::detectionIncomplete,
         {},
         invalid},
        {"baseline past 11 s",
         Answer{Answer::silence, {}},
         std::nullopt,
         S::failed,
         S::waiting,
         true,
         QStringLiteral("检测超时"),
         NetworkPathAdvice::detectionIncomplete,
         {},
         QStringLiteral("检测超时，请重新检测。")},
        {"node past 11 s",
         replying(uniform(30)),
         Answer{Answer::silence, {}},
         S::complete,
         S::failed,
         true,
         QStringLiteral("检测超时"),
         NetworkPathAdvice::detectionIncomplete,
         {"baseline"},
         QStringLiteral("检测超时，请重新检测。")},
    };
    // Each case gets a fresh controller and cleared calls and events; the clock and world carry
    // over unchanged.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        events.events.clear();
        probe.calls.clear();
        auto controller = make();
        // Holds the started run; it is not done while a probe call is still pending.
        Pending<void> run(controller->startDetection());
        // startDetection asks for the baseline before it first suspends.
        ASSERT_EQ(probe.calls.size(), 1u);
        EXPECT_EQ(controller->baselineStageStatus(), S::detecting);
        EXPECT_TRUE(controller->isDetecting());
        EXPECT_FALSE(controller->canStartDetection());
        answer(c.baseline);
        // The node call only appears after the baseline answer has been pumped.
        if (c.node) {
            ASSERT_EQ(probe.calls.size(), 2u);
            EXPECT_EQ(controller->nodeStageStatus(), S::detecting);
            answer(*c.node);
        }
        ASSERT_TRUE(run.done());
        // No case leads to a third probe call.
        EXPECT_EQ(probe.calls.size(), c.node ? 2u : 1u);
        EXPECT_EQ(controller->baselineStageStatus(), c.baselineStatus);
        EXPECT_EQ(controller->nodeStageStatus(), c.nodeStatus);
        EXPECT_EQ(controller->timedOut(), c.timedOut);
        EXPECT_EQ(controller->resultTitle(), c.title);
        EXPECT_EQ(controller->advice(), c.advice);
        EXPECT_EQ(controller->errorText(), c.error);
        EXPECT_FALSE(controller->isDetecting());
        EXPECT_TRUE(controller->hasStarted());
        EXPECT_TRUE(controller->canStartDetection());
        EXPECT_EQ(reportedStages(), c.reported);
        // The node reply that did not belong leaves the baseline's result.
        if (c.nodeStatus == S::failed && !c.reported.contains(QStringLiteral("node")) && controller->result()) {
            EXPECT_FALSE(controller->result()->node().has_value());
        }
    }
}

TEST_F(PathDiagnosisTest, TheRunsIdsTargetsProgressAndReport)
{
    // Makes the global resolver the baseline target.
    world.inLine = true;
    auto controller = make();
    Pending<void> run(controller->startDetection());
    ASSERT_EQ(probe.calls.size(), 1u);
    // An in-line line among the lines: the global resolver first.
    EXPECT_EQ(probe.calls[0].target, kGlobal);
    // The run id is a lowercase version 4 UUID; each stage's request id is it plus the stage name.
    const QRegularExpression uuid(
        QStringLiteral("^([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})-baseline$"));
    const QRegularExpressionMatch id = uuid.match(probe.calls[0].requestId);
    ASSERT_TRUE(id.hasMatch()) << probe.calls[0].requestId.toStdString();

    // The line changes during the run: the node measured is the one taken at
    // the start.
    world.line.ip = QStringLiteral("198.51.100.20");
    world.line.vpnRegionEnd = QStringLiteral("美国");
    // Progress within a stage never goes back: 3 followed by 2 still reads 3.
    probe.calls[0].progress(3);
    EXPECT_EQ(controller->progress(), 3);
    probe.calls[0].progress(2);
    EXPECT_EQ(controller->progress(), 3);
    // A finished stage counts its full 10, whatever it last reported.
    answer(replying(uniform(30)));
    EXPECT_EQ(controller->progress(), 10);
    ASSERT_EQ(probe.calls.size(), 2u);
    EXPECT_EQ(probe.calls[1].target, kNode);
    // The node stage reuses the run id taken from the baseline request.
    EXPECT_EQ(probe.calls[1].requestId, id.captured(1) + QStringLiteral("-node"));
    // A late report of the finished stage changes nothing.
    probe.calls[0].progress(10);
    probe.calls[1].progress(4);
    // The baseline's late 10 is ignored and the node's 4 is added: 10 + 4 = 14.
    EXPECT_EQ(controller->progress(), 14);
    answer(replying(uniform(200)));
    // Both stages finished: 10 + 10 = 20.
    EXPECT_EQ(controller->progress(), 20);
    ASSERT_TRUE(run.done());

    // The region of the line as it was: 200 ms to "中国香港" is high.
    EXPECT_EQ(controller->routeRegion(), QStringLiteral("中国香港"));
    EXPECT_EQ(controller->baselineQuality(), NetworkPathQuality::normal);
    EXPECT_EQ(controller->nodeQuality(), NetworkPathQuality::high);
    EXPECT_EQ(controller->advice(), NetworkPathAdvice::routeIssue);
    EXPECT_EQ(controller->adviceText(), QStringLiteral("尝试重新连接Wi-Fi/重启移动网络、切换线路后重新测试"));
    ASSERT_TRUE(controller->routeSnapshot());
    EXPECT_EQ(controller->routeSnapshot()->ip, kNode);
    EXPECT_EQ(controller->routeSnapshot()->name, QStringLiteral("香港专线"));

    // One event with both replies as the program sent them, in stage order.
    ASSERT_EQ(events.names(), QStringList{QStringLiteral("network_detection_result")});
    const Json params = Json::parse(events.paramsOf(QStringLiteral("network_detection_result"))[0].toStdString());
    // The event carries only the "result" parameter.
    ASSERT_EQ(params.size(), 1u);
    const std::string text = params["result"].get<std::string>();
    // The reported text is compact JSON with no line breaks.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    const Json replies = Json::parse(text);
    ASSERT_EQ(replies.size(), 2u);
    // The first key is the baseline's request id, which keeps stage order.
    EXPECT_EQ(replies.begin().key(), probe.calls[0].requestId.toStdString());
    const Json &first = replies.begin().value();
    EXPECT_EQ(first["timestampSource"], "icmp_api");
    EXPECT_TRUE(first["packetCount"].is_number_integer());
    EXPECT_TRUE(first["baseline"]["samples"][0]["rttMs"].is_number_float());
    EXPECT_TRUE(first["baseline"]["samples"][0]["sentAtMs"].is_number_integer());
    // The baseline reply carries no node part.
    EXPECT_TRUE(first["node"].is_null());
    // repliesJson is the same replies pretty-printed with an indent of 2.
    EXPECT_EQ(QString::fromStdString(replies.dump(2)), controller->repliesJson());
}

TEST_F(PathDiagnosisTest, LeavingTheScreenMidRunChangesNothingAfterwards)
{
    // Closes once while the baseline is pending and once while the node is.
    for (const bool inNodeStage : {false, true}) {
        SCOPED_TRACE(inNodeStage ? "during the node stage" : "during the baseline stage");
        events.events.clear();
        probe.calls.clear();
        auto controller = make();
        Pending<void> run(controller->startDetection());
        // Answering the baseline moves the run into the node stage before the close.
        if (inNodeStage)
            answer(replying(uniform(30)));
        const NetworkPathStageStatus baseline = controller->baselineStageStatus();
        const NetworkPathStageStatus node = controller->nodeStageStatus();
        // After this call progress, answers and restarts are all ignored.
        controller->onClose();
        probe.calls.back().progress(5);
        const int progress = controller->progress();
        // Arrives after the close: no node call follows, the statuses stay frozen and nothing is
        // reported.
        answer(replying(uniform(40)));
        ASSERT_TRUE(run.done());
        EXPECT_EQ(probe.calls.size(), inNodeStage ? 2u : 1u);
        EXPECT_EQ(controller->baselineStageStatus(), baseline);
        EXPECT_EQ(controller->nodeStageStatus(), node);
        // The closed run never leaves its detecting state.
        EXPECT_TRUE(controller->isDetecting());
        EXPECT_EQ(controller->progress(), progress);
        EXPECT_TRUE(events.events.empty());
        // A closed controller starts nothing.
        runSync(controller->startDetection());
        EXPECT_EQ(probe.calls.size(), inNodeStage ? 2u : 1u);
    }

    // The controller goes while its probe is out: the answer finds nothing.
    probe.calls.clear();
    // Closed and destroyed while its baseline call is still pending.
    auto gone = make();
    Pending<void> run(gone->startDetection());
    gone->onClose();
    gone.reset();
    answer(replying(uniform(30)));
    // The suspended run still completes after its controller is gone.
    EXPECT_TRUE(run.done());
    EXPECT_TRUE(events.events.empty());
}

TEST_F(PathDiagnosisTest, AReplyArrivingAfterLeavingIsNotRead)
{
    // Dropped before it is read: even one that cannot be read or answers
    // another stage leaves no failure in the log.
    const Answer unreadable{Answer::reply, [](const QString &id, const QString &target) {
                                // A still-running status makes this reply unreadable if it were
                                // read.
                                QVariantMap map = reply(id, target, uniform(60));
                                map.insert(QStringLiteral("status"), QStringLiteral("running"));
                                return map;
                            }};
    const Answer otherId{Answer::reply, [](const QString &, const QString &target) {
                             // An id that does not match this run's baseline request.
                             return reply(QStringLiteral("someone-else-baseline"), target, uniform(60));
                         }};
    const std::vector<std::pair<const char *, Answer>> answers = {
        {"readable", replying(uniform(30))}, {"unreadable", unreadable}, {"another stage's", otherId}};
    for (const auto &[name, late] : answers) {
        SCOPED_TRACE(name);
        probe.calls.clear();
        // Captured per case so one case's log cannot hide another's.
        LogCapture log;
        auto controller = make();
        Pending<void> run(controller->startDetection());
        controller->onClose();
        answer(late);
        ASSERT_TRUE(run.done());
        EXPECT_FALSE(run.failed());
        EXPECT_FALSE(log.anyContains(QStringLiteral("读取检测结果失败"))) << log.lines.join(u'\n').toStdString();
        // The late reply never moves the baseline out of detecting.
        EXPECT_EQ(controller->baselineStageStatus(), NetworkPathStageStatus::detecting);
        EXPECT_EQ(controller->errorText(), QString());
        EXPECT_TRUE(controller->repliesJson().isEmpty());
        EXPECT_TRUE(events.events.empty());
    }
}

TEST_F(PathDiagnosisTest, WithoutConsentNothingIsReported)
{
    // Withdraws the consent that SetUp gave.
    runSync(SPUtils::setBool(kAgreementKey, false));
    // The program's probe answers nothing without consent.
    auto controller = make();
    Pending<void> first(controller->startDetection());
    answer(Answer{Answer::absent, {}});
    ASSERT_TRUE(first.done());
    EXPECT_EQ(controller->baselineStageStatus(), NetworkPathStageStatus::failed);
    EXPECT_EQ(controller->resultTitle(), QStringLiteral("检测未完成"));
    // Replies read while consent is not (or no longer) given stay here.
    Pending<void> second(controller->startDetection());
    answer(replying(uniform(30)));
    // The newest call is now the node stage, so this answers the node.
    answer(replying(uniform(60)));
    ASSERT_TRUE(second.done());
    EXPECT_EQ(controller->resultTitle(), QStringLiteral("检测完成"));
    // Neither run reports anything while consent is off.
    EXPECT_TRUE(events.events.empty());
}

TEST_F(PathDiagnosisTest, WhetherTheLineCanBeMeasured)
{
    struct Case {
        const char *name;
        bool connected;
        QString live;
        // Copied into the optional line ip; nullopt means the line has no address.
        std::optional<QString> selected;
        QString reason;
    };
    const QString noLiveNode = QStringLiteral("未取得当前 VPN 的实际节点 IP，请重新连接后再检测。");
    const QString notIpv4 = QStringLiteral("当前线路地址不支持检测，仅支持 IPv4 地址。");
    const QString noLine = QStringLiteral("请先选择具有有效 IP 的线路后再检测。");
    // When connected the live node decides even if the line holds a host name; when not connected
    // the trimmed line ip decides, and an empty or blank ip counts as no line.
    const std::vector<Case> cases = {
        {"connected, the live node", true, QStringLiteral("203.0.113.9"), QStringLiteral("node.example"), QString()},
        {"connected without a live node", true, QString(), kNode, noLiveNode},
        {"connected to a host name", true, QStringLiteral("node.example"), kNode, notIpv4},
        {"the selected line", false, QString(), QStringLiteral(" 203.0.113.7 "), QString()},
        {"a line with a host name", false, QStringLiteral("203.0.113.9"), QStringLiteral("hk.node.example"), notIpv4},
        {"a line with an IPv6 address", false, QString(), QStringLiteral("2001:db8::1"), notIpv4},
        {"a line without an address", false, QString(), std::nullopt, noLine},
        {"a line with a blank address", false, QString(), QStringLiteral("  "), noLine},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        probe.calls.clear();
        world.connected = c.connected;
        world.liveNode = c.live;
        world.line.ip = c.selected;
        auto controller = make();
        // The reason is known before any run, from the surroundings alone.
        EXPECT_EQ(controller->routeUnavailableReason(), c.reason);
        EXPECT_EQ(controller->canStartDetection(), c.reason.isEmpty());
        Pending<void> run(controller->startDetection());
        // A refused start finishes at once without a probe call and leaves hasStarted false.
        if (!c.reason.isEmpty()) {
            EXPECT_TRUE(run.done());
            EXPECT_TRUE(probe.calls.empty());
            EXPECT_FALSE(controller->hasStarted());
            continue;
        }
        answer(replying(uniform(30)));
        ASSERT_EQ(probe.calls.size(), 2u);
        // Not connected, no in-line line: the mainland resolver, then the node.
        EXPECT_EQ(probe.calls[0].target, kMainland);
        // The node target is the live node when connected, otherwise the line ip with its spaces
        // trimmed.
        EXPECT_EQ(probe.calls[1].target, c.connected ? c.live : c.selected->trimmed());
        answer(replying(uniform(30)));
        EXPECT_TRUE(run.done());
    }
}
