// The tracker core against a loopback event endpoint: when uploads start,
// one upload at a time, retries on the injected clock, the user gate, the
// upload's form and the event address's origin.

#include "event_support.h"
#include "fakes/fake_event_log.h"
#include "my_event_tracker/network_manager.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Every test gets its own temporary storage folder, manual clock, captured log, tracker state
// reset on exit, and loopback HTTPS server, with `events` recording what reaches the event path.
// Members are built in declaration order, so `events` must follow the `server` it is built from.
// They are destroyed in reverse order, so the clock and the log capture are still installed when
// `scopedTracker` puts the earlier tracker state back.
class EventTrackerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        // The tracker posts to the server origin plus the event path and stores in `dir`. Tests
        // that change `config` must do so before calling `preInit` or `start`.
        config = trackerConfig(dir.path(), server.origin());
    }

    // Pre-initialises a tracker with `config` (its store open).
    std::shared_ptr<EventTrackerImpl> preInit()
    {
        // After this the store is open, so `trackEvent` works. The first test shows that
        // `trackEvent` and `init` throw before it. The returned core lets tests look at storage
        // and `isUploading`.
        runSync(MyEventTracker::preInit(config));
        return MyEventTracker::impl();
    }

    // With `withUser` false no user info is set, which is what the user-gate test needs.
    std::shared_ptr<EventTrackerImpl> start(bool withUser = true)
    {
        auto core = preInit();
        runSync(MyEventTracker::init(std::make_shared<FixedDeviceInfo>()));
        if (withUser)
            MyEventTracker::setUserInfo(Json{{"uid", "42"}});
        return core;
    }

    void track(int n, const QString &prefix = QStringLiteral("e"))
    {
        for (int i = 0; i < n; ++i)
            MyEventTracker::trackEvent(prefix + QString::number(i), QStringLiteral("描述"));
    }

    bool uploadsReach(int n)
    {
        // Waits for at least `n` rather than exactly `n`, so an extra upload does not make the
        // wait fail. Callers assert the result.
        return waitUntil([&] { return events.uploadCount() >= n; });
    }

    QTemporaryDir dir;
    ManualTime time;
    MyLogCapture log;
    ScopedTracker scopedTracker;
    FakeHttpsServer server;
    FakeEventLog events{server};
    TrackerConfig config;
};

} // namespace

TEST_F(EventTrackerTest, InitBeforePreInitFails)
{
    // Calling `init` or `trackEvent` before `preInit` throws `std::runtime_error`.
    EXPECT_THROW(runSync(MyEventTracker::init(std::make_shared<FixedDeviceInfo>())), std::runtime_error);
    EXPECT_THROW(MyEventTracker::trackEvent(QStringLiteral("e")), std::runtime_error);
}

