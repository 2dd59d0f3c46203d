/*
 * Implements EventSdk's pending queue, start-up and user handling over one replaceable State.
 * Before the tracker is initialized, report() appends each event to State::pendingEvents and
 * writes it to the key-value store through SPUtils, as one record or as a whole rewrite.
 * restorePendingEvents() reads those records back once. preInit() configures MyEventTracker, and
 * init() waits for it, starts the tracker, hands over the cached user and replays the queue. Each
 * start step runs once as a SharedFuture kept in State that every caller awaits; user changes are
 * serialized by State::userChanges, and each may flush under a time limit.
 */
#include "event/event_sdk.h"

#include "core/dependency_registry.h"
#include "core/seams/service_domains.h"
#include "core/switchable_status.h"
#include "my_event_tracker/my_event_tracker.h"
#include "my_event_tracker/network_manager.h"
#include "my_http_client/ketra_owner/shared_preferences_manager.h"
#include "network/http_utils.h"
#include "track/vrel_device_info_provider.h"
#include "utils/app_paths.h"
#include "utils/device_utils.h"
#include "utils/json_reader.h"
#include "utils/log.h"
#include "utils/sp_utils.h"
#include "vrel_async/errors.h"
#include "vrel_async/timeout.h"

#include <QDir>
#include <QUrl>

using vrel::async::describeError;
using vrel::async::SharedFuture;
using Json = nlohmann::ordered_json;

namespace {

// A function-local static, created with a fresh State on first call; use() assigns through the
// returned reference, so every later state() sees the replacement.
std::shared_ptr<EventSdk::State> &currentState()
{
    static std::shared_ptr<EventSdk::State> state = std::make_shared<EventSdk::State>();
    return state;
}

QString errorText(std::exception_ptr error)
{
    return describeError(error);
}

void logPersistFailure()
{
    Log::_log(QStringLiteral("[EventSdk] 保存未授权阶段暂存事件失败：") + QStringLiteral("write failed"));
}

// Gives an empty string when the user data folder is unknown, so the tracker's storage folder can
// end up empty too.
QString defaultStorageFolder()
{
    const QString folder = AppPaths::userDataFolder();
    if (folder.isEmpty())
        return {};
    return QDir(folder).filePath(QStringLiteral("event_tracker"));
}

// One stored record is the event's toJson() dumped to text; _doRestore parses it and reads it back
// with fromJson.
QString recordOf(const EventSdk::PendingEvent &event)
{
    return vrel::json::dump(event.toJson());
}

// Writes the whole queue of `state` as it is now.
void persist(const std::shared_ptr<EventSdk::State> &state)
{
    // A write before the restore would replace the stored list with only the early events, so the
    // write is flagged and _doRestore does it once the stored ones are back in the queue.
    if (!state->restored) {
        state->persistAfterRestore = true;
        return;
    }
    QStringList records;
    records.reserve(static_cast<qsizetype>(state->pendingEvents.size()));
    for (const auto &event : state->pendingEvents)
        records.append(recordOf(event));
    // A successful full write clears rewriteStored, so later events can be appended again; a
    // failed one sets it.
    state->rewriteStored = !SPUtils::replaceRecords(QLatin1String(EventSdk::kPendingEventsKey), records);
    if (state->rewriteStored)
        logPersistFailure();
}

// Writes the event just added at the end of the queue of `state`.
void persistAppended(const std::shared_ptr<EventSdk::State> &state)
{
    // An append only matches the queue while the stored list holds everything but the new tail;
    // before the restore, or after a failed write, the whole queue goes through persist() instead.
    if (!state->restored || state->rewriteStored) {
        persist(state);
        return;
    }
    state->rewriteStored =
        !SPUtils::appendRecord(QLatin1String(EventSdk::kPendingEventsKey), recordOf(state->pendingEvents.back()));
    if (state->rewriteStored)
        logPersistFailure();
}

} // namespace

// --- PendingEvent ----------------------------------------------------------

Json EventSdk::PendingEvent::toJson() const
{
    Json json = Json::object();
    json["name"] = key.toStdString();
    // Absent optionals are written as JSON null, which fromJson accepts, so a record round-trips.
    json["desc"] = desc ? Json(desc->toStdString()) : Json(nullptr);
    json["params"] = params ? *params : Json(nullptr);
    json["isImmediateReport"] = isImmediateReport ? Json(*isImmediateReport) : Json(nullptr);
    return json;
}

