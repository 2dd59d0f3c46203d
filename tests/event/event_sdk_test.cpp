// The usage-event gate: the queue kept before consent, its replay, the user
// hand-over order, the tracker's hooks and the persisted queue.

#include "event_support.h"
#include "fakes/fake_event_log.h"
#include "network/ketra_owner/app_inspector.h"

#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <set>

using namespace std::chrono_literals;

namespace {

// Builds a UserInfo with only the uid set; the uploads are told apart by their uid alone.
UserInfo user(const char *uid)
{
    UserInfo u;
    u.uid = QString::fromLatin1(uid);
    return u;
}

// Every event made here has the same non-empty description, which is why the stored form in the
// first queue test shows that text as "desc".
EventPair named(const char *key)
{
    return EventPair{QString::fromLatin1(key), QStringLiteral("描述")};
}

// The keys of the queue kept before consent, in queue order, so expectations compare keys and not
// whole events.
std::vector<QString> pendingKeys()
{
    std::vector<QString> keys;
    for (const auto &event : EventSdk::pendingEvents())
        keys.push_back(event.key);
    return keys;
}

// The stored queue: one record per event.
QStringList storedQueue()
{
    // Reads what the SDK persisted under kPendingEventsKey, one string per queued event.
    return SPUtils::records(QLatin1String(EventSdk::kPendingEventsKey));
}

// Waits until the platform store has committed every write made so far.
void flushStore()
{
    // A store without a platform part (the memory store) has nothing to flush, so only the spin
    // runs.
    if (auto platform = SPUtils::current().platformStore())
        runSync(platform->flush());
    spin(5);
}

// Members are built in declaration order and destroyed in reverse. The store comes first, so it
// outlives the tracker and SDK that write into it. The server comes before `origins`, whose lambda
// reads it.
class EventSdkTest : public ::testing::Test {
protected:
    // The server must be listening before any upload. The tracker folder is the temporary dir, and
    // the queue is restored once so each case starts from the store's (empty) state.
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        sdk->storageFolder = dir.path();
        sdk->deviceInfoProvider = std::make_shared<FixedDeviceInfo>();
        runSync(EventSdk::restorePendingEvents());
    }

    // The running tracker's implementation, through which the cases read its storage counts,
    // upload state and network manager.
    std::shared_ptr<EventTrackerImpl> core() const { return MyEventTracker::impl(); }

    ScopedStore store{memoryStore()};
    QTemporaryDir dir;
    ManualTime time;
    ScopedTracker tracker;
    ScopedEventSdk sdk;
    FakeHttpsServer server;
    FakeEventLog events{server};
    TestOrigins origins{[this] { return server.origin(); }};
    // Registered after `origins` is built and dropped before it goes, so every upload address in
    // these cases comes from the fake server.
    ScopedRegistration<ServiceDomains> domain{&origins};
    // Counts the SDK's log lines; `trackerLog` does the same for the tracker's lines.
    LogCapture log;
    MyLogCapture trackerLog;
};

} // namespace

// The event table must have 87 entries with 87 distinct keys and no empty description. A
// duplicated key would leave the set smaller than the table. A few entries are then pinned to
// their exact key and text.
TEST(EventConstTest, TheTableHas87UniqueKeys)
{
    const auto &all = EventConst::all();
    EXPECT_EQ(all.size(), 87u);
    std::set<QString> keys;
    for (const auto &pair : all) {
        keys.insert(pair.first);
        EXPECT_FALSE(pair.second.isEmpty()) << pair.first.toStdString();
    }
    EXPECT_EQ(keys.size(), 87u);
    EXPECT_EQ(EventConst::firstAppLaunch,
              (EventPair{QStringLiteral("app_first_launch"), QStringLiteral("app首次启动")}));
    EXPECT_EQ(EventConst::homepageInitFailed.first, QStringLiteral("homepage_init_fail"));
    EXPECT_EQ(EventConst::iOSVpnAuthorizationClick.first, QStringLiteral("iOS_vpn_authorization_click"));
    // Reason entries pair a number with a text, so `.first` here is numeric.
    EXPECT_EQ(EventAccelerateFieldReason::noNetwork.first, 1007);
    EXPECT_EQ(EventAccelerateFieldReason::noFreeTrialOrVip.second, QStringLiteral("无免费时长或vip"));
}