// The 20th stored event starts an upload and the 19th does not. A single event marked immediate
// also starts one at once.
TEST_F(EventTrackerTest, StoredCountAndImmediacyStartUploads)
{
    struct Case {
        const char *name;
        int events;
        bool immediate;
        bool uploads;
    };
    const std::vector<Case> cases = {
        {"19 stored", 19, false, false},
        {"the 20th stored", 20, false, true},
        {"one immediate", 1, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        // Each case gets its own folder, so events stored by an earlier case do not count toward
        // the threshold.
        config.storageFolder = folder.path();
        events.clear();
        auto core = start();
        for (int i = 0; i < c.events; ++i)
            MyEventTracker::trackEvent(QStringLiteral("e%1").arg(i), std::nullopt, i == c.events - 1 && c.immediate);
        // The trigger runs while trackEvent returns: an upload is under way now or not at all.
        EXPECT_EQ(core->isUploading(), c.uploads);
        if (c.uploads) {
            ASSERT_TRUE(uploadsReach(1));
            // The one batch holds every tracked event: 20 in the second case and 1 in the third.
            EXPECT_EQ(events.uploads()[0]["events"].size(), static_cast<size_t>(c.events));
            ASSERT_TRUE(waitUntil([&] { return core->storage().getStoredEventsCount() == 0; }));
        }
        // Drops this case's tracker so the next `start()` pre-initialises a new one. The fixture's
        // `ScopedTracker` still restores the original state at teardown.
        MyEventTracker::use(nullptr);
    }
}

// Events tracked before `init` wait for the timer, which counts from `init`. Nothing uploads at
// 4999 ms, and the upload happens at 5000 ms. The next one comes at 5000 + 54999 + 1 = 60000 ms
// after init, which is 55 s after the first upload.
TEST_F(EventTrackerTest, TheFirstUploadIs5sAfterInitThenEveryMinute)
{
    auto core = preInit();
    track(3);
    runSync(MyEventTracker::init(std::make_shared<FixedDeviceInfo>()));
    MyEventTracker::setUserInfo(Json{{"uid", "42"}});
    time.advance(4999ms);
    EXPECT_FALSE(core->isUploading());
    time.advance(1ms);
    ASSERT_TRUE(uploadsReach(1));
    EXPECT_EQ(events.uploads()[0]["events"].size(), 3u);
    // The first upload must finish first, otherwise the timer's trigger would join it instead of
    // starting a second upload.
    ASSERT_TRUE(waitUntil([&] { return !core->isUploading(); }));

    track(2, QStringLiteral("later"));
    time.advance(54999ms); // 59999 ms after init
    EXPECT_FALSE(core->isUploading());
    time.advance(1ms);
    ASSERT_TRUE(uploadsReach(2));
    EXPECT_EQ(events.uploads()[1]["events"].size(), 2u);
}

// While one upload is in flight, which the 100 ms reply delay keeps open, two flushes, an
// immediate event and a third flush all join it and add no upload.
TEST_F(EventTrackerTest, TriggersDuringAnUploadJoinIt)
{
    auto core = preInit();
    track(45);
    runSync(MyEventTracker::init(std::make_shared<FixedDeviceInfo>()));
    MyEventTracker::setUserInfo(Json{{"uid", "42"}});
    FakeReply slow = FakeEventLog::withCode(0);
    slow.delayMs = 100;
    events.script({slow});

    auto first = MyEventTracker::flushEvents();
    auto second = MyEventTracker::flushEvents();
    MyEventTracker::trackEvent(QStringLiteral("urgent"), std::nullopt, true);
    auto third = MyEventTracker::flushEvents();
    runSync(std::move(first));
    runSync(std::move(second));
    runSync(std::move(third));
    EXPECT_EQ(events.uploadCount(), 1);
    // 45 tracked events plus "urgent" make 46 stored, and one batch of 20 leaves 26.
    EXPECT_EQ(core->storage().getStoredEventsCount(), 26);

    // The next trigger starts the next batch.
    runSync(MyEventTracker::flushEvents());
    EXPECT_EQ(events.uploadCount(), 2);
    // The second batch takes 20 more, so 26 − 20 = 6 stay stored.
    EXPECT_EQ(core->storage().getStoredEventsCount(), 6);
}

// Codes -1006 and 4003 get a single attempt. A 503 is retried after 2, 4 and 8 s, for 4 attempts
// in all. Code 0 with no data counts as accepted.
TEST_F(EventTrackerTest, RetrySchedule)
{
    struct Case {
        const char *name;
        FakeReply reply;
        int attempts;
    };
    const std::vector<Case> cases = {
        {"not retryable (-1006)", FakeEventLog::withCode(-1006), 1},
        {"not retryable (service 4003)", FakeEventLog::withCode(4003), 1},
        {"status 503: after 2, 4 and 8 s", FakeReply::json("{}", 503), 4},
        {"service code 0 with no data is success", FakeEventLog::withCode(0), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        config.storageFolder = folder.path();
        events.clear();
        log.lines.clear();
        events.script({c.reply});
        auto core = start();
        track(2);
        auto run = MyEventTracker::flushEvents();
        ASSERT_TRUE(uploadsReach(1));
        for (int attempt = 1; attempt < c.attempts; ++attempt) {
            // The pause doubles: attempt 1 waits 2 s, attempt 2 waits 4 s, attempt 3 waits 8 s.
            const auto pause = std::chrono::seconds(1 << attempt);
            // The failure is logged just before its pause is scheduled.
            ASSERT_TRUE(waitUntil([&] { return log.count(QStringLiteral("事件上报失败: ")) >= attempt; }));
            // The clock stops 1 ms short of the pause and the loop is spun, so a retry that fired
            // early would be counted here.
            time.advance(pause - 1ms);
            spin(20);
            EXPECT_EQ(events.uploadCount(), attempt) << "too early before attempt " << attempt + 1;
            time.advance(1ms);
            ASSERT_TRUE(uploadsReach(attempt + 1));
        }
        runSync(std::move(run));
        EXPECT_EQ(events.uploadCount(), c.attempts);
        // Only a 200 reply whose body carries code 0 counts as accepted. In every other case both
        // tracked events end up counted as failed.
        const bool accepted = c.reply.status == 200 && c.reply.body.contains("\"code\":0");
        EXPECT_EQ(core->storage().failedCount(), accepted ? 0 : 2);
        MyEventTracker::use(nullptr);
    }
}

// The 503 reaches the hook as the full event address with code -1005. The hook moves the origin to
// the backup and returns true. The retry then goes to the backup with no pause, because the clock
// is never advanced here.
TEST_F(EventTrackerTest, ASwitchedDomainIsTriedAtOnceOnTheNewOrigin)
{
    FakeHttpsServer backup;
    ASSERT_TRUE(backup.start());
    FakeEventLog backupEvents(backup);
    events.script({FakeReply::json("{}", 503)});
    auto origin = std::make_shared<QString>(server.origin());
    std::vector<std::pair<QString, qint64>> asked;
    config.urlProvider = [origin] { return *origin + QStringLiteral("/s/v1/event/log"); };
    // `origin` is shared between the URL provider and the hook, so the switch made in the hook
    // changes the address of the next attempt.
    config.retryHook = [origin, &asked, backupOrigin = backup.origin()](QString url, qint64 code) -> QCoro::Task<bool> {
        asked.emplace_back(url, code);
        *origin = backupOrigin;
        co_return true;
    };
    start();
    track(1);
    runSync(MyEventTracker::flushEvents());
    EXPECT_EQ(events.uploadCount(), 1);
    EXPECT_EQ(backupEvents.uploadCount(), 1);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, server.origin() + QStringLiteral("/s/v1/event/log"));
    EXPECT_EQ(asked[0].second, -1005);
}

// Even when the hook reports a switch on every failure, the upload stops after 4 attempts and the
// one event is counted as failed.
TEST_F(EventTrackerTest, AHookThatKeepsSwitchingStopsAfterFourAttempts)
{
    events.script({FakeReply::json("{}", 502)});
    config.retryHook = [](QString, qint64) -> QCoro::Task<bool> { co_return true; };
    auto core = start();
    track(1);
    runSync(MyEventTracker::flushEvents());
    EXPECT_EQ(events.uploadCount(), 4);
    EXPECT_EQ(core->storage().failedCount(), 1);
}

// Without user info, a flush sends nothing, records no failure and logs neither line. The events
// stay stored until a user is set, and then the next flush uploads all 3 with that user.
TEST_F(EventTrackerTest, WithoutAUserTheEventsWaitWithoutAFailure)
{
    auto core = start(false);
    track(3);
    runSync(MyEventTracker::flushEvents());
    EXPECT_EQ(events.uploadCount(), 0);
    EXPECT_EQ(core->storage().failedCount(), 0);
    EXPECT_EQ(core->storage().getStoredEventsCount(), 3);
    EXPECT_EQ(log.count(QStringLiteral("用户信息为空，中断此次上报")), 0);
    EXPECT_EQ(log.count(QStringLiteral("事件上报失败")), 0);

    MyEventTracker::setUserInfo(Json{{"uid", "7"}});
    runSync(MyEventTracker::flushEvents());
    ASSERT_EQ(events.uploadCount(), 1);
    EXPECT_EQ(events.uploads()[0]["userInfo"], (Json{{"uid", "7"}}));
    EXPECT_EQ(events.uploads()[0]["events"].size(), 3u);
    EXPECT_EQ(core->storage().getStoredEventsCount(), 0);
}

TEST_F(EventTrackerTest, TheUploadFormAndItsHeaders)
{
    auto core = start();
    MyEventTracker::trackEvent(QStringLiteral("app_launch"), QStringLiteral("app启动"), std::nullopt,
                               Json{{"launch_type", "cold"}});
    runSync(MyEventTracker::flushEvents());
    ASSERT_EQ(events.uploadCount(), 1);
    const Json body = events.uploads()[0];
    std::vector<std::string> keys;
    // `Json` is `ordered_json`, so `items()` yields keys in insertion order. This checks the order
    // in which the body fields are written.
    for (const auto &[key, value] : body.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"appName", "appVersion", "appVersionCode", "timestamp", "userInfo",
                                              "deviceInfo", "events"}));
    EXPECT_EQ(body["appName"], "VrelPellora");
    EXPECT_EQ(body["appVersionCode"], 201);
    // The upload stamp comes from the installed manual clock, so it equals that clock's epoch
    // milliseconds.
    EXPECT_EQ(body["timestamp"], time.clock().epochMs());
    EXPECT_EQ(body["deviceInfo"]["deviceId"], "device-1");
    const Json event = body["events"][0];
    EXPECT_EQ(event["eventName"], "app_launch");
    EXPECT_EQ(event["eventDesc"], "app启动");
    EXPECT_EQ(event["eventType"], "business");
    EXPECT_EQ(event["sessionId"], core->sessionId().toStdString());
    EXPECT_EQ(event["params"], (Json{{"launch_type", "cold"}}));
    const FakeRequest &request = events.requests()[0];
    EXPECT_EQ(request.headers.value("content-type"), "application/json; charset=utf-8");
    EXPECT_FALSE(request.headers.contains("authorization"));
}

