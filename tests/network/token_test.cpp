// The token stage: refresh and replay on 4003, the device-limit path on 4022.

#include "api_test_support.h"
#include "common/dialog/device_limit_notice.h"
#include "core/seams/boost.h"
#include "network/api_notices.h"
#include "vrel_async/shared_task.h"
#include "wiring/device_limit_listener.h"

#include <gtest/gtest.h>

namespace {

using vrel::async::ManualClock;
using vrel::async::ScopedClock;

class TokenStage : public ::testing::Test {
protected:
    // Sets up the service, points the active domain at it and gives the user the stale
    // "old-token". The init route counts the tokens it issues, so the nth refresh yields
    // "new-token-n"; the demo route rejects only the old token, with 4003.
    void SetUp() override
    {
        ASSERT_TRUE(service.start());
        domains.active = service.origin();
        user.token = QStringLiteral("old-token");
        service.on(QStringLiteral("/s/v1/init"), [this](const ServiceRequest &) {
            // The counter is increased before the token is built, so the first refresh returns
            // "new-token-1".
            ++issued;
            return ServiceReply::ok(Json{{"token", "new-token-" + std::to_string(issued)}});
        });
        // Answers 4003 to the old token, else echoes the request's "n".
        service.on(QStringLiteral("/s/v1/demo"), [](const ServiceRequest &r) {
            // Only the literal old token is rejected; any other token, or no authorization at all,
            // gets the echo.
            if (r.authorization == QStringLiteral("old-token"))
                return ServiceReply::withCode(4003, QStringLiteral("token失效"));
            // If the service could not read the body as a JSON object, the echo holds null; a
            // missing "n" also gives null through value's default.
            const bool readable = r.plain && r.plain->is_object();
            return ServiceReply::ok(Json{{"n", readable ? r.plain->value("n", Json()) : Json()}});
        });
    }

    // The paths of all requests, across every route, in the order the service received them; tests
    // use it to check the exact sequence.
    std::vector<QString> paths() const
    {
        std::vector<QString> out;
        for (const auto &r : service.received())
            out.push_back(r.raw.path);
        return out;
    }

    ScopedMemoryStore store{true};
    ScopedFixedIdentity identity;
    LogCapture log;
    FakeService service;
    TestDomains domains;
    TestUser user;
    int issued = 0;
    // Declared after domains and user, so these registrations are destroyed first and never point
    // at destroyed members.
    ScopedRegistration<ServiceDomains> domainHook{&domains};
    ScopedRegistration<UserSession> userHook{&user.session};
};

TEST_F(TokenStage, RefreshesOnceAndReplaysTheFirstAttempt)
{
    // finishWithin gives an empty optional if the call does not finish in time.
    auto answer = finishWithin(HttpUtils::instance().post(QStringLiteral("/s/v1/demo"), Json{{"n", 1}}));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->code, 0);
    EXPECT_EQ(answer->data->dump(), R"({"n":1})");
    // Exactly three requests, in this order: the first attempt, one refresh and one replay.
    const std::vector<QString> expected = {QStringLiteral("/s/v1/demo"), QStringLiteral("/s/v1/init"),
                                           QStringLiteral("/s/v1/demo")};
    ASSERT_EQ(paths(), expected);

    const ServiceRequest &first = service.received()[0];
    const ServiceRequest &refresh = service.received()[1];
    const ServiceRequest &replay = service.received()[2];
    // The replay resends the first attempt's timestamp and body unchanged instead of building a
    // new request; the refresh has its own timestamp and still carries the old token.
    EXPECT_EQ(replay.timestamp, first.timestamp);
    EXPECT_EQ(replay.raw.body, first.raw.body);
    EXPECT_EQ(replay.authorization, QStringLiteral("new-token-1"));
    EXPECT_NE(refresh.timestamp, first.timestamp);
    EXPECT_EQ(refresh.authorization, QStringLiteral("old-token"));
    EXPECT_EQ(refresh.plain->dump(), ScopedFixedIdentity::publicInfo().dump());
    // The user session is updated exactly once, with the token from the single refresh.
    EXPECT_EQ(user.updates, 1);
    EXPECT_EQ(user.token, QStringLiteral("new-token-1"));
    EXPECT_TRUE(log.has(QStringLiteral("token失效，即将进行刷新操作")));
    EXPECT_TRUE(log.has(QStringLiteral("token刷新成功")));
    EXPECT_TRUE(log.has(QStringLiteral("当前请求data为字符串，可能是已加密数据")));
    // A 4003 that a refresh resolves costs no domain diagnosis.
    EXPECT_TRUE(domains.diagnoses.empty());
}