std::optional<EventSdk::PendingEvent> EventSdk::PendingEvent::fromJson(const Json &json)
{
    if (!json.is_object())
        return std::nullopt;
    PendingEvent event;
    // A record without a readable text "name" is rejected outright.
    auto name = vrel::json::readString(json, "name");
    if (!name.ok())
        return std::nullopt;
    event.key = *name.value;
    auto desc = vrel::json::readString(json, "desc");
    if (desc.wrongType())
        return std::nullopt;
    event.desc = desc.value;
    auto params = vrel::json::readObject(json, "params");
    if (params.wrongType())
        return std::nullopt;
    // params is copied out only when present as an object; otherwise event.params stays empty.
    if (params.ok())
        event.params = **params.value;
    auto immediate = vrel::json::readBool(json, "isImmediateReport");
    if (immediate.wrongType())
        return std::nullopt;
    event.isImmediateReport = immediate.value;
    return event;
}

// --- state -----------------------------------------------------------------

std::shared_ptr<EventSdk::State> EventSdk::state()
{
    return currentState();
}

// Tasks already running keep their own State pointer, so they go on writing to the previous state
// after a swap.
std::shared_ptr<EventSdk::State> EventSdk::use(std::shared_ptr<State> state)
{
    auto previous = currentState();
    currentState() = state ? std::move(state) : std::make_shared<State>();
    return previous;
}

// --- reporting -------------------------------------------------------------

void EventSdk::report(const EventPair &event, std::optional<Json> params, std::optional<bool> isImmediateReport)
{
    auto s = state();
    PendingEvent pending;
    pending.key = event.first;
    // Only a null QString leaves desc absent; an empty but non-null text is kept as a description.
    if (!event.second.isNull())
        pending.desc = event.second;
    // Params that are not a JSON object (array, number, null) are dropped, not queued.
    if (params && params->is_object())
        pending.params = std::move(params);
    pending.isImmediateReport = isImmediateReport;

    // Once initialized, the tracker takes the event directly; only a throwing trackEvent puts it
    // in the queue, where the next flushEvents() or start replays it.
    if (s->initialized) {
        if (_trackEvent(pending, pending.isImmediateReport))
            return;
        s->pendingEvents.push_back(std::move(pending));
        persistAppended(s);
        return;
    }
    // The key is copied before the move so that the log line can still name it.
    const QString key = pending.key;
    s->pendingEvents.push_back(std::move(pending));
    persistAppended(s);
    Log::network(QStringLiteral("[EventSdk] 埋点未完成正式初始化，暂存事件：") + key + QStringLiteral("，队列数=") +
                 QString::number(s->pendingEvents.size()));
}

// Any exception from the tracker is logged and turned into false; the caller then keeps the event
// queued.
bool EventSdk::_trackEvent(const PendingEvent &event, std::optional<bool> isImmediateReport)
{
    try {
        MyEventTracker::trackEvent(event.key, event.desc, isImmediateReport, event.params);
        return true;
    } catch (...) {
        Log::_log(QStringLiteral("[EventSdk] 事件写入失败，保留事件等待重试：") + event.key +
                  QStringLiteral("，error=") + errorText(std::current_exception()));
        return false;
    }
}

void EventSdk::_flushPendingEvents(bool delayImmediateReport)
{
    auto s = state();
    // Nothing to replay before init; the queue then stays as it is and stays stored.
    if (!s->initialized || s->pendingEvents.empty())
        return;
    // The moved-from vector is cleared because its contents after a move are unspecified, and
    // failed events are inserted back into it.
    std::vector<PendingEvent> copied = std::move(s->pendingEvents);
    s->pendingEvents.clear();
    Log::network(QStringLiteral("[EventSdk] 开始补写暂存事件，数量=") + QString::number(copied.size()));
    for (size_t i = 0; i < copied.size(); ++i) {
        const PendingEvent &event = copied[i];
        // init() passes true, so replayed events are written with isImmediateReport false;
        // flushEvents() passes false, so each keeps its own flag.
        const std::optional<bool> immediate =
            delayImmediateReport ? std::optional<bool>(false) : event.isImmediateReport;
        // Example: with 5 copied events and the third failing (i = 2), events 2 to 4, three in
        // all, return to the queue in their old order.
        if (!_trackEvent(event, immediate)) {
            // This event and the ones after it go back to the front, ahead of
            // anything queued meanwhile.
            s->pendingEvents.insert(s->pendingEvents.begin(), std::make_move_iterator(copied.begin() + i),
                                    std::make_move_iterator(copied.end()));
            break;
        }
    }
    // Written once the tracker holds the replayed events.
    persist(s);
}