// An `http` event address is refused before any request is sent. One exception line is logged, and
// the 3 events stay stored.
TEST_F(EventTrackerTest, APlainHttpAddressGetsNoEvents)
{
    FakeHttpsServer plain(FakeHttpsServer::Scheme::Http);
    ASSERT_TRUE(plain.start());
    FakeEventLog plainEvents{plain};
    config = trackerConfig(dir.path(), plain.origin());
    auto core = start();
    track(3);
    runSync(MyEventTracker::flushEvents());
    spin(20);
    EXPECT_EQ(plainEvents.uploadCount(), 0);
    EXPECT_TRUE(plain.requests().empty());
    EXPECT_EQ(log.count(QStringLiteral("事件上报发生异常: Not an https URL: http://127.0.0.1:")), 1);
    // The batch waits for a later upload.
    EXPECT_EQ(core->storage().getStoredEventsCount(), 3);
}

// `originOf` keeps the scheme, host and any non-default port. It drops 443 for https and 80 for
// http, along with the path and query.
TEST(NetworkManagerOrigin, DefaultPortsAreDropped)
{
    struct Case {
        const char *address;
        const char *origin;
    };
    const std::vector<Case> cases = {
        {"https://api.example.test:443/s/v1/event/log?x=1", "https://api.example.test"},
        {"https://api.example.test:8443/s/v1/event/log", "https://api.example.test:8443"},
        {"http://api.example.test:80/s/v1/event/log", "http://api.example.test"},
        {"https://api.example.test/s/v1/event/log", "https://api.example.test"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NetworkManager::originOf(QUrl(QString::fromLatin1(c.address))), QString::fromLatin1(c.origin));
}
