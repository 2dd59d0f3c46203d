// The service bootstrap against the fake service: a first start as a guest
// that survives a restart, the retry matrix of /s/v1/init on the injected
// clock, the device-limit path, the user refresh, the start-up configuration
// and the answer models.

#include "common/dialog/device_limit_notice.h"
#include "core/seams/boost.h"
#include "fakes/fake_bootstrap.h"
#include "network/api_notices.h"
#include "network/http_utils.h"
#include "pages/user_support.h"
#include "service/init_service.h"
#include "support/seam_fakes.h"
#include "vrel_async/shared_task.h"
#include "wiring/device_limit_listener.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// A fresh bootstrap on the shared API client, as a new process has it.
class ScopedInitService : public ScopedService<InitSerVice> {
public:
    // Builds the bootstrap over the shared HttpUtils, so its requests go to whatever origin the
    // fixture's TestOrigins returns.
    ScopedInitService() : ScopedService(HttpUtils::instance()) {}
};

// An answer that carries data yet has a nonzero code, such as 4014 with a guest payload on the
// device-limit path.
ServiceReply withData(qint64 code, Json data, const QString &message = QStringLiteral("msg"))
{
    ServiceReply reply = ServiceReply::ok(std::move(data));
    reply.code = code;
    reply.message = message;
    return reply;
}

// No boost running.
struct IdleBoost final : BoostControl {
    // Reports no connection, so the fixture's device-limit sign-out has no boost to stop.
    bool isConnected() const override { return false; }
    QCoro::Task<> disconnectVpn(bool) override { co_return; }
};

class InitServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake service must be listening before its origin is copied into the shared string
        // that TestOrigins reads.
        ASSERT_TRUE(service.start());
        *origin = service.origin();
        runSync(SPUtils::setBool(QStringLiteral("record_log"), true));
    }

    size_t initRequests() { return service.received(QStringLiteral("/s/v1/init")).size(); }

    // Members are built in declaration order and destroyed in reverse. The store therefore exists
    // before the services that use it, and the registrations end before what they point at.
    ScopedStore store{memoryStore()};
    ManualTime time;
    ScopedEventSdk sdk;
    FakeService service;
    FakeBootstrap bootstrap{service};
    // The lambda captures the shared pointer, not the string, so tests can point requests at
    // another server by assigning *origin, as NoNetworkGivesNothingAtOnce does.
    std::shared_ptr<QString> origin = std::make_shared<QString>();
    TestOrigins origins{[o = origin] { return *o; }};
    ScopedRegistration<ServiceDomains> domain{&origins};
    // Usage events reported through the registry reach the gate, as in the app.
    ScopedRegistration<EventReporter> events{std::make_shared<EventSdkService>()};
    ScopedInitService init;
    ScopedUserManager user;
    // The composition root's device-limit sign-out.
    IdleBoost idle;
    DeviceLimitListener signOut{idle};
    // Makes the device-limit sign-out reachable through the registry. Cases that need a running
    // boost register their own for their scope.
    ScopedRegistration<DeviceLimitSignOut> signOutScope{&signOut};
    LogCapture log;
};

} // namespace