// --- restore ---------------------------------------------------------------

QCoro::Task<> EventSdk::restorePendingEvents()
{
    auto s = state();
    // The first caller starts _doRestore, and later callers await the same future, so the stored
    // list is read once per State.
    if (!s->restoreTask)
        s->restoreTask = SharedFuture<void>::start(_doRestore(s));
    SharedFuture<void> task = *s->restoreTask;
    co_await task;
}

QCoro::Task<> EventSdk::_doRestore(std::shared_ptr<State> s)
{
    try {
        const QStringList records = SPUtils::records(QLatin1String(kPendingEventsKey));
        if (!records.isEmpty()) {
            // Readable events are kept even when others are not; the stored
            // records stay as they are until the queue is written as a whole.
            for (const QString &record : records) {
                auto parsed = vrel::json::parse(record);
                // A record that is not JSON, or fails fromJson, is logged and skipped in the same
                // way.
                auto event = parsed ? PendingEvent::fromJson(*parsed) : std::nullopt;
                if (!event) {
                    Log::_log(QStringLiteral("[EventSdk] 恢复未授权阶段暂存事件失败：") +
                              QStringLiteral("unreadable event ") + record);
                    continue;
                }
                s->pendingEvents.push_back(std::move(*event));
            }
            if (s->pendingEvents.empty())
                Log::network(QStringLiteral("[EventSdk] 无未授权阶段的暂存事件"));
            else
                Log::network(QStringLiteral("[EventSdk] 已恢复") + QString::number(s->pendingEvents.size()) +
                             QStringLiteral("条未授权阶段暂存事件"));
        }
    } catch (...) {
        Log::_log(QStringLiteral("[EventSdk] 恢复未授权阶段暂存事件失败：") + errorText(std::current_exception()));
    }
    // Set even when reading threw, so that later writes are no longer deferred.
    s->restored = true;
    // Events queued before the restore are written together with the restored ones.
    if (s->persistAfterRestore)
        persist(s);
    co_return;
}

// --- start -----------------------------------------------------------------

QCoro::Task<> EventSdk::preInit()
{
    auto s = state();
    if (!s->preInitTask)
        s->preInitTask = SharedFuture<void>::start(_doPreInit(s));
    SharedFuture<void> task = *s->preInitTask;
    // sameAs ensures that only this run's future is dropped after a failure, not one another
    // caller has already put in its place.
    co_await task;
    // A failed run is forgotten, so that a later call runs it again.
    if (!s->preInitialized && s->preInitTask && s->preInitTask->sameAs(task))
        s->preInitTask.reset();
}