TEST_F(TokenStage, OtherRequestsGoOutWhileARefreshRunsAndTheirAnswersWaitForIt)
{
    ServiceReply slowInit = ServiceReply::ok(Json{{"token", "new-token-1"}});
    // The refresh answer is held for 300 ms, long enough for a second request to start while the
    // refresh is still running.
    slowInit.delayMs = 300;
    service.script(QStringLiteral("/s/v1/init"), {slowInit});
    service.script(QStringLiteral("/s/v1/other"), {ServiceReply::withCode(4601, QStringLiteral("busy"))});
    Pending refreshing(HttpUtils::instance().post(QStringLiteral("/s/v1/demo")));
    // Waits until the refresh has reached the service, so the next request is sent while the
    // refresh is in flight.
    ASSERT_TRUE(waitUntil([&] { return !service.received(QStringLiteral("/s/v1/init")).empty(); }));
    Pending other(HttpUtils::instance().post(QStringLiteral("/s/v1/other")));
    // The request goes out at once; its answer waits until the refresh and
    // replay have finished the answer before it.
    EXPECT_TRUE(waitUntil([&] { return !service.received(QStringLiteral("/s/v1/other")).empty(); }, 250));
    // After this extra time neither call has finished: the other call's answer is held behind the
    // refresh and its replay.
    spin(50);
    EXPECT_FALSE(other.done());
    EXPECT_FALSE(refreshing.done());
    ASSERT_TRUE(waitUntil([&] { return refreshing.done() && other.done(); }));
    EXPECT_EQ(waitFor(refreshing).code, 0);
    // 4601 is not a token code, so that answer reaches its caller as the service gave it.
    EXPECT_EQ(waitFor(other).code, 4601);
}

TEST_F(TokenStage, AReplayAnsweredWith4003ReachesTheCaller)
{
    // One extra scripted 4003 makes the replay fail as well.
    service.script(QStringLiteral("/s/v1/demo"), {ServiceReply::withCode(4003, QStringLiteral("token失效"))});
    auto answer = finishWithin(HttpUtils::instance().post(QStringLiteral("/s/v1/demo")));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->code, 4003);
    EXPECT_EQ(answer->message, QStringLiteral("token失效"));
    // After a replay that also fails there is no second refresh: one init and two demo requests,
    // and the caller gets the 4003 code and message.
    EXPECT_EQ(service.received(QStringLiteral("/s/v1/init")).size(), 1u);
    EXPECT_EQ(service.received(QStringLiteral("/s/v1/demo")).size(), 2u);
}