TEST(InitInfoTest, ReadingTable)
{
    struct Case {
        const char *name;
        Json json;
        bool readable;
    };
    const std::vector<Case> cases = {
        {"empty", Json::object(), true},
        {"nulls leave fields absent", Json{{"token", nullptr}, {"userInfo", nullptr}, {"vipNotice", nullptr}}, true},
        {"a notice without time", Json{{"vipNotice", {{"type", 2}, {"unit", "hour"}}}}, false},
        {"a token that is a number", Json{{"token", 5}}, false},
        {"a user with a text integer", Json{{"userInfo", {{"tourist", "1"}}}}, false},
        {"a device list that is an object", Json{{"deviceList", Json::object()}}, false},
        {"a popup list that is an object", Json{{"popUpList", Json::object()}}, false},
        {"one bad popup among good ones", Json{{"popUpList", Json::array({1, Json{{"id", 1}}})}}, true},
    };
    // A field of the wrong type, such as a token of 5 or a device list that is an object, makes
    // the whole answer unreadable. Null fields, and a bad entry inside an otherwise good popup
    // list, do not.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InitInfo::fromJson(c.json).has_value(), c.readable);
    }
    // The written keys show that toJson emits token, newDevice and copyWrite even though the input
    // lacked them, and that it leaves out vipNotice even though it was read.
    InitInfo info = *InitInfo::fromJson(Json{{"vipNotice", {{"type", 3}, {"unit", "minute"}, {"time", 5}}},
                                             {"userInfo", {{"uid", "1"}}},
                                             {"deviceList", Json::array({Json{{"id", 1}}})}});
    std::vector<std::string> keys;
    const Json written = info.toJson();
    for (const auto &[key, value] : written.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"token", "newDevice", "copyWrite", "userInfo", "deviceList"}));
    // isToday holds for this notice of type 3 in minutes, while a type 2 notice in days does not.
    EXPECT_TRUE(info.vipNotice->isToday());
    EXPECT_EQ(info.vipNotice->unitStr(), QStringLiteral("分钟"));
}

