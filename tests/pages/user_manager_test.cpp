// The user state store and its models: reading users, the user kinds,
// which parts of an init answer apply, the token at rest, clearing, the
// free-trial rewrite, names and dates for display, the proxy mode per user,
// the avatar check and the API client's token hook.

#include "fakes/fake_event_log.h"
#include "fakes/fake_https_server.h"
#include "network/http_utils.h"
#include "support/test_boost.h"
#include "user_support.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Tests UserInfo's reading and writing of service JSON and UserManager's handling of the user
// state: login kinds, partial init answers, the encrypted token at rest, clearing and the last
// login, popups, the free-trial rewrite, display names and dates, the proxy mode per user, the
// boost count-down preset, the API token header, the avatar check and clearing while an event
// upload hangs. The UserManagerTest fixture installs a store, manual time, the event SDK, a scoped
// user manager reached through `user` and a log capture; several tests instead build their own
// UserManager from registryCollaborators() so that state from earlier cases cannot carry over.
// readUser and answer build the UserInfo and InitInfo values that are fed into updateAppInfo.
UserInfo readUser(const Json &json)
{
    auto user = UserInfo::fromJson(json);
    // An unreadable object fails the test with its JSON text, but an empty UserInfo is still
    // returned so the rest of the test can run.
    EXPECT_TRUE(user.has_value()) << json.dump();
    return user.value_or(UserInfo{});
}

// A nullopt user leaves userInfo absent and a nullopt token leaves token absent; the tests show
// that absent and empty tokens both keep the stored token.
InitInfo answer(std::optional<Json> user, std::optional<QString> token, std::optional<VipNotice> notice = std::nullopt)
{
    InitInfo info;
    if (user)
        info.userInfo = readUser(*user);
    info.token = std::move(token);
    info.vipNotice = std::move(notice);
    return info;
}

class UserManagerTest : public ::testing::Test {
protected:
    ScopedStore store{memoryStore()};
    ManualTime time;
    ScopedEventSdk sdk;
    ScopedUserManager user;
    LogCapture log;
};

} // namespace