TEST_F(TokenStage, FourFailedRefreshesOneSecondApartGiveMinus1010)
{
    ManualClock clock;
    // While useClock is alive, the client's retry delays follow clock.advance rather than real
    // time.
    ScopedClock useClock(clock);
    // Four different failures (HTTP 503, code 5000, an unparseable body, code 5000) fill the first
    // attempt and all three retries.
    service.script(QStringLiteral("/s/v1/init"), {ServiceReply::httpError(503), ServiceReply::withCode(5000),
                                                  ServiceReply::raw("garbage"), ServiceReply::withCode(5000)});
    Pending call(HttpUtils::instance().post(QStringLiteral("/s/v1/demo")));
    // After retry number n is logged, 999 ms of clock time sends nothing new (the init count stays
    // n); the final 1 ms releases the next attempt. So each retry waits exactly 1000 ms.
    for (int retry = 1; retry <= 3; ++retry) {
        const QString line =
            QStringLiteral("[NetTokenInterceptor] Token refresh failed, retry count: ") + QString::number(retry);
        ASSERT_TRUE(waitUntil([&] { return log.has(line); }, 5000)) << retry;
        EXPECT_FALSE(call.done());
        clock.advance(std::chrono::milliseconds(999));
        spin(10);
        EXPECT_EQ(service.received(QStringLiteral("/s/v1/init")).size(), static_cast<size_t>(retry));
        clock.advance(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(waitUntil([&] { return call.done(); }, 5000));
    ApiResponse<> answer = waitFor(call);
    // After the fourth failed refresh the call ends with -1010 and a fixed message; the log counts
    // three retries after the first attempt.
    EXPECT_EQ(answer.code, -1010);
    EXPECT_EQ(answer.message, QStringLiteral("服务器异常，请稍后重试"));
    EXPECT_TRUE(log.has(QStringLiteral("[NetTokenInterceptor] Token refresh failed after 3 attempts")));
    EXPECT_EQ(log.count(QStringLiteral("token刷新失败")), 2);

    auto refreshes = service.received(QStringLiteral("/s/v1/init"));
    ASSERT_EQ(refreshes.size(), 4u);
    for (size_t i = 1; i < refreshes.size(); ++i)
        EXPECT_EQ(refreshes[i].timestamp.toLongLong() - refreshes[i - 1].timestamp.toLongLong(), 1'000'000);
    EXPECT_EQ(service.received(QStringLiteral("/s/v1/demo")).size(), 1u); // never replayed
    // A refresh that never succeeded leaves the user's stale token in place.
    EXPECT_EQ(user.token, QStringLiteral("old-token"));
    // A failed refresh is kind unknown: on the shared client it costs a diagnosis.
    ASSERT_EQ(domains.diagnoses.size(), 1u);
    EXPECT_EQ(domains.diagnoses[0].message, QStringLiteral("source=api;stage=request;type=unknown"));
}

TEST_F(TokenStage, TwoConcurrent4003AnswersRefreshOneAfterTheOther)
{
    Pending a(HttpUtils::instance().post(QStringLiteral("/s/v1/demo"), Json{{"n", 1}}));
    Pending b(HttpUtils::instance().post(QStringLiteral("/s/v1/demo"), Json{{"n", 2}}));
    ASSERT_TRUE(waitUntil([&] { return a.done() && b.done(); }, 5000));
    EXPECT_EQ(waitFor(a).data->dump(), R"({"n":1})");
    EXPECT_EQ(waitFor(b).data->dump(), R"({"n":2})");

    // init, its replay, then the second init and its replay.
    std::vector<QString> afterFirstInit;
    // Collection starts at the first init, because the order of the two first attempts before it
    // is not fixed.
    bool seen = false;
    for (const auto &r : service.received()) {
        seen = seen || r.raw.path == QStringLiteral("/s/v1/init");
        if (seen)
            afterFirstInit.push_back(r.raw.path + QLatin1Char(' ') + r.authorization.value_or(QString()));
    }
    const std::vector<QString> expected = {
        QStringLiteral("/s/v1/init old-token"), QStringLiteral("/s/v1/demo new-token-1"),
        QStringLiteral("/s/v1/init new-token-1"), QStringLiteral("/s/v1/demo new-token-2")};
    // The second 4003 refreshes again after the first refresh and replay are done, sending the
    // token the first refresh issued; the refreshes do not run in parallel.
    EXPECT_EQ(afterFirstInit, expected);
    // Four demo requests: two first attempts and two replays.
    EXPECT_EQ(service.received(QStringLiteral("/s/v1/demo")).size(), 4u);
}

TEST_F(TokenStage, RefreshesOnTheOriginOfTheFailedRequest)
{
    FakeService backup;
    ASSERT_TRUE(backup.start());
    backup.script(QStringLiteral("/s/v1/demo"),
                  {ServiceReply::withCode(4003), ServiceReply::ok(Json{{"on", "backup"}})});
    backup.script(QStringLiteral("/s/v1/init"), {ServiceReply::ok(Json{{"token", "backup-token"}})});
    // Only the client built for the backup origin uses it, so the refresh has to go to that
    // origin's init route, not to the active domain.
    auto answer = finishWithin(HttpUtils::withBaseUrl(backup.origin()).post(QStringLiteral("/s/v1/demo")));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->data->dump(), R"({"on":"backup"})");
    EXPECT_EQ(backup.received(QStringLiteral("/s/v1/init")).size(), 1u);
    // The active-domain service receives nothing at all.
    EXPECT_TRUE(service.received().empty());
    // The second demo request, the replay, carries the token the backup issued.
    EXPECT_EQ(backup.received(QStringLiteral("/s/v1/demo"))[1].authorization, QStringLiteral("backup-token"));
}

// A boost whose stop ends the line through the shared client, as the boost
// engine does.
struct TestBoost final : BoostControl {
    bool connected = true;
    // Must be set before disconnectVpn runs, which writes to it without a null check.
    std::vector<QString> *journal = nullptr;

    bool isConnected() const override { return connected; }
    // Records "stop " (with "rating" when showEvaluation is true), ends the line through the
    // shared client, then records the end request's code. A journal entry of exactly "stop "
    // therefore means the stop was made without a rating.
    QCoro::Task<> disconnectVpn(bool showEvaluation) override
    {
        connected = false;
        journal->push_back(QStringLiteral("stop ") + (showEvaluation ? QStringLiteral("rating") : QString()));
        ApiResponse<> end = co_await HttpUtils::instance().post(QStringLiteral("/s/v1/line/boost/end"));
        journal->push_back(QStringLiteral("stopped ") + QString::number(end.code));
    }
};

TEST_F(TokenStage, DeviceLimitStopsTheBoostClearsTheUserAndGoesOnAsGuest)
{
    using Area = DialogDismissArea;
    struct Case {
        const char *name;
        // When endAlsoHitsTheLimit is true, the end request sent during the stop also gets 4022,
        // so a second device-limit path starts inside the first.
        bool endAlsoHitsTheLimit;
        bool shellShowsTheNotice;
        Area choice;
        const char *action;
        // confirmButton is reported as action "cancel" and no login. cancelButton is reported as
        // "login" and starts one login per path.
        bool login;
    };
    const Case cases[] = {
        {"我知道了", false, true, Area::confirmButton, "cancel", false},
        {"立即登录", false, true, Area::cancelButton, "login", true},
        {"the stop itself meets the limit", true, true, Area::confirmButton, "cancel", false},
        {"no shell listening", false, false, Area::other, nullptr, false},
    };
    // Each case resets received requests, log, token and journal, and installs its own routes, so
    // nothing carries over from the previous case.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service.clearReceived();
        log.lines.clear();
        user.token = QStringLiteral("user-token");
        std::vector<QString> journal;
        user.journal = &journal;
        TestBoost boost;
        boost.journal = &journal;
        int notices = 0;
        int dialogs = 0;
        const bool limitOnEnd = c.endAlsoHitsTheLimit;

        // Any init that carries an authorization gets 4022; only an init without one gets the
        // guest token. This is why every init must be sent without a token.
        service.on(QStringLiteral("/s/v1/init"), [](const ServiceRequest &r) {
            return r.authorization ? ServiceReply::withCode(4022) : ServiceReply::ok(Json{{"token", "guest-token"}});
        });
        service.on(QStringLiteral("/s/v1/line/boost/ping"), [](const ServiceRequest &r) {
            if (r.authorization == QStringLiteral("user-token"))
                return ServiceReply::withCode(4022, QStringLiteral("设备超限"));
            return ServiceReply::ok(Json{{"guest", true}});
        });
        service.on(QStringLiteral("/s/v1/line/boost/end"), [limitOnEnd](const ServiceRequest &r) {
            if (limitOnEnd && r.authorization == QStringLiteral("user-token"))
                return ServiceReply::withCode(4022);
            return ServiceReply::ok();
        });

        // The shell's side: the notice on the awaited card, answered with the
        // case's choice.
        const Area choice = c.choice;
        // Checks the notice's texts and options, records "dialog <title>" and returns the case's
        // choice without showing anything.
        const DeviceLimitNotice::DialogRunner card = [&dialogs, &journal,
                                                      choice](QString confirmText, QString title,
                                                              SyncDialogOptions options) -> QCoro::Task<Area> {
            ++dialogs;
            journal.push_back(QStringLiteral("dialog ") + title);
            EXPECT_EQ(options.content, QStringLiteral("当前账号同时登录设备已达上限，当前设备将切换至游客模式。"));
            EXPECT_EQ(confirmText, QStringLiteral("我知道了"));
            EXPECT_EQ(options.cancelString, QStringLiteral("立即登录"));
            EXPECT_FALSE(options.showCloseButton);
            EXPECT_TRUE(options.backType == OverlayDialog::Back::block);
            co_return choice;
        };
        QObject shell;
        const bool shows = c.shellShowsTheNotice;
        // The shell object is the connection's context, so the connection ends when the iteration
        // ends and later signals cannot reach this iteration's destroyed locals. The notice is
        // started detached, so the signal handler does not wait for the choice.
        QObject::connect(&ApiNotices::instance(), &ApiNotices::deviceLimitReached, &shell, [&notices, shows, card] {
            ++notices;
            if (shows)
                vrel::async::startDetached(DeviceLimitNotice::show(card));
        });
        RecordingEvents events;
        RecordingLogin login;
        // The composition root's sign-out over that boost.
        DeviceLimitListener signOut{boost};
        ScopedRegistration<DeviceLimitSignOut> signOutScope{&signOut};
        ScopedRegistration<EventReporter> eventScope{&events};
        ScopedRegistration<LoginEntry> loginScope{&login};

        // The heartbeat of a running boost meets the device limit. Without care
        // the stop waits for its own answer behind this one: the time limit
        // catches that.
        auto answer = finishWithin(
            HttpUtils::instance().post(QStringLiteral("/s/v1/line/boost/ping"), Json::object(), std::nullopt, false),
            5000);
        ASSERT_TRUE(answer.has_value()) << "the device-limit path did not finish";
        // The caller gets the replayed ping, answered for the guest, instead of the 4022.
        EXPECT_EQ(answer->code, 0);
        EXPECT_EQ(answer->data->dump(), R"({"guest":true})");
        // Waits for the notice and, when a shell shows it, for the recorded events; the short spin
        // lets queued work finish before the checks.
        ASSERT_TRUE(waitUntil([&] { return notices > 0 && (!c.shellShowsTheNotice || !events.events.empty()); }, 2000));
        spin(20);

        EXPECT_FALSE(boost.connected);
        EXPECT_EQ(user.token, QStringLiteral("guest-token"));
        ASSERT_GE(journal.size(), 3u);
        EXPECT_EQ(journal[0], QStringLiteral("stop "));
        const auto stopped = std::find(journal.begin(), journal.end(), QStringLiteral("stopped 0"));
        ASSERT_NE(stopped, journal.end());
        const auto firstClear = std::find(journal.begin(), journal.end(), QStringLiteral("clear"));
        ASSERT_NE(firstClear, journal.end());
        // When the end request itself meets the limit, the nested path can clear the user before
        // this stop records its result, so the order is checked only in the other cases.
        if (!c.endAlsoHitsTheLimit) { // the stop ends before the user is cleared
            EXPECT_LT(stopped - journal.begin(), firstClear - journal.begin());
        }
        // Every refresh was a guest refresh sent without a token; a refresh sent with the user's
        // token would have received 4022.
        for (const auto &init : service.received(QStringLiteral("/s/v1/init"))) {
            EXPECT_FALSE(init.authorization.has_value());
        }
        const auto pings = service.received(QStringLiteral("/s/v1/line/boost/ping"));
        // Two pings: the first attempt and its replay, which reuses the first timestamp and
        // carries the guest token.
        ASSERT_EQ(pings.size(), 2u);
        EXPECT_EQ(pings[1].timestamp, pings[0].timestamp);
        EXPECT_EQ(pings[1].authorization, QStringLiteral("guest-token"));
        EXPECT_TRUE(log.has(QStringLiteral("账号在其他地方登录，即将进行下线操作")));

        const int paths = c.endAlsoHitsTheLimit ? 2 : 1; // each 4022 runs the whole path
        EXPECT_EQ(notices, paths);
        if (c.shellShowsTheNotice) {
            EXPECT_EQ(dialogs, paths);
            // Each path produces two events: a view, then a click that carries the action the
            // chosen button maps to.
            ASSERT_EQ(static_cast<int>(events.events.size()), 2 * paths);
            for (int i = 0; i < paths; ++i) {
                EXPECT_EQ(events.events[2 * i].event.first, QStringLiteral("multi_device_logout_popup_view"));
                EXPECT_EQ(events.events[2 * i + 1].event.first, QStringLiteral("multi_device_logout_popup_click"));
                EXPECT_EQ(events.events[2 * i + 1].params->dump(), Json({{"action", c.action}}).dump());
            }
        } else {
            EXPECT_TRUE(events.events.empty());
        }
        // One empty entry per path is expected when login is chosen, and none otherwise.
        EXPECT_EQ(login.starts, c.login ? QStringList(paths, QString()) : QStringList());
        // The journal is local to this iteration, so the pointer is cleared before the journal is
        // destroyed.
        user.journal = nullptr;
    }
}