TEST(VipNoticeTest, Units)
{
    EXPECT_EQ((VipNotice{2, QStringLiteral("hour"), 1}).unitStr(), QStringLiteral("小时"));
    EXPECT_EQ((VipNotice{2, QStringLiteral("day"), 1}).unitStr(), QStringLiteral("天"));
    EXPECT_FALSE((VipNotice{2, QStringLiteral("day"), 1}).isToday());
    EXPECT_EQ(VipNotice::fromJson(Json{{"type", 2}, {"unit", "hour"}, {"time", 3}})->toJson(),
              (Json{{"type", 2}, {"unit", "hour"}, {"time", 3}}));
    // The dialogs count the time in an int: a notice beyond it is unreadable.
    EXPECT_TRUE(VipNotice::fromJson(Json{{"type", 2}, {"unit", "day"}, {"time", 2'147'483'647}}));
    // 2,147,483,647 is the largest int and is accepted. 2,147,483,648 is one above it,
    // -2,147,483,649 is one below the smallest int, and 18,000,000,000,000,000,000 is beyond any
    // signed 64-bit value, so all three are rejected.
    for (const Json &time : {Json(2'147'483'648LL), Json(-2'147'483'649LL), Json(9'000'000'000'000'000'000ULL * 2)})
        EXPECT_FALSE(VipNotice::fromJson(Json{{"type", 2}, {"unit", "day"}, {"time", time}})) << time.dump();
}

TEST(StartupConfigModelTest, DefaultsAndReading)
{
    // The defaults count as under review, so isNotReviewing is false. They also have no probe
    // interval and a non-empty support link.
    const StartupConfigModel def = StartupConfigModel::defConfig();
    EXPECT_TRUE(def.reviewStatus);
    EXPECT_FALSE(def.isNotReviewing());
    EXPECT_FALSE(def.isShowRedemptionCode());
    EXPECT_FALSE(def.probeInterval.has_value());
    EXPECT_FALSE(def.supportStaff.isEmpty());

    // Keys that are absent keep their defaults: reviewStatus stays true and supportStaffId stays
    // the default's. A fractional interval of 7.9 is truncated to 7, not rounded.
    auto noReview = StartupConfigModel::fromJson(Json{{"SupportStaff", "https://s.test"}, {"probe_interval", 7.9}});
    ASSERT_TRUE(noReview.has_value());
    EXPECT_TRUE(noReview->reviewStatus);
    EXPECT_EQ(noReview->supportStaff, QStringLiteral("https://s.test"));
    EXPECT_EQ(noReview->supportStaffId, def.supportStaffId);
    EXPECT_EQ(noReview->probeInterval, 7);
    // A wrong type in one field rejects the whole configuration. The text "60" is not taken as a
    // number.
    EXPECT_FALSE(StartupConfigModel::fromJson(Json{{"reviewStatus", "no"}}).has_value());
    EXPECT_FALSE(StartupConfigModel::fromJson(Json{{"probe_interval", "60"}}).has_value());
    // An interval whose milliseconds would not fit is none: no probing.
    for (const Json &interval : {Json(31'536'001), Json(3e15), Json(9'000'000'000'000'000'000LL)}) {
        // An interval that is too large drops only the interval: the configuration still reads.
        // Together with the next check, 31,536,000 is kept and 31,536,001 is dropped.
        const auto far = StartupConfigModel::fromJson(Json{{"probe_interval", interval}});
        ASSERT_TRUE(far.has_value()) << interval.dump();
        EXPECT_FALSE(far->probeInterval.has_value()) << interval.dump();
    }
    EXPECT_EQ(StartupConfigModel::fromJson(Json{{"probe_interval", 31'536'000}})->probeInterval, 31'536'000);

    struct Case {
        bool review;
        const char *channel;
        bool hidden;
    };
    // Only under review, and only for the channels 2006, 2008 and 2012, are line and mode
    // selection hidden. An empty channel is never hidden.
    const std::vector<Case> cases = {
        {true, "2006", true},   {true, "2008", true},   {true, "2012", true},   {true, "2022", false},
        {false, "2006", false}, {false, "2008", false}, {false, "2012", false}, {true, "", false},
    };
    for (const Case &c : cases) {
        // Starts from the defaults so that the case's review flag and channel are the only inputs
        // that change.
        StartupConfigModel config = def;
        config.reviewStatus = c.review;
        EXPECT_EQ(config.isHideLineAndModeSelect(QString::fromLatin1(c.channel)), c.hidden)
            << c.review << " " << c.channel;
    }
}

TEST_F(InitServiceTest, AFirstStartBecomesAGuestThatSurvivesARestart)
{
    QTemporaryDir folder;
    QString uid;
    QString token;
    {
        // An on-disk store in the temporary folder stands for the first process. Leaving this
        // block destroys its user manager, as an exit would.
        ScopedStore onDisk(std::make_shared<SPStore>(folderOpener(folder.path())));
        runSync(SPUtils::init());
        ScopedUserManager first;
        // With nothing stored, the fake service creates a guest. The first init request carries no
        // authorization header.
        auto info = runSync(init->getInitInfo());
        ASSERT_TRUE(info.has_value());
        uid = first->uid();
        token = first->token();
        EXPECT_EQ(token, bootstrap.lastGuestToken());
        EXPECT_EQ(first->userStatus(), UserStatus::tourist);
        EXPECT_FALSE(first->isLogin());
        EXPECT_FALSE(service.received(QStringLiteral("/s/v1/init"))[0].authorization.has_value());
        EXPECT_FALSE(SPUtils::getString(QStringLiteral("token")).contains(token));
        // Flushes the store so the reopened store below reads what this run saved.
        runSync(SPUtils::current().platformStore()->flush());
    }
    // The next start: the stored user and token, and the service knows it again.
    ScopedStore onDisk(std::make_shared<SPStore>(folderOpener(folder.path())));
    runSync(SPUtils::init());
    // A fresh bootstrap and user manager over the same folder stand for the next process. The user
    // manager restores uid and token from the store.
    ScopedInitService nextProcess;
    ScopedUserManager second;
    EXPECT_EQ(second->uid(), uid);
    EXPECT_EQ(second->token(), token);
    auto again = runSync(InitSerVice::instance().getInitInfo());
    ASSERT_TRUE(again.has_value());
    // The stored token is sent as authorization, and guestsCreated stays at 1, so no second guest
    // is made.
    EXPECT_EQ(service.received(QStringLiteral("/s/v1/init")).back().authorization, token);
    EXPECT_EQ(bootstrap.guestsCreated(), 1);
    EXPECT_EQ(second->uid(), uid);
    runSync(SPUtils::current().platformStore()->flush());
}

TEST_F(InitServiceTest, TheAnswerIsCachedUntilAForcedCall)
{
    ASSERT_TRUE(runSync(init->getInitInfo()).has_value());
    ASSERT_TRUE(runSync(init->getInitInfo()).has_value());
    // The second call is answered from the cache. Only the forced call at the next step reaches
    // the service again.
    EXPECT_EQ(initRequests(), 1u);
    ASSERT_TRUE(runSync(init->getInitInfo(true)).has_value());
    EXPECT_EQ(initRequests(), 2u);
    EXPECT_TRUE(init->cachedInitInfo().has_value());
}

TEST_F(InitServiceTest, RetryMatrix)
{
    enum class Outcome { info, absent };
    struct Case {
        const char *name;
        std::vector<ServiceReply> replies;
        int retryCount;
        size_t requests;
        std::vector<qint64> events;
        Outcome outcome;
    };
    const Json unreadable = {{"vipNotice", {{"type", 2}, {"unit", "hour"}}}};
    const Json guest = {{"token", "token-after-retries"}, {"userInfo", {{"uid", "r1"}, {"tourist", 1}}}};
    // A case's last scripted reply answers every further request: "every answer fails" gives four
    // 500s from one reply. With retryCount 0 a failing bootstrap sends four requests, one plus
    // three retries. With retryCount 3 it sends just one. An unreadable body is reported as code
    // -3.
    const std::vector<Case> cases = {
        {"every answer fails",
         {ServiceReply::withCode(500, QStringLiteral("busy"))},
         0,
         4,
         {500, 500, 500, 500},
         Outcome::absent},
        {"the home bootstrap makes no retry", {ServiceReply::withCode(500)}, 3, 1, {500}, Outcome::absent},
        {"an unreadable answer", {ServiceReply::ok(unreadable)}, 0, 4, {-3, -3, -3, -3}, Outcome::absent},
        {"success after two failures",
         {ServiceReply::withCode(500), ServiceReply::withCode(502), ServiceReply::ok(guest)},
         0,
         3,
         {500, 502},
         Outcome::info},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEventSdk events;
        ScopedInitService fresh;
        service.clearReceived();
        service.script(QStringLiteral("/s/v1/init"), c.replies);

        // The call is started without being awaited, so the loop below can drive the injected
        // clock between attempts.
        auto pending = InitSerVice::instance().getInitInfo(false, c.retryCount);
        // Runs once for each retry; with four requests, once each for requests 1 to 3. At 299 ms
        // no new request may have been sent. The extra 1 ms reaches the 300 ms pause and releases
        // the next request.
        for (size_t request = 1; request < c.requests; ++request) {
            // The failure is reported just before the pause starts.
            ASSERT_TRUE(waitUntil([&] { return initFailureCodes().size() == request; }));
            time.advance(299ms);
            spin(20);
            EXPECT_EQ(initRequests(), request) << "a retry before 300 ms";
            time.advance(1ms);
            ASSERT_TRUE(waitUntil([&] { return initRequests() == request + 1; }));
        }
        // Only the last attempt remains, and runSync waits for it.
        std::optional<InitInfo> result = runSync(std::move(pending));
        EXPECT_EQ(initRequests(), c.requests);
        EXPECT_EQ(initFailureCodes(), c.events);
        EXPECT_EQ(result.has_value(), c.outcome == Outcome::info);
        if (c.outcome == Outcome::info) {
            // A successful retry applies the guest answer to the user, token included.
            EXPECT_EQ(user->token(), QStringLiteral("token-after-retries"));
        }
    }
}

TEST_F(InitServiceTest, NoNetworkGivesNothingAtOnce)
{
    // A server that is started and then stopped leaves an origin that refuses connections. This is
    // reported at once as code -1 with no retries.
    FakeHttpsServer stopped;
    ASSERT_TRUE(stopped.start());
    *origin = stopped.origin();
    stopped.stop();
    EXPECT_FALSE(runSync(init->getInitInfo()).has_value());
    EXPECT_EQ(initFailureCodes(), (std::vector<qint64>{-1}));
    EXPECT_EQ(queuedEvents()[0].second["error_description"], "无网络");
}

TEST_F(InitServiceTest, ATimeOutFailsWithTheTimeOutErrorAndIsCountedTwice)
{
    // The socket is accepted but no TLS answer ever comes, so only the injected clock's 10 s
    // advance can end the request.
    QTcpServer silent; // accepts and never completes TLS
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    std::vector<QTcpSocket *> accepted;
    // Records accepted sockets so the test knows the request reached the server before it advances
    // the clock.
    QObject::connect(&silent, &QTcpServer::newConnection, [&] { accepted.push_back(silent.nextPendingConnection()); });
    *origin = QStringLiteral("https://127.0.0.1:%1").arg(silent.serverPort());
    auto pending = init->getInitInfo(false, 0);
    ASSERT_TRUE(waitUntil([&] { return !accepted.empty(); }));
    time.advance(10s);
    // A timeout throws InitTimeoutError instead of returning nothing, and it is reported as -2 and
    // then -3.
    EXPECT_THROW(runSync(std::move(pending)), InitTimeoutError);
    EXPECT_EQ(initFailureCodes(), (std::vector<qint64>{-2, -3}));
}

// A running boost: its stops, with or without the rating prompt.
struct StoppingBoost final : BoostControl {
    std::vector<bool> stops;
    bool isConnected() const override { return true; }
    QCoro::Task<> disconnectVpn(bool showEvaluation) override
    {
        // Records each stop's showEvaluation flag, so one stop without the rating prompt reads as
        // {false}.
        stops.push_back(showEvaluation);
        co_return;
    }
};

TEST_F(InitServiceTest, TooManyDevicesTurnsThisDeviceIntoTheGuest)
{
    struct Case {
        DialogDismissArea pressed;
        const char *action;
        int logins;
    };
    // The cancel button carries the dialog's login choice: pressing it is reported as "login" and
    // starts one login. The confirm button is reported as "cancel" and starts none.
    const std::vector<Case> cases = {
        {DialogDismissArea::cancelButton, "login", 1},
        {DialogDismissArea::confirmButton, "cancel", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        ScopedEventSdk events;
        ScopedInitService fresh;
        // Signs in as a member with vip 2 first, so the limit has an account to sign out.
        runSync(user->updateAppInfo(*InitInfo::fromJson(
            Json{{"token", "signed-in-token-1"}, {"userInfo", {{"uid", "member"}, {"tourist", 0}, {"vip", 2}}}})));

        StoppingBoost boost;
        // A boost registered only for this case, which reports a connection, so the sign-out must
        // stop it.
        DeviceLimitListener stopping{boost};
        ScopedRegistration<DeviceLimitSignOut> stoppingScope{&stopping};
        RecordingLogin login;
        ScopedRegistration<LoginEntry> entry{&login};
        // The shell's side: the notice on a card answered with the case's button.
        struct Shown {
            QString title;
            QString confirmText;
            SyncDialogOptions options;
        };
        std::vector<Shown> shown;
        const DialogDismissArea pressed = c.pressed;
        // Stands for the shell's dialog layer: it records what the notice asked to show and
        // answers at once with the case's button.
        const DeviceLimitNotice::DialogRunner card =
            [&shown, pressed](QString confirmText, QString title,
                              SyncDialogOptions options) -> QCoro::Task<DialogDismissArea> {
            shown.push_back({title, confirmText, options});
            co_return pressed;
        };
        QObject shell;
        // The connection belongs to `shell` and ends with it at the end of the iteration, so cases
        // do not stack handlers.
        QObject::connect(&ApiNotices::instance(), &ApiNotices::deviceLimitReached, &shell,
                         [card] { vrel::async::startDetached(DeviceLimitNotice::show(card)); });

        // Code 4014 comes with a guest payload and two devices; the device count appears in the
        // log line checked at the end.
        service.script(QStringLiteral("/s/v1/init"),
                       {withData(4014,
                                 Json{{"token", "guest-after-limit-1"},
                                      {"userInfo", {{"uid", "guest"}, {"tourist", 1}}},
                                      {"deviceList", Json::array({Json{{"id", 1}}, Json{{"id", 2}}})}},
                                 QStringLiteral("设备数已达上限"))});
        auto result = runSync(InitSerVice::instance().getInitInfo(true));
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(boost.stops, (std::vector<bool>{false}));
        EXPECT_EQ(user->token(), QStringLiteral("guest-after-limit-1"));
        EXPECT_EQ(user->uid(), QStringLiteral("guest"));
        // The guest payload has no vip field, so 0 proves the member's info was cleared rather
        // than merged.
        EXPECT_EQ(user->userInfo().vip, 0); // cleared before the guest was applied
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].title, QStringLiteral("账号登出"));
        EXPECT_EQ(shown[0].options.content, QStringLiteral("当前账号同时登录设备已达上限，当前设备将切换至游客模式。"));
        EXPECT_EQ(shown[0].confirmText, QStringLiteral("我知道了"));
        EXPECT_EQ(shown[0].options.cancelString, QStringLiteral("立即登录"));
        EXPECT_FALSE(shown[0].options.showCloseButton);
        EXPECT_TRUE(shown[0].options.backType == OverlayDialog::Back::block);
        const auto queued = queuedEvents();
        ASSERT_EQ(queued.size(), 2u);
        EXPECT_EQ(queued[0].first, QStringLiteral("multi_device_logout_popup_view"));
        EXPECT_EQ(queued[1].first, QStringLiteral("multi_device_logout_popup_click"));
        EXPECT_EQ(queued[1].second, (Json{{"action", c.action}}));
        EXPECT_EQ(login.starts.size(), c.logins);
        // The device-limit path leaves no cached answer, so the next getInitInfo asks the service
        // again.
        EXPECT_FALSE(InitSerVice::instance().cachedInitInfo().has_value());
        EXPECT_TRUE(log.has(QStringLiteral("[InitSerVice]  在线设备列表: deviceListSize=2")));
    }
}

TEST_F(InitServiceTest, TheLogoutNoticeReportsTheSameOnBothDeviceLimitPaths)
{
    struct Case {
        const char *name;
        qint64 code; // 4022 on an API request, 4014 on /s/v1/init
        bool dialogLayer;
        std::vector<std::pair<QString, Json>> events;
        int logins;
    };
    const std::vector<std::pair<QString, Json>> shown = {
        {QStringLiteral("multi_device_logout_popup_view"), Json(nullptr)},
        {QStringLiteral("multi_device_logout_popup_click"), Json{{"action", "login"}}}};
    const std::vector<Case> cases = {
        {"4022 with the shell showing it", 4022, true, shown, 1},
        {"4014 with the shell showing it", 4014, true, shown, 1},
        {"4022 without a shell", 4022, false, {}, 0},
        {"4014 without a shell", 4014, false, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEventSdk events;
        ScopedInitService fresh;
        const QString signedIn = QStringLiteral("signed-in-token-") + QString::number(c.code);
        runSync(user->updateAppInfo(*InitInfo::fromJson(
            Json{{"token", signedIn.toStdString()}, {"userInfo", {{"uid", "member"}, {"tourist", 0}}}})));
        const Json guest = {{"token", "guest-after-limit-2"}, {"userInfo", {{"uid", "guest"}, {"tourist", 1}}}};
        const qint64 code = c.code;
        // Init answers 4014 only to the signed-in token and the guest payload to anyone else. A
        // replay after the sign-out therefore succeeds.
        service.on(QStringLiteral("/s/v1/init"), [=](const ServiceRequest &r) {
            ServiceReply reply = ServiceReply::ok(guest);
            if (code == 4014 && r.authorization == signedIn)
                reply.code = 4014;
            return reply;
        });
        // The limited endpoint refuses the signed-in token with 4022 and answers the guest. The
        // post returning code 0 therefore means it was replayed after the switch to guest.
        service.on(QStringLiteral("/s/v1/limited"), [=](const ServiceRequest &r) {
            return r.authorization == signedIn ? ServiceReply::withCode(4022) : ServiceReply::ok(Json{{"guest", true}});
        });
        int dialogsShown = 0;
        const DeviceLimitNotice::DialogRunner card =
            [&dialogsShown](QString, QString, SyncDialogOptions) -> QCoro::Task<DialogDismissArea> {
            ++dialogsShown;
            co_return DialogDismissArea::cancelButton;
        };
        QObject shell;
        if (c.dialogLayer) {
            QObject::connect(&ApiNotices::instance(), &ApiNotices::deviceLimitReached, &shell,
                             [card] { vrel::async::startDetached(DeviceLimitNotice::show(card)); });
        }
        RecordingLogin login;
        ScopedRegistration<LoginEntry> entry{&login};

        if (c.code == 4014) {
            ASSERT_TRUE(runSync(InitSerVice::instance().getInitInfo(true)).has_value());
        } else {
            EXPECT_EQ(runSync(HttpUtils::instance().post(QStringLiteral("/s/v1/limited"))).code, 0);
        }
        // The API client's notice runs beside the replay.
        waitUntil([&] { return queuedEvents().size() >= c.events.size() && login.starts.size() == c.logins; }, 2000);
        spin(20);
        EXPECT_EQ(user->token(), QStringLiteral("guest-after-limit-2"));
        EXPECT_EQ(queuedEvents(), c.events);
        // Without a dialog layer nothing is shown, reported or started, yet the token still
        // becomes the guest's.
        EXPECT_EQ(dialogsShown, c.dialogLayer ? 1 : 0);
        EXPECT_EQ(login.starts.size(), c.logins);
    }
}

TEST_F(InitServiceTest, ARefreshAnsweredWithoutDataFailsAndTheOldTokenIsNeverReplayed)
{
    runSync(user->updateAppInfo(*InitInfo::fromJson(Json{{"token", "expired-token-1"}})));
    // The refresh gets code 0 with no data, which must count as a failure, while the demo call
    // first reports its token as invalid.
    service.script(QStringLiteral("/s/v1/init"), {ServiceReply::ok()}); // code 0 and no data
    service.script(QStringLiteral("/s/v1/demo"),
                   {ServiceReply::withCode(4003, QStringLiteral("token失效")), ServiceReply::ok(Json{{"n", 1}})});
    Pending call(HttpUtils::instance().post(QStringLiteral("/s/v1/demo")));
    // Each refresh failure is logged with its retry number before a 1 s pause on the injected
    // clock. The demo call must stay pending through all three.
    for (int retry = 1; retry <= 3; ++retry) {
        const QString line =
            QStringLiteral("[NetTokenInterceptor] Token refresh failed, retry count: ") + QString::number(retry);
        ASSERT_TRUE(waitUntil([&] { return log.has(line) || call.done(); }, 5000)) << retry;
        ASSERT_FALSE(call.done()) << "the refresh passed as a success";
        time.advance(1s);
    }
    ASSERT_TRUE(waitUntil([&] { return call.done(); }, 5000));
    // After four init requests, the first plus three retries, the call fails with -1010. The demo
    // request is not sent again, and the expired token is kept.
    EXPECT_EQ(waitFor(call).code, -1010);
    EXPECT_EQ(service.received(QStringLiteral("/s/v1/init")).size(), 4u);
    EXPECT_EQ(service.received(QStringLiteral("/s/v1/demo")).size(), 1u);
    EXPECT_EQ(user->token(), QStringLiteral("expired-token-1"));
}

TEST_F(InitServiceTest, UserRefresh)
{
    RecordingPopups popups;
    ScopedRegistration<PopupScheduler> scheduler{&popups};
    // The fake bootstrap knows this token, and the user holds it before the refresh.
    bootstrap.addAccount(QStringLiteral("known-token-123"), Json{{"uid", "known"}, {"tourist", 0}, {"vip", 2}});
    runSync(user->updateAppInfo(*InitInfo::fromJson(Json{{"token", "known-token-123"}})));
    service.script(QStringLiteral("/s/v1/user/info"),
                   {ServiceReply::ok(Json{{"userInfo", {{"uid", "known"}, {"tourist", 0}, {"vip", 2}}},
                                          {"popUpList", Json::array({Json{{"id", 1}}})}}),
                    ServiceReply::withCode(5001, QStringLiteral("no"))});
    // The first user/info reply succeeds with member info. The second, with code 5001, makes the
    // next refresh return false.
    EXPECT_TRUE(runSync(init->updateUserInfo()));
    EXPECT_TRUE(user->isMember());
    EXPECT_TRUE(popups.filtered.empty());
    // A user refresh leaves no cached init answer behind.
    EXPECT_FALSE(init->cachedInitInfo().has_value());
    EXPECT_FALSE(runSync(init->updateUserInfo()));
}

TEST_F(InitServiceTest, TheStartupConfigurationLoadsOnce)
{
    struct RecordingGeo final : GeoFiles {
        std::vector<Json> lists;
        QCoro::Task<> checkAndUpdateGeoFilesWithCache() override { co_return; }
        void updateGeoFiles(const Json &siteDataList) override { lists.push_back(siteDataList); }
    } geo;
    ScopedRegistration<GeoFiles> registered{&geo};
    bootstrap.setStartupConfig(Json{{"reviewStatus", false},
                                    {"SupportStaff", "https://support.test/chat"},
                                    {"siteDataList", Json::array({Json{{"type", "geoip"}}})}});
    int changes = 0;
    QObject::connect(&InitSerVice::instance(), &InitSerVice::startConfigChanged, [&changes] { ++changes; });

    // Before any load, reviewStatus() reports the default true. Contrast isUnderReview, which the
    // next test shows is false until a configuration loads.
    EXPECT_TRUE(init->reviewStatus());
    EXPECT_TRUE(runSync(init->getStartupConfig()));
    EXPECT_TRUE(runSync(init->getStartupConfig()));
    // Two successful calls make one request, one change signal and one update of the geo files.
    EXPECT_EQ(service.received(QStringLiteral("/s/v1/startup")).size(), 1u);
    EXPECT_TRUE(init->isNotReviewing());
    EXPECT_EQ(init->supportStaff(), QStringLiteral("https://support.test/chat"));
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(geo.lists.size(), 1u);
    EXPECT_EQ(geo.lists[0], Json::array({Json{{"type", "geoip"}}}));
}

// Only a loaded start-up configuration that says so puts the client under
// review; before one loads, or after a failed load, it is not.
TEST_F(InitServiceTest, UnderReviewOnlyWithALoadedConfigurationThatSaysSo)
{
    struct Case {
        const char *name;
        std::optional<ServiceReply> reply; // none: nothing loaded yet
        bool underReview;
    };
    const std::vector<Case> cases = {
        {"nothing loaded yet", std::nullopt, false},
        {"a failed load", ServiceReply::withCode(500), false},
        {"loaded, under review", ServiceReply::ok(Json{{"reviewStatus", true}}), true},
        {"loaded, out of review", ServiceReply::ok(Json{{"reviewStatus", false}}), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedInitService fresh;
        // Cases without a reply request nothing, which leaves the configuration unloaded.
        if (c.reply) {
            service.script(QStringLiteral("/s/v1/startup"), {*c.reply});
            runSync(InitSerVice::instance().getStartupConfig());
        }
        EXPECT_EQ(InitSerVice::instance().isUnderReview(), c.underReview);
        // Clears the record so the next case counts only its own startup requests.
        service.clearReceived();
    }
}

TEST_F(InitServiceTest, AFailedOrCancelledLoadKeepsTheDefault)
{
    struct Case {
        const char *name;
        ServiceReply reply;
        bool cancel;
    };
    // A held reply keeps the request open, so the load is still waiting when the token is
    // cancelled.
    ServiceReply held = ServiceReply::ok(Json{{"reviewStatus", false}});
    held.hold = true;
    const std::vector<Case> cases = {
        {"cancelled", held, true},
        {"unreadable", ServiceReply::ok(Json{{"reviewStatus", "no"}}), false},
        {"a service code", ServiceReply::withCode(500), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedInitService fresh;
        service.script(QStringLiteral("/s/v1/startup"), {c.reply});
        vrel::async::CancelToken token;
        auto pending = InitSerVice::instance().getStartupConfig(token);
        if (c.cancel) {
            // Cancelling only after the request has reached the service tests cancelling an
            // in-flight load, not one that never started.
            ASSERT_TRUE(waitUntil([&] { return !service.received(QStringLiteral("/s/v1/startup")).empty(); }));
            token.cancel();
        }
        EXPECT_FALSE(runSync(std::move(pending)));
        // Each of the three failures leaves the default configuration, which counts as under
        // review, and the configuration is not marked as loaded.
        EXPECT_TRUE(InitSerVice::instance().startConfig().reviewStatus);
        EXPECT_FALSE(InitSerVice::instance().isStartupConfigLoaded());
        service.clearReceived();
    }
}