QCoro::Task<> EventSdk::_doPreInit(std::shared_ptr<State> s)
{
    Log::network(QStringLiteral("[EventSdk] 埋点库执行 preInit"));
    // Before any client of the package exists: its recorder stays off.
    if (s->packageInspector) {
        // The switches are copied, changed and written back, since only the whole set is handed
        // over.
        ketra_owner::OwnerKetra switches = s->packageInspector->switches();
        switches.showOnRelease = false;
        s->packageInspector->setSwitches(switches);
    }
    QString failure;
    try {
        // Any failure in these three lookups or in the tracker's preInit ends in failure and
        // leaves preInitialized false.
        const QString appVersion = co_await DeviceUtils::getAppVer();
        const qint64 appVersionCode = co_await DeviceUtils::getAppVerCode();
        const QString appName = co_await DeviceUtils::getAppName();

        TrackerConfig config;
        config.urlProvider = &EventSdk::_eventReportUrl;
        config.retryPredicate = &EventSdk::_isRetryableDomainFailure;
        config.retryHook = &EventSdk::_handleRetryableFailure;
        config.batchSize = 20;
        // 60000 ms is one minute between timed flushes.
        config.flushInterval = std::chrono::milliseconds(60000);
        config.maxRetries = 3;
        config.appVersion = appVersion;
        config.appVersionCode = appVersionCode;
        config.appName = appName;
        config.maxStoredEvents = 1000;
        // A folder set on State wins; empty falls back to the default, which may itself be empty.
        config.storageFolder = s->storageFolder.isEmpty() ? defaultStorageFolder() : s->storageFolder;
        config.inspector = s->packageInspector;
        co_await MyEventTracker::preInit(std::move(config));
        // Checked after the await, since the tracker's pre-initialized state can change while it
        // runs; the throw joins the same failure path.
        if (!MyEventTracker::isPreInitialized())
            throw std::runtime_error("the tracker was replaced during its start");
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // Returning with preInitialized still false makes preInit() forget this run, and init()'s wait
    // for it ends without initializing.
    if (!failure.isEmpty()) {
        Log::_log(QStringLiteral("[EventSdk] 埋点预初始化失败，保留") + QString::number(s->pendingEvents.size()) +
                  QStringLiteral("条本地事件等待重试：") + failure);
        co_return;
    }
    s->preInitialized = true;
    // This detached init() and the one that set initRequested both reach the same initTask, so
    // _doInit runs once.
    if (s->initRequested) {
        vrel::async::startDetached(init(), [](std::exception_ptr e) {
            Log::_log(QStringLiteral("[EventSdk] 埋点正式初始化失败：") + errorText(e));
        });
    }
}

QCoro::Task<> EventSdk::init()
{
    auto s = state();
    // Set before waiting so that a pre-init started elsewhere also goes on to init when it
    // succeeds.
    s->initRequested = true;
    if (!s->preInitialized) {
        Log::_log(QStringLiteral("[EventSdk] 埋点未完成预初始化，等待预初始化完成后继续正式初始化"));
        co_await preInit();
        // A failed pre-init ends init quietly; initRequested stays set, so a later successful
        // preInit() starts init itself.
        if (!s->preInitialized)
            co_return;
    }
    if (!s->initTask)
        s->initTask = SharedFuture<void>::start(_doInit(s));
    SharedFuture<void> task = *s->initTask;
    co_await task;
}

QCoro::Task<> EventSdk::_doInit(std::shared_ptr<State> s)
{
    Log::network(QStringLiteral("[EventSdk] 埋点库执行 init"));
    QString failure;
    try {
        std::shared_ptr<MyDeviceInfoProvider> provider = s->deviceInfoProvider;
        // Without a provider on State, the default VrelDeviceInfoProvider is used.
        if (!provider)
            provider = std::make_shared<VrelDeviceInfoProvider>();
        co_await MyEventTracker::init(std::move(provider));
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!failure.isEmpty()) {
        Log::_log(QStringLiteral("[EventSdk] 埋点正式初始化失败：") + failure);
        co_return;
    }
    // Must be set before the replay, as _flushPendingEvents does nothing while initialized is
    // false.
    s->initialized = true;
    if (s->cachedUser) {
        try {
            // A failed user hand-over is logged but does not stop the replay below.
            MyEventTracker::setUserInfo(s->cachedUser->toJson());
        } catch (...) {
            Log::_log(QStringLiteral("[EventSdk] 用户信息写入失败：") + errorText(std::current_exception()));
        }
    }
    // Replayed events do not each start an upload: the tracker's first send
    // and the flush that follows the start upload them.
    _flushPendingEvents(true);
}

// --- flush and user --------------------------------------------------------

QCoro::Task<> EventSdk::flushEvents()
{
    auto s = state();
    // Before init this is a no-op: the queue stays stored for the start to replay.
    if (!s->initialized)
        co_return;
    // The queue is replayed first so that the tracker's flush uploads those events as well.
    _flushPendingEvents(false);
    QString failure;
    try {
        co_await MyEventTracker::flushEvents();
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!failure.isEmpty())
        Log::_log(QStringLiteral("[EventSdk] 刷新埋点事件失败：") + failure);
}

QCoro::Task<> EventSdk::setUserInfo(UserInfo info)
{
    auto s = state();
    Log::network(QStringLiteral("[EventSdk] 埋点库执行 setUserInfo，info=Instance of 'UserInfo'"));
    // The lock guard lives until this coroutine ends, so the next setUserInfo or clearUserInfo
    // starts only after this change is done.
    auto turn = co_await s->userChanges.lock();
    co_await _doSetUserInfo(s, std::move(info));
}

QCoro::Task<> EventSdk::_doSetUserInfo(std::shared_ptr<State> s, UserInfo info)
{
    // Read before the overwrite; the user is cached even before init so that _doInit can hand it
    // to the tracker.
    const bool hadUser = s->cachedUser.has_value();
    s->cachedUser = info;
    if (!s->initialized) {
        Log::_log(QStringLiteral("[EventSdk] 埋点未完成正式初始化，暂不写入用户信息"));
        co_return;
    }
    // A replaced user: what is stored goes out with the previous user first.
    if (hadUser)
        co_await _flushForUserChange();
    QString failure;
    try {
        MyEventTracker::setUserInfo(info.toJson());
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // When the tracker rejects the user, no flush follows, even for a first user.
    if (!failure.isEmpty()) {
        Log::_log(QStringLiteral("[EventSdk] 用户信息写入失败：") + failure);
        co_return;
    }
    // The first user: events held back for want of a user go out now.
    if (!hadUser)
        co_await _flushForUserChange();
}

QCoro::Task<> EventSdk::clearUserInfo()
{
    auto s = state();
    Log::network(QStringLiteral("[EventSdk] 埋点库执行 clearUserInfo"));
    auto turn = co_await s->userChanges.lock();
    co_await _doClearUserInfo(s);
}

QCoro::Task<> EventSdk::_doClearUserInfo(std::shared_ptr<State> s)
{
    // Before init there is nothing to flush; only the cached user is dropped.
    if (!s->initialized) {
        s->cachedUser.reset();
        co_return;
    }
    // The flush runs before the user is cleared, so stored events go out under the user they were
    // reported with.
    co_await _flushForUserChange();
    s->cachedUser.reset();
    try {
        MyEventTracker::clearUserInfo();
    } catch (...) {
        Log::_log(QStringLiteral("[EventSdk] 清除用户信息失败：") + errorText(std::current_exception()));
    }
}

QCoro::Task<> EventSdk::_flushForUserChange()
{
    bool timedOut = false;
    try {
        co_await vrel::async::withTimeout(flushEvents(), kUserChangeFlushLimit);
    } catch (const vrel::async::TimeoutError &) {
        timedOut = true;
    }
    // The upload goes on; the user change does not wait for it any longer.
    if (timedOut)
        Log::_log(QStringLiteral("[EventSdk] 刷新埋点事件超时，用户信息变更不再等待"));
}

// --- tracker hooks ---------------------------------------------------------

QString EventSdk::_eventReportUrl()
{
    // Built on each call from the active base URL, so a domain switch applies to the next upload.
    return HttpUtils::activeApiBaseUrl() + QStringLiteral("/s/v1/event/log");
}

bool EventSdk::_isRetryableDomainFailure(qint64 code)
{
    // The upload client's codes of a failed transfer (all but the cancel,
    // -1006, and the catch-all -1), else the statuses the API clients switch on.
    switch (code) {
    case -1001:
    case -1002:
    case -1003:
    case -1004:
    case -1005:
    case -1007:
    case -1008:
    case -1010:
    case -1011:
    case -1013:
        return true;
    default:
        // Any other code counts as retryable only if isSwitchableStatus accepts it.
        return isSwitchableStatus(code);
    }
}

QCoro::Task<bool> EventSdk::_handleRetryableFailure(QString url, qint64 code)
{
    // Strict parsing; an invalid URL or one without a host makes no switch and reports false.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        co_return false;
    ServiceDomains *domains = DependencyRegistry::instance().find<ServiceDomains>();
    // Without a registered ServiceDomains there is nothing to switch, so false.
    if (domains == nullptr)
        co_return false;
    const QString message = QStringLiteral("source=event;stage=request;type=sdk;code=") + QString::number(code);
    // Example: -1001 is sent without an error code, while a positive code such as 502 is passed as
    // 502.
    const std::optional<qint64> errorCode = code > 0 ? std::optional<qint64>(code) : std::nullopt;
    // The upload's own failures never lead to a diagnosis event.
    co_return co_await domains->diagnoseAndSwitch(message, NetworkManager::originOf(parsed), errorCode, false);
}

EventSdkService::EventSdkService(std::shared_ptr<ketra_owner::SharedPreferencesManager> packageInspector)
    : _packageInspector(std::move(packageInspector))
{
    // A null inspector leaves the one already on State in place.
    if (_packageInspector)
        EventSdk::state()->packageInspector = _packageInspector;
}

EventSdkService::~EventSdkService()
{
    // Cleared only while it is still this service's inspector, so one installed later by another
    // service is kept.
    if (_packageInspector && EventSdk::state()->packageInspector == _packageInspector)
        EventSdk::state()->packageInspector.reset();
}

void EventSdkService::report(const EventPair &event, std::optional<Json> params, bool immediate)
{
    // A false immediate becomes nullopt, not false, so the event carries no isImmediateReport at
    // all.
    EventSdk::report(event, std::move(params), immediate ? std::optional<bool>(true) : std::nullopt);
}

QCoro::Task<> EventSdkService::restorePendingEvents()
{
    return EventSdk::restorePendingEvents();
}

QCoro::Task<> EventSdkService::initEventSdk()
{
    return EventSdk::init();
}

QCoro::Task<> EventSdkService::flushEvents()
{
    return EventSdk::flushEvents();
}