TEST_F(TokenStage, ALoginRequestsDeviceLimitAnswerReachesItsCallerUnchanged)
{
    const Json refused{{"token", "refused-token"}, {"deviceList", Json::array({Json{{"id", 1}}})}};
    // For each of these login paths, a 4022 answer must reach the caller with its code, message
    // and data unchanged.
    for (const char *path : {"/s/v1/sms/verify", "/s/v1/wechat/login/pc", "/s/v1/sso/hwlogin"}) {
        SCOPED_TRACE(path);
        service.clearReceived();
        user.token = QStringLiteral("user-token");
        user.clears = 0;
        service.on(QString::fromLatin1(path), [refused](const ServiceRequest &) {
            ServiceReply reply = ServiceReply::withCode(4022, QStringLiteral("登录设备数量已达上限"));
            // The reply carries data, so the test can show that the data also passes through
            // unchanged.
            reply.data = refused;
            return reply;
        });
        int notices = 0;
        QObject shell;
        QObject::connect(&ApiNotices::instance(), &ApiNotices::deviceLimitReached, &shell, [&notices] { ++notices; });
        std::vector<QString> journal;
        TestBoost boost;
        boost.journal = &journal;
        // The composition root's sign-out over that boost.
        DeviceLimitListener signOut{boost};
        ScopedRegistration<DeviceLimitSignOut> signOutScope{&signOut};

        // runSync waits for the call without a time limit.
        const auto answer = runSync(HttpUtils::instance().post(QString::fromLatin1(path), Json::object()));
        spin(20);
        EXPECT_EQ(answer.code, 4022);
        EXPECT_EQ(answer.message, QStringLiteral("登录设备数量已达上限"));
        ASSERT_TRUE(answer.data.has_value());
        EXPECT_EQ(answer.data->dump(), refused.dump());
        // No stop, no sign-out, no guest refresh, no replay, no notice.
        EXPECT_TRUE(boost.connected);
        EXPECT_EQ(user.token, QStringLiteral("user-token"));
        EXPECT_EQ(user.clears, 0);
        // Only the login request reached the service: no refresh, no stop request and no replay.
        EXPECT_EQ(paths(), std::vector<QString>{QString::fromLatin1(path)});
        EXPECT_EQ(notices, 0);
    }
}