// Before init a report only queues and persists. Each event is stored with its fields in the order
// name, desc, params, isImmediateReport. An empty description, absent params and an unset flag are
// each stored as null, as event "b" shows.
TEST_F(EventSdkTest, EventsBeforeConsentAreKeptInTheirStoredForm)
{
    // The third argument is the immediate-report flag, stored as isImmediateReport true.
    EventSdk::report(named("a"), Json{{"k", 1}}, true);
    EventSdk::report(EventPair{QStringLiteral("b"), QString()});
    EXPECT_EQ(pendingKeys(), (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(storedQueue(),
              (QStringList{QStringLiteral(R"({"name":"a","desc":"描述","params":{"k":1},"isImmediateReport":true})"),
                           QStringLiteral(R"({"name":"b","desc":null,"params":null,"isImmediateReport":null})")}));
}

// With a store that cannot open, the first report's write fails: one failure line and nothing
// stored. Once the store is memory-only, the next report writes the whole queue, the earlier event
// included. After that each report adds one record (3 in all).
TEST(EventSdkPersist, AQueueThatCouldNotBeStoredIsWrittenWholeByTheNextChange)
{
    // Not open yet and not memory-only: nothing can be stored.
    ScopedStore store{std::make_shared<SPStore>(failingOpener())};
    ScopedEventSdk sdk;
    LogCapture log;
    runSync(EventSdk::restorePendingEvents());
    EventSdk::report(named("lost_write"));
    EXPECT_EQ(log.count(QStringLiteral("[EventSdk] 保存未授权阶段暂存事件失败：")), 1);
    EXPECT_TRUE(storedQueue().isEmpty());
    // From here writes succeed without any folder.
    store->setMemoryOnly();
    EventSdk::report(named("next"));
    const QStringList stored = storedQueue();
    // Two records after one new report: the queue was rewritten whole, not just the new event.
    ASSERT_EQ(stored.size(), 2);
    EXPECT_TRUE(stored[0].contains(QStringLiteral("lost_write")));
    EXPECT_TRUE(stored[1].contains(QStringLiteral("next")));
    EventSdk::report(named("appended"));
    EXPECT_EQ(storedQueue().size(), 3);
}

// Five events persisted in a first start are restored in a second. An event reported before
// restorePendingEvents stays first and the restored five follow it in their stored order, 6 in
// all.
TEST(EventSdkRestart, TheQueueBeforeConsentSurvivesARestart)
{
    QTemporaryDir folder;
    {
        ScopedStore store(std::make_shared<SPStore>(folderOpener(folder.path())));
        runSync(SPUtils::init());
        ScopedEventSdk sdk;
        runSync(EventSdk::restorePendingEvents());
        for (int i = 0; i < 5; ++i)
            EventSdk::report(named("before_consent"), Json{{"i", i}});
        // Flushed before the scope closes the store, so the five writes are on disk for the
        // reopen.
        flushStore();
    }
    ScopedStore store(std::make_shared<SPStore>(folderOpener(folder.path())));
    runSync(SPUtils::init());
    ScopedEventSdk sdk;
    EventSdk::report(named("already_queued"));
    runSync(EventSdk::restorePendingEvents());
    const auto &pending = EventSdk::pendingEvents();
    ASSERT_EQ(pending.size(), 6u);
    EXPECT_EQ(pending[0].key, QStringLiteral("already_queued"));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(pending[static_cast<size_t>(i) + 1].params, (Json{{"i", i}}));
    // Lets every pending write commit before the store and the temporary folder are torn down.
    flushStore();
}

// Thirty quick reports leave 30 records, and record i carries params.i == i, so the burst kept
// queue order with one record per event.
TEST(EventSdkPersist, EachEventIsOneRecordInQueueOrder)
{
    QTemporaryDir folder;
    {
        ScopedStore onDisk(std::make_shared<SPStore>(folderOpener(folder.path())));
        runSync(SPUtils::init());
        ScopedEventSdk sdk;
        runSync(EventSdk::restorePendingEvents());
        for (int i = 0; i < 30; ++i)
            EventSdk::report(named("burst"), Json{{"i", i}});
        flushStore();
    }
    ScopedStore reopened(std::make_shared<SPStore>(folderOpener(folder.path())));
    runSync(SPUtils::init());
    const QStringList stored = storedQueue();
    ASSERT_EQ(stored.size(), 30);
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(Json::parse(stored[i].toStdString())["params"]["i"], i);
    flushStore();
}

// Four stored records: a good one, one without a name, one whose params are a list, and one that
// is not JSON. Only "ok" is restored and the other three each log one failure line. The stored
// records stay exactly as written, because restoring does not rewrite them.
TEST(EventSdkRestore, UnreadableStoredEventsAreSkippedAndTheStoredRecordsKept)
{
    ScopedStore store{memoryStore()};
    ScopedEventSdk sdk;
    LogCapture log;
    const QStringList records = {QStringLiteral(R"({"name":"ok"})"), QStringLiteral(R"({"desc":"no name"})"),
                                 QStringLiteral(R"({"name":"p","params":[1]})"), QStringLiteral("[1,")};
    // Writes the records directly, bypassing report().
    ASSERT_TRUE(SPUtils::replaceRecords(QLatin1String(EventSdk::kPendingEventsKey), records));
    runSync(EventSdk::restorePendingEvents());
    EXPECT_EQ(pendingKeys(), (std::vector<QString>{QStringLiteral("ok")}));
    EXPECT_EQ(log.count(QStringLiteral("[EventSdk] 恢复未授权阶段暂存事件失败：")), 3);
    EXPECT_EQ(storedQueue(), records);
}

// Three events and a user arrive before init. Init replays the queue into the tracker's storage in
// report order and empties both the queue and its stored records, but starts no upload even for
// the immediate ones. One flush then sends all three in one upload with uid u1.
TEST_F(EventSdkTest, InitReplaysTheQueueInOrderWithoutStartingUploads)
{
    EventSdk::report(named("first"), std::nullopt, true);
    EventSdk::report(named("second"));
    EventSdk::report(named("third"), std::nullopt, true);
    // Before init this only caches the user (see the case further down).
    runSync(EventSdk::setUserInfo(user("u1")));
    runSync(EventSdk::init());
    ASSERT_TRUE(EventSdk::isInitialized());
    EXPECT_TRUE(EventSdk::pendingEvents().empty());
    EXPECT_TRUE(storedQueue().isEmpty());
    EXPECT_FALSE(core()->isUploading());
    EXPECT_EQ(core()->storage().pendingCount(), 3);

    runSync(EventSdk::flushEvents());
    ASSERT_EQ(events.uploadCount(), 1);
    EXPECT_EQ(events.eventNames(),
              (std::vector<QString>{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")}));
    EXPECT_EQ(events.uploads()[0]["userInfo"]["uid"], "u1");
}

// Both init tasks exist before either runs, so the second starts while the first is unfinished.
// Both end with the SDK initialized and no init failure line.
TEST_F(EventSdkTest, InitTwiceStartsTheTrackerOnce)
{
    auto a = EventSdk::init();
    auto b = EventSdk::init();
    runSync(std::move(a));
    runSync(std::move(b));
    EXPECT_TRUE(EventSdk::isInitialized());
    EXPECT_EQ(log.count(QStringLiteral("[EventSdk] 埋点正式初始化失败")), 0);
}

// A storage folder under a regular file cannot be created, so pre-init fails. The SDK stays
// uninitialized, keeps its one queued event and logs once. With a usable folder the next init
// succeeds and hands the kept event to the tracker's storage.
TEST_F(EventSdkTest, AFailedPreInitRunsAgainOnTheNextInit)
{
    QTemporaryFile blocker;
    ASSERT_TRUE(blocker.open());
    sdk->storageFolder = blocker.fileName() + QStringLiteral("/store"); // under a file: cannot be made
    EventSdk::report(named("kept"));
    runSync(EventSdk::init());
    EXPECT_FALSE(EventSdk::isInitialized());
    EXPECT_EQ(log.count(QStringLiteral("[EventSdk] 埋点预初始化失败，保留1条本地事件等待重试：")), 1);

    sdk->storageFolder = dir.path();
    runSync(EventSdk::init());
    EXPECT_TRUE(EventSdk::isInitialized());
    EXPECT_EQ(core()->storage().pendingCount(), 1);
}

// With the tracker swapped out, the hand-over fails, so the event stays queued and stored, with
// one log line naming it. After the tracker returns, "next" goes straight to its storage, and the
// replay then adds "kept". That order puts "kept" second.
TEST_F(EventSdkTest, AnEventTheTrackerCannotStoreStaysQueued)
{
    runSync(EventSdk::init());
    // use() returns the tracker it replaces, kept here to put back.
    auto running = MyEventTracker::use(nullptr); // the tracker is gone: every hand-over fails
    EventSdk::report(named("kept"));
    EXPECT_EQ(pendingKeys(), (std::vector<QString>{QStringLiteral("kept")}));
    EXPECT_EQ(log.count(QStringLiteral("[EventSdk] 事件写入失败，保留事件等待重试：kept，error=")), 1);
    ASSERT_EQ(storedQueue().size(), 1);
    EXPECT_TRUE(storedQueue()[0].contains(QStringLiteral("\"kept\"")));

    MyEventTracker::use(running);
    EventSdk::report(named("next"));
    EventSdkTestAccess::flushPendingEvents(); // the replay of every flush
    EXPECT_TRUE(EventSdk::pendingEvents().empty());
    EXPECT_TRUE(storedQueue().isEmpty());
    EXPECT_EQ(core()->storage().pendingCount(), 2);
    EXPECT_EQ(core()->storage().getPendingEvents(20)[1].eventName, QStringLiteral("kept"));
}

// Each user change flushes in a set order. A first user is set before the waiting events are sent,
// so they carry it. A replacement or a clear flushes first, so stored events carry the previous
// user. With no user a flush sends nothing and the event stays stored until the next user.
TEST_F(EventSdkTest, UserChangesFlushInTheRightOrder)
{
    runSync(EventSdk::init());
    // The uid in the nth upload's userInfo.
    auto uploadedUser = [&](int upload) { return events.uploads()[static_cast<size_t>(upload)]["userInfo"]["uid"]; };

    // The first user is set first, then what waited for a user goes out with it.
    EventSdk::report(named("no_user_yet"));
    runSync(EventSdk::setUserInfo(user("A")));
    ASSERT_EQ(events.uploadCount(), 1);
    EXPECT_EQ(uploadedUser(0), "A");

    // A replacement flushes first: stored events go out with the previous user.
    EventSdk::report(named("by_a"));
    runSync(EventSdk::setUserInfo(user("B")));
    ASSERT_EQ(events.uploadCount(), 2);
    EXPECT_EQ(uploadedUser(1), "A");
    EventSdk::report(named("by_b"));
    runSync(EventSdk::flushEvents());
    ASSERT_EQ(events.uploadCount(), 3);
    EXPECT_EQ(uploadedUser(2), "B");

    // Clearing flushes before the tracker loses the user.
    EventSdk::report(named("before_clear"));
    runSync(EventSdk::clearUserInfo());
    ASSERT_EQ(events.uploadCount(), 4);
    EXPECT_EQ(uploadedUser(3), "B");
    // Without a user the event waits for the next one.
    EventSdk::report(named("after_clear"));
    runSync(EventSdk::flushEvents());
    // Still 4: without a user the flush uploads nothing.
    EXPECT_EQ(events.uploadCount(), 4);
    EXPECT_EQ(core()->storage().getStoredEventsCount(), 1);
    runSync(EventSdk::setUserInfo(user("C")));
    ASSERT_EQ(events.uploadCount(), 5);
    EXPECT_EQ(uploadedUser(4), "C");
}

// The uploads go through clients of the in-house HTTP package, whose recorder
// stores into the package's own copy of the inspector's storage. The start-up
// turns that copy's release switch off before any client exists, so nothing
// is recorded; its other switch, which nothing in the client sets, records.
TEST_F(EventSdkTest, UploadsRecordThroughThePackagesCopyWhichTheStartTurnsOff)
{
    const QString records = QString::fromLatin1(ketra_owner::SharedPreferencesManager::kApiResponsesKey);
    // The inspector is in place before init, which is where the start-up turns its switch off.
    sdk->packageInspector = ketra_owner::makePackageInspector(ketra_owner::OwnerKetra{false, true});
    runSync(EventSdk::init());
    EXPECT_FALSE(sdk->packageInspector->switches().recording());
    EventSdk::report(named("unrecorded"));
    runSync(EventSdk::setUserInfo(user("u1")));
    ASSERT_EQ(events.uploadCount(), 1);
    // Nothing under the responses key after the first upload, so it was not recorded.
    EXPECT_EQ(SPUtils::getString(records), QString());

    // The other switch is set this time, and the next upload's record is read back through the
    // inspector.
    sdk->packageInspector->setSwitches(ketra_owner::OwnerKetra{true, false});
    EventSdk::report(named("recorded"));
    runSync(EventSdk::flushEvents());
    ASSERT_EQ(events.uploadCount(), 2);
    const std::vector<ketra_owner::ApiResponse> recorded = runSync(sdk->packageInspector->getAllApiResponses());
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].path, QStringLiteral("/s/v1/event/log"));
    EXPECT_EQ(recorded[0].baseUrl, server.origin());
    EXPECT_EQ(recorded[0].statusCode, 200);
    EXPECT_EQ(recorded[0].responseType, QStringLiteral("json"));
    EXPECT_EQ(recorded[0].connectionTimeout, 30000);
    // The recorded request body is the upload itself, so its first event is the one just reported.
    EXPECT_EQ(recorded[0].request["events"][0]["eventName"], "recorded");
}

// Before init, setUserInfo logs once and only caches. Init then gives the cached user to the
// tracker's network manager.
TEST_F(EventSdkTest, BeforeInitTheUserIsOnlyCachedAndHandedOverAtInit)
{
    runSync(EventSdk::setUserInfo(user("early")));
    EXPECT_EQ(log.count(QStringLiteral("[EventSdk] 埋点未完成正式初始化，暂不写入用户信息")), 1);
    runSync(EventSdk::init());
    ASSERT_TRUE(core()->networkManager()->userInfo().has_value());
    EXPECT_EQ((*core()->networkManager()->userInfo())["uid"], "early");
}

// Spot checks of the retry rule: every code in the first list counts as a retryable domain
// failure, and none in the second does.
TEST(EventSdkHooks, RetryPredicate)
{
    for (qint64 code :
         {-1001, -1002, -1003, -1004, -1005, -1007, -1008, -1010, -1011, -1013, 0, 403, 404, 451, 502, 503, 504})
        EXPECT_TRUE(EventSdkTestAccess::isRetryableDomainFailure(code)) << code;
    for (qint64 code : {-1, -2, -1006, -1009, -1012, 200, 401, 500, 4003})
        EXPECT_FALSE(EventSdkTestAccess::isRetryableDomainFailure(code)) << code;
}

// A retryable failure on an absolute URL asks the domain failover once and returns its answer. An
// unparsable URL or a bare path asks nothing and returns false. The URL's port need not match the
// active origin: the 443 case is still handled.
TEST(EventSdkHooks, RetryHookAsksTheDomainFailover)
{
    TestOrigins origins{[] { return QStringLiteral("https://api.test:8443"); }};
    // The fake's switch flag is on; the expected answers of true rest on it.
    origins.switches = true;
    ScopedRegistration<ServiceDomains> domain{&origins};
    std::vector<TestOrigins::Diagnosis> &calls = origins.diagnoses;

    struct Case {
        const char *url;
        qint64 code;
        bool answer;
        std::optional<qint64> errorCode;
    };
    const std::vector<Case> cases = {
        {"https://api.test:8443/s/v1/event/log", -1005, true, std::nullopt},
        {"https://api.test:443/s/v1/event/log", 503, true, 503},
        {"not a url", 503, false, std::nullopt},
        {"/s/v1/event/log", 503, false, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        calls.clear();
        // In these cases the negative code reaches the diagnosis with no errorCode, while 503 is
        // also passed on as the errorCode.
        EXPECT_EQ(runSync(EventSdkTestAccess::handleRetryableFailure(QString::fromLatin1(c.url), c.code)), c.answer);
        ASSERT_EQ(calls.size(), c.answer ? 1u : 0u);
        if (c.answer) {
            EXPECT_EQ(calls[0].message,
                      QStringLiteral("source=event;stage=request;type=sdk;code=") + QString::number(c.code));
            EXPECT_EQ(calls[0].errorCode, c.errorCode);
            // The upload's own failures never lead to the diagnosis event.
            EXPECT_FALSE(calls[0].canShowBlocked);
        }
    }
    // The report address is the active origin followed by /s/v1/event/log.
    EXPECT_EQ(EventSdkTestAccess::eventReportUrl(), QStringLiteral("https://api.test:8443/s/v1/event/log"));
}

// The address is built from the active origin on each call, so a change of origin shows at once.
TEST(EventSdkHooks, TheUploadAddressFollowsTheActiveOrigin)
{
    QString active = QStringLiteral("https://primary.test");
    TestOrigins origins{[&active] { return active; }};
    ScopedRegistration<ServiceDomains> domain{&origins};
    EXPECT_EQ(EventSdkTestAccess::eventReportUrl(), QStringLiteral("https://primary.test/s/v1/event/log"));
    active = QStringLiteral("https://backup.test:8443");
    EXPECT_EQ(EventSdkTestAccess::eventReportUrl(), QStringLiteral("https://backup.test:8443/s/v1/event/log"));
}