TEST(UserInfoTest, ReadingTable)
{
    struct Case {
        const char *name;
        Json json;
        bool readable;
    };
    // Integer fields (vip, freeTrial, tourist) reject text, fractions and booleans, which makes
    // the whole object unreadable; number fields (vipNum, freePop, giftTime) accept fractions;
    // text fields turn any value into text.
    const std::vector<Case> cases = {
        {"only a numeric uid", Json{{"uid", 123}}, true},
        {"integer field as text", Json{{"vip", "2"}}, false},
        {"integer field as fraction", Json{{"freeTrial", 2.5}}, false},
        {"integer field as boolean", Json{{"tourist", true}}, false},
        {"number fields truncate", Json{{"vipNum", 3.7}, {"freePop", 2.9}, {"giftTime", 4}}, true},
        {"number field as text", Json{{"giftTime", "4"}}, false},
        {"text fields take any value", Json{{"nickname", 5}, {"phoneNum", nullptr}, {"avatar", true}}, true},
        {"not an object", Json::array(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UserInfo::fromJson(c.json).has_value(), c.readable);
    }

    // Seconds counted in an int: beyond its range (or below 0) they are missing.
    struct Seconds {
        const char *name;
        Json json;
        std::optional<qint64> freeTrial;
        std::optional<qint64> giftTime;
    };
    // The int's maximum, 2,147,483,647, is kept, and a giftTime of 2,147,483,647.5 truncates to
    // it; 3e9, 9e18 and -1 are out of range, where freeTrial reads as 0 and giftTime as absent.
    const std::vector<Seconds> seconds = {
        {"in range", Json{{"freeTrial", 3600}, {"giftTime", 86400}}, 3600, 86400},
        {"the int's maximum", Json{{"freeTrial", 2'147'483'647}, {"giftTime", 2'147'483'647.5}}, 2'147'483'647,
         2'147'483'647},
        {"3e9", Json{{"freeTrial", 3'000'000'000LL}, {"giftTime", 3e9}}, 0, std::nullopt},
        {"9e18", Json{{"freeTrial", 9'000'000'000'000'000'000LL}, {"giftTime", 9e18}}, 0, std::nullopt},
        {"negative", Json{{"freeTrial", -1}, {"giftTime", -1}}, 0, std::nullopt},
    };
    for (const Seconds &c : seconds) {
        SCOPED_TRACE(c.name);
        const std::optional<UserInfo> user = UserInfo::fromJson(c.json);
        ASSERT_TRUE(user.has_value());
        EXPECT_EQ(user->freeTrial, c.freeTrial);
        EXPECT_EQ(user->giftTime, c.giftTime);
    }

    // A numeric uid becomes the text "123"; a missing nickname reads as empty text and a missing
    // vip or vipNum as 0, while freePop and giftTime stay absent.
    UserInfo numeric = readUser(Json{{"uid", 123}});
    EXPECT_EQ(numeric.uid, QStringLiteral("123"));
    EXPECT_EQ(numeric.nickname, QStringLiteral(""));
    EXPECT_EQ(numeric.vip, 0);
    EXPECT_EQ(numeric.vipNum, 0);
    EXPECT_FALSE(numeric.freePop.has_value());
    EXPECT_FALSE(numeric.giftTime.has_value());

    UserInfo truncated = readUser(Json{{"vipNum", 3.7}, {"freePop", 2.9}});
    EXPECT_EQ(truncated.vipNum, 3);
    EXPECT_EQ(truncated.freePop, 2);
    // 5 becomes "5", null becomes empty text and true becomes "true".
    UserInfo texts = readUser(Json{{"nickname", 5}, {"phoneNum", nullptr}, {"avatar", true}});
    EXPECT_EQ(texts.nickname, QStringLiteral("5"));
    EXPECT_EQ(texts.phoneNum, QStringLiteral(""));
    EXPECT_EQ(texts.avatar, QStringLiteral("true"));
}

TEST(UserInfoTest, WritesAllFourteenKeysInOrder)
{
    UserInfo empty;
    std::vector<std::string> keys;
    // A default UserInfo writes all fourteen keys as null, in the fixed order listed below.
    const Json written = empty.toJson();
    for (const auto &[key, value] : written.items()) {
        keys.push_back(key);
        EXPECT_TRUE(value.is_null());
    }
    EXPECT_EQ(keys,
              (std::vector<std::string>{"status", "uid", "nickname", "avatar", "tourist", "uuid", "phoneNum", "vip",
                                        "vipTime", "vipNum", "freeTrial", "wxBind", "freePop", "giftTime"}));
    // Written and read again, giftTime keeps its value through the round trip.
    UserInfo back = readUser(readUser(Json{{"uid", "1"}, {"giftTime", 9}}).toJson());
    EXPECT_EQ(back.giftTime, 9);
}

TEST(UserInfoTest, FormatVipTime)
{
    // Fixes the clock, so "today" below matches what formatVipTime compares against.
    ManualTime time;
    const QDate today = vrel::async::Clock::instance().now().toLocalTime().date();
    const QString todayText = today.toString(QStringLiteral("yyyy-MM-dd"));
    struct Case {
        QString vipTime;
        QString shown;
    };
    // A time on today's date shows as a prefix and HH:mm; a full time on another date shows only
    // the date; an empty text, a bare date and an unparsable 19-character text are returned
    // unchanged.
    const std::vector<Case> cases = {
        {todayText + QStringLiteral(" 08:05:00"), QStringLiteral("今天08:05")},
        {QStringLiteral("2030-01-02 08:05:00"), QStringLiteral("2030-01-02")},
        {QStringLiteral(""), QStringLiteral("")},
        {QStringLiteral("2030-01-02"), QStringLiteral("2030-01-02")},
        {QStringLiteral("nineteen characters"), QStringLiteral("nineteen characters")},
    };
    for (const Case &c : cases) {
        UserInfo user;
        user.vipTime = c.vipTime;
        EXPECT_EQ(user.formatVipTime(), c.shown) << c.vipTime.toStdString();
    }
    EXPECT_EQ(UserInfo{}.formatVipTime(), QStringLiteral(""));
}

TEST_F(UserManagerTest, UserKindsAndSignedIn)
{
    struct Case {
        std::optional<int> tourist;
        bool token;
        int vip;
        bool isLogin;
        UserStatus status;
    };
    // Signed in only when tourist is 0 and a token is present. vip 2 is a member whatever the
    // other fields; tourist 1 without vip 2 is a tourist; everything else, including an absent
    // tourist, is a non-member.
    const std::vector<Case> cases = {
        {std::nullopt, true, 0, false, UserStatus::nonMember},
        {0, true, 0, true, UserStatus::nonMember},
        {0, false, 0, false, UserStatus::nonMember},
        {0, true, 2, true, UserStatus::member},
        {1, true, 0, false, UserStatus::tourist},
        {1, true, 2, false, UserStatus::member},
        {1, false, 2, false, UserStatus::member},
        {std::nullopt, false, 2, false, UserStatus::member},
    };
    for (const Case &c : cases) {
        // A fresh manager per case, so no earlier case's user or token carries over.
        UserManager manager(registryCollaborators());
        UserInfo info;
        info.tourist = c.tourist ? std::optional<qint64>(*c.tourist) : std::nullopt;
        info.vip = c.vip;
        InitInfo init;
        init.userInfo = info;
        if (c.token)
            init.token = QStringLiteral("token-123456789");
        runSync(manager.updateAppInfo(init));
        EXPECT_EQ(manager.isLogin(), c.isLogin) << c.tourist.value_or(-1) << c.token << c.vip;
        EXPECT_EQ(manager.userStatus(), c.status) << c.tourist.value_or(-1) << c.token << c.vip;
        EXPECT_EQ(manager.isMember(), c.vip == 2);
    }
}

TEST_F(UserManagerTest, AnAnswerReplacesOnlyWhatItCarries)
{
    const Json first = {{"uid", "1"}, {"tourist", 0}, {"freeTrial", 60}};
    const Json second = {{"uid", "2"}, {"tourist", 0}};
    const VipNotice notice{2, QStringLiteral("hour"), 3};
    struct Case {
        const char *name;
        InitInfo info;
        QString uid;
        QString token;
        bool notice;
    };
    // An absent user keeps the user, an absent token or an empty token keeps the token, but an
    // answer without a notice clears the stored notice.
    const std::vector<Case> cases = {
        {"nothing but a missing notice", answer(std::nullopt, std::nullopt), QStringLiteral("1"),
         QStringLiteral("token-one-123"), false},
        {"a new user keeps the token", answer(second, std::nullopt, notice), QStringLiteral("2"),
         QStringLiteral("token-one-123"), true},
        {"a new token keeps the user", answer(std::nullopt, QStringLiteral("token-two-456")), QStringLiteral("1"),
         QStringLiteral("token-two-456"), false},
        {"an empty token keeps the token", answer(std::nullopt, QStringLiteral("")), QStringLiteral("1"),
         QStringLiteral("token-one-123"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same first answer, so only c.info decides what changes.
        runSync(user->updateAppInfo(answer(first, QStringLiteral("token-one-123"), notice)));
        runSync(user->updateAppInfo(c.info));
        EXPECT_EQ(user->uid(), c.uid);
        EXPECT_EQ(user->token(), c.token);
        EXPECT_EQ(user->vipNotice().has_value(), c.notice);
        // The stored token and stored user follow the in-memory ones after every answer.
        EXPECT_EQ(SPUtils::getString(QStringLiteral("token"), true), c.token);
        EXPECT_EQ(readUser(Json::parse(SPUtils::getString(QStringLiteral("user_info")).toStdString())).uid, c.uid);
    }
    // With no login type passed, the last login type is never written.
    EXPECT_EQ(SPUtils::getString(QStringLiteral("user_last_login_type")), QStringLiteral(""));
}

TEST_F(UserManagerTest, ALoginTypeRemembersTheLastLogin)
{
    // A phone login stores its type as text and copies the current user into user_info_last.
    runSync(user->updateAppInfo(answer(Json{{"uid", "77"}}, QStringLiteral("token-77-abcdef")), LoginType::phone));
    EXPECT_EQ(SPUtils::getString(QStringLiteral("user_last_login_type")), QStringLiteral("手机号登录"));
    EXPECT_EQ(SPUtils::getString(QStringLiteral("user_info_last")), SPUtils::getString(QStringLiteral("user_info")));

    // Clearing removes the current user and token from memory and from the store, but keeps the
    // last user and the last login type.
    runSync(user->clearAllUserData());
    EXPECT_FALSE(user->isLogin());
    EXPECT_EQ(user->token(), QStringLiteral(""));
    EXPECT_FALSE(user->userInfo().uid.has_value());
    EXPECT_EQ(SPUtils::getString(QStringLiteral("user_info")), QStringLiteral(""));
    EXPECT_EQ(SPUtils::getString(QStringLiteral("token")), QStringLiteral(""));
    auto last = user->getLastUserInfo();
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->uid, QStringLiteral("77"));
    EXPECT_EQ(SPUtils::getString(QStringLiteral("user_last_login_type")), QStringLiteral("手机号登录"));
}

TEST_F(UserManagerTest, TheTokenIsStoredEncryptedAndComesBackAtTheNextStart)
{
    const QString token = QStringLiteral("secret-login-token-42");
    runSync(user->updateAppInfo(answer(Json{{"uid", "42"}, {"tourist", 0}}, token)));
    const QString raw = SPUtils::getString(QStringLiteral("token"));
    // The stored form carries the encryption prefix and does not contain the token text.
    EXPECT_TRUE(raw.startsWith(QLatin1String(SPUtils::kEncryptedPrefix)));
    EXPECT_FALSE(raw.contains(token));

    // A second manager reading the store at start gets back the plain token and the user.
    UserManager next(registryCollaborators());
    next.initAppInfo();
    EXPECT_EQ(next.token(), token);
    EXPECT_EQ(next.uid(), QStringLiteral("42"));
    EXPECT_TRUE(next.isLogin());
}

TEST_F(UserManagerTest, AnUnreadableStoredUserLeavesTheEmptyUser)
{
    // A vip given as text makes the stored user unreadable, and the last user is not JSON at all;
    // both fall back to empty, and the last user's failure is logged exactly once.
    runSync(SPUtils::setString(QStringLiteral("user_info"), QStringLiteral(R"({"vip":"2"})")));
    runSync(SPUtils::setString(QStringLiteral("user_info_last"), QStringLiteral("{not json")));
    UserManager next(registryCollaborators());
    next.initAppInfo();
    EXPECT_FALSE(next.userInfo().uid.has_value());
    EXPECT_FALSE(next.getLastUserInfo().has_value());
    EXPECT_EQ(log.count(QStringLiteral("[UserManager] 获取最近一次登录成功的用户信息失败: ")), 1);
}

TEST_F(UserManagerTest, PopupsGoToTheSchedulerAndTheStore)
{
    RecordingPopups popups;
    ScopedRegistration<PopupScheduler> scheduler{&popups};
    // The text entry in popUpList is dropped and logged once; the two object entries go to the
    // scheduler in a single call and are stored as compact JSON.
    const Json data = {{"popUpList", Json::array({Json{{"id", 1}}, "not a popup", Json{{"id", 2}}})}};
    auto info = InitInfo::fromJson(data);
    ASSERT_TRUE(info.has_value());
    runSync(user->updateAppInfo(info));
    ASSERT_EQ(popups.filtered.size(), 1u);
    ASSERT_EQ(popups.filtered[0].size(), 2u);
    EXPECT_EQ(SPUtils::getString(QStringLiteral("activity_info")), QStringLiteral(R"([{"id":1},{"id":2}])"));
    EXPECT_EQ(log.count(QStringLiteral("[InitInfo] 弹窗数据解析失败，已丢弃: ")), 1);
}

TEST_F(UserManagerTest, FreeTrialRewrite)
{
    runSync(user->updateAppInfo(answer(Json{{"uid", "5"}, {"freeTrial", 120}, {"giftTime", 3}}, std::nullopt)));
    // -1 keeps the current freeTrial of 120, and giftTime is left as it was.
    runSync(user->updateFreeTrial(-1));
    EXPECT_EQ(user->freeTrial(), 120);
    EXPECT_EQ(user->userInfo().giftTime, 3);
    // A real value replaces freeTrial both in memory and in the stored user.
    runSync(user->updateFreeTrial(30));
    EXPECT_EQ(user->freeTrial(), 30);
    EXPECT_EQ(readUser(Json::parse(SPUtils::getString(QStringLiteral("user_info")).toStdString())).freeTrial, 30);

    // The empty start user: absent texts become empty texts, absent integers 0.
    UserManager fresh(registryCollaborators());
    runSync(fresh.updateFreeTrial(-1));
    EXPECT_EQ(fresh.userInfo().nickname, QStringLiteral(""));
    EXPECT_EQ(fresh.userInfo().vip, 0);
    // freePop is optional, so it stays absent rather than becoming 0.
    EXPECT_FALSE(fresh.userInfo().freePop.has_value());
}

TEST_F(UserManagerTest, DisplayNickname)
{
    struct Case {
        const char *name;
        Json user;
        bool token;
        std::optional<QString> shown;
    };
    // No token or tourist 1 shows the guest name whatever the nickname. A phone number wins over
    // the nickname, keeping the first 3 and the last 4 of 11 digits. Over 12 characters the
    // nickname is cut to 12 followed by "..."; exactly 12 is kept whole. Emoji count as one
    // character each, so a pair of UTF-16 units is never split.
    const std::vector<Case> cases = {
        {"a guest", Json{{"tourist", 1}, {"nickname", "n"}}, true, QStringLiteral("游客")},
        {"no token", Json{{"tourist", 0}, {"nickname", "n"}}, false, QStringLiteral("游客")},
        {"a phone number", Json{{"tourist", 0}, {"phoneNum", "13812345678"}, {"nickname", "n"}}, true,
         QStringLiteral("138****5678")},
        {"13 characters", Json{{"tourist", 0}, {"nickname", "一二三四五六七八九十壹贰叁"}}, true,
         QStringLiteral("一二三四五六七八九十壹贰...")},
        {"12 characters", Json{{"tourist", 0}, {"nickname", "一二三四五六七八九十壹贰"}}, true,
         QStringLiteral("一二三四五六七八九十壹贰")},
        {"characters outside the basic plane count once", Json{{"tourist", 0}, {"nickname", "😀😀😀😀😀😀😀😀😀😀😀😀😀"}}, true,
         QStringLiteral("😀😀😀😀😀😀😀😀😀😀😀😀...")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UserManager manager(registryCollaborators());
        runSync(manager.updateAppInfo(
            answer(c.user, c.token ? std::optional<QString>(QStringLiteral("token-xyz-123")) : std::nullopt)));
        EXPECT_EQ(manager.displayNickname(), c.shown);
    }
    UserManager noName(registryCollaborators());
    InitInfo init;
    init.userInfo = UserInfo{};
    init.userInfo->tourist = 0;
    init.token = QStringLiteral("token-xyz-123");
    runSync(noName.updateAppInfo(init));
    // With no phone number and no nickname there is nothing to show, so the result is absent.
    EXPECT_FALSE(noName.displayNickname().has_value());
}

TEST_F(UserManagerTest, TheProxyModeIsKeptPerUser)
{
    // With no user the mode is 2, and a change is stored under current_model_null.
    EXPECT_EQ(user->selectModel(), 2);
    runSync(user->updateMode(1));
    EXPECT_EQ(SPUtils::getInt(QStringLiteral("current_model_null")), 1);

    // Each uid keeps its own mode: a new user starts at 2, and switching back to user a restores
    // the 1 chosen for it.
    runSync(user->updateAppInfo(answer(Json{{"uid", "a"}}, std::nullopt)));
    EXPECT_EQ(user->selectModel(), 2);
    EXPECT_TRUE(runSync(user->updateMode(1)));
    EXPECT_EQ(user->selectModel(), 1);
    runSync(user->updateAppInfo(answer(Json{{"uid", "b"}}, std::nullopt)));
    EXPECT_EQ(user->selectModel(), 2);
    runSync(user->updateAppInfo(answer(Json{{"uid", "a"}}, std::nullopt)));
    EXPECT_EQ(user->selectModel(), 1);
}

TEST_F(UserManagerTest, TheBoostCountdownIsPresetOnlyWhenItIsNotRunning)
{
    TestBoost boost;
    BoostCountDown &countDown = boost.session.freeTrialCountDown();
    runSync(user->updateAppInfo(answer(Json{{"uid", "1"}, {"freeTrial", 90}}, std::nullopt)));
    // The preset follows the answer's freeTrial of 90 seconds.
    EXPECT_EQ(countDown.presetSeconds(), 90);
    countDown.start();
    // Arrives while the count-down runs, so its 80 is ignored even though the count-down is
    // stopped before the check.
    runSync(user->updateAppInfo(answer(Json{{"uid", "1"}, {"freeTrial", 80}}, std::nullopt)));
    countDown.stop();
    EXPECT_EQ(countDown.presetSeconds(), 90) << "a running count-down keeps its time";
    runSync(user->clearAllUserData());
    // Clearing the user resets the preset to 0.
    EXPECT_EQ(countDown.presetSeconds(), 0);
}

TEST_F(UserManagerTest, TheStoreIsTheApiClientsTokenHolder)
{
    runSync(user->updateAppInfo(answer(Json{{"uid", "9"}}, QStringLiteral("token-for-api-9"))));
    bool hasAuthorization = false;
    // buildHeaders carries the stored token, as given, in the Authorization header.
    for (const auto &[name, value] : HttpUtils::buildHeaders(1))
        hasAuthorization = hasAuthorization || (name == "Authorization" && value == "token-for-api-9");
    EXPECT_TRUE(hasAuthorization);

    // A refreshed init answer is applied through the store.
    UserSession *session = DependencyRegistry::instance().find<UserSession>();
    // The registry's UserSession is the same object as the scoped manager, so both views share one
    // state.
    ASSERT_EQ(session, user.get());
    runSync(session->applyInitData(Json{{"token", "token-refreshed-1"}, {"userInfo", {{"uid", "10"}}}}));
    EXPECT_EQ(user->token(), QStringLiteral("token-refreshed-1"));
    EXPECT_EQ(user->uid(), QStringLiteral("10"));
    EXPECT_EQ(session->currentUid(), QStringLiteral("10"));
    // A userInfo that cannot be read throws, and so does an answer without data.
    EXPECT_THROW(runSync(session->applyInitData(Json{{"userInfo", {{"vip", "2"}}}})), std::runtime_error);
    // An answer without data refreshes nothing: the refresh failed.
    EXPECT_THROW(runSync(session->applyInitData(std::nullopt)), std::runtime_error);
    // Neither failed refresh touched the token from the last good one.
    EXPECT_EQ(user->token(), QStringLiteral("token-refreshed-1"));
    runSync(session->clearAllUserData());
    EXPECT_EQ(session->token(), QStringLiteral(""));
}

TEST_F(UserManagerTest, TheWeChatAvatarIsCheckedWithAHeadRequest)
{
    FakeHttpsServer server;
    ASSERT_TRUE(server.start());
    server.on(QStringLiteral("/expired.png"), [](const FakeRequest &) {
        // The service marks an avatar as expired only through the x-errno header with this value.
        FakeReply reply = FakeReply::json("");
        reply.headers.insert("x-errno", "-6101");
        return reply;
    });
    server.on(QStringLiteral("/valid.png"), [](const FakeRequest &) { return FakeReply::json(""); });
    // Started and then stopped, so its address refuses connections.
    FakeHttpsServer stopped;
    ASSERT_TRUE(stopped.start());
    const QString unreachable = stopped.origin() + QStringLiteral("/gone.png");
    stopped.stop();

    struct Case {
        const char *name;
        QString avatar;
        int wxBind;
        std::optional<QString> cached;
        int requests;
    };
    const QString expired = server.origin() + QStringLiteral("/expired.png");
    const QString valid = server.origin() + QStringLiteral("/valid.png");
    const QString plain = QStringLiteral("http://127.0.0.1:9/a.png");
    // Only https avatars with wxBind 1 are probed. An expired one is dropped; a valid one, or one
    // whose check fails, is kept. A plain http address and an unbound avatar are used as they are,
    // without a request.
    const std::vector<Case> cases = {
        {"the service marks it expired", expired, 1, std::nullopt, 1}, {"still valid", valid, 1, valid, 1},
        {"the check fails", unreachable, 1, unreachable, 0},           {"not https: not probed", plain, 1, plain, 0},
        {"no WeChat binding: used as it is", expired, 0, expired, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        UserManager manager(registryCollaborators());
        InitInfo init;
        init.userInfo = UserInfo{};
        init.userInfo->avatar = c.avatar;
        init.userInfo->wxBind = c.wxBind;
        runSync(manager.updateAppInfo(init)); // starts one check of its own
        ASSERT_TRUE(waitUntil([&] { return static_cast<int>(server.requests().size()) == c.requests; }));
        // Lets any late request arrive, so that the count below is final.
        spin(20);
        // getAvatar makes its own check, which doubles the request count of the probed cases.
        std::optional<QString> result = runSync(manager.getAvatar());
        EXPECT_EQ(result, c.cached);
        EXPECT_EQ(manager.cachedAvatar(), c.cached);
        EXPECT_EQ(static_cast<int>(server.requests().size()), 2 * c.requests);
        for (const FakeRequest &request : server.requests())
            EXPECT_NE(request.method, QByteArray("POST"));
    }
}

TEST_F(UserManagerTest, ClearingTheUserDoesNotWaitForTheUploadOfItsEvents)
{
    QTemporaryDir trackerFolder;
    ScopedTracker tracker;
    FakeHttpsServer server;
    ASSERT_TRUE(server.start());
    FakeEventLog events(server);
    // A held reply never answers, so the event upload hangs.
    FakeReply held;
    held.hold = true;
    events.script({held});
    TestOrigins origins{[&server] { return server.origin(); }};
    ScopedRegistration<ServiceDomains> domain{&origins};
    sdk->storageFolder = trackerFolder.path();
    sdk->deviceInfoProvider = std::make_shared<FixedDeviceInfo>();
    // Pending events are restored before init, and only then is the user set.
    runSync(EventSdk::restorePendingEvents());
    runSync(EventSdk::init());
    runSync(user->updateAppInfo(answer(Json{{"uid", "member"}, {"tourist", 0}}, QStringLiteral("member-token-1"))));
    // Three events are queued under the member user before the clear.
    for (int i = 0; i < 3; ++i)
        EventSdk::report(EventPair{QStringLiteral("before_clear_%1").arg(i), QStringLiteral("d")});

    // The user goes at once, while the upload of its events gets no answer.
    EXPECT_NO_THROW(runSync(user->clearAllUserData(), 3000));
    EXPECT_EQ(user->token(), QStringLiteral(""));
    ASSERT_TRUE(waitUntil([&] { return events.uploadCount() == 1; }));
    // The single upload carries the member's uid and all three queued events.
    EXPECT_EQ(events.uploads()[0]["userInfo"]["uid"], "member");
    EXPECT_EQ(events.uploads()[0]["events"].size(), 3u);

    // The next user waits its turn behind the clearing, which waits for the
    // upload at most its limit.
    runSync(user->updateAppInfo(answer(Json{{"uid", "guest"}, {"tourist", 1}}, QStringLiteral("guest-token-1"))));
    auto network = MyEventTracker::impl()->networkManager();
    // The tracker still holds the member while the clear waits for the upload.
    EXPECT_EQ((*network->userInfo())["uid"], "member");
    // One millisecond before the flush limit nothing has changed; the next millisecond lets the
    // clear give up its wait and the guest take over.
    time.advance(EventSdk::kUserChangeFlushLimit - std::chrono::milliseconds(1));
    spin(20);
    EXPECT_EQ((*network->userInfo())["uid"], "member");
    time.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitUntil([&] { return network->userInfo() && (*network->userInfo())["uid"] == "guest"; }));
    // Giving up on the wait sends no second upload.
    EXPECT_EQ(events.uploadCount(), 1);
}