TEST_F(TokenStage, ARequestWithItsOwnLoginTokenCarriesItAndGetsEveryAnswerAsItIs)
{
    user.token = QStringLiteral("user-token");
    service.on(QStringLiteral("/s/v1/own"), [](const ServiceRequest &r) {
        if (r.authorization == QStringLiteral("own-4003"))
            return ServiceReply::withCode(4003, QStringLiteral("token失效"));
        if (r.authorization == QStringLiteral("own-4022"))
            return ServiceReply::withCode(4022, QStringLiteral("设备超限"));
        return ServiceReply::ok(Json{{"auth", r.authorization.value_or(QStringLiteral("<none>")).toStdString()}});
    });
    struct Case {
        const char *token;
        qint64 code;
        const char *authorization; // as the service saw it
    };
    const Case cases[] = {
        {"own-token", 0, "own-token"},
        {"", 0, "<none>"},
        {"own-4003", 4003, "own-4003"},
        {"own-4022", 4022, "own-4022"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.token);
        service.clearReceived();
        // `own` carries the case's token, while the shared instance keeps sending the user's
        // token, as the last check shows.
        const HttpUtils own = HttpUtils::instance().withLoginToken(QString::fromUtf8(c.token));
        auto answer = finishWithin(own.post(QStringLiteral("/s/v1/own"), Json{{"n", 1}}));
        ASSERT_TRUE(answer.has_value());
        // Even 4003 and 4022 come back as the service gave them; a call with its own token is
        // never refreshed or signed out.
        EXPECT_EQ(answer->code, c.code);
        if (c.code == 0) {
            EXPECT_EQ(answer->data->value("auth", ""), c.authorization);
        }
        // Neither a refresh nor a sign-out of the user: one request, the user's
        // token untouched.
        ASSERT_EQ(paths(), std::vector<QString>{QStringLiteral("/s/v1/own")});
        EXPECT_EQ(service.received()[0].authorization.value_or(QStringLiteral("<none>")),
                  QString::fromUtf8(c.authorization));
        EXPECT_EQ(user.token, QStringLiteral("user-token"));
        EXPECT_EQ(user.updates, 0);
        EXPECT_EQ(user.clears, 0);
    }
    // The shared client still sends the user's token.
    service.clearReceived();
    // The result is ignored; only the authorization on the request the service received matters.
    finishWithin(HttpUtils::instance().post(QStringLiteral("/s/v1/own")));
    EXPECT_EQ(service.received()[0].authorization, QStringLiteral("user-token"));
}

} // namespace
