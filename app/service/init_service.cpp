/*
 * Talks to three service endpoints through the handed-in API client and passes what they return to
 * parts held in the registry. getInitInfo serves the cached answer unless forced. Otherwise it
 * posts, caches a readable answer and applies it to the UserSession, sends code 4014 to
 * _handleMultiDevice, and retries other failures by sleeping and calling itself with a higher
 * count. updateUserInfo applies a fresh user answer without caching it, and getStartupConfig loads
 * the startup configuration once and reuses it. getInitInfo and getStartupConfig hold a QPointer
 * to the service and return empty if it was destroyed during an await.
 */
#include "service/init_service.h"

#include "core/dependency_registry.h"
#include "core/seams/boost.h"
#include "core/seams/device_limit.h"
#include "core/seams/user_session.h"
#include "event/event_sdk.h"
#include "network/api_notices.h"
#include "network/http_utils.h"
#include "network/log_masking.h"
#include "utils/json_reader.h"
#include "utils/log.h"
#include "vrel_async/clock.h"
#include "vrel_async/errors.h"

#include <QPointer>

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

// The pause before each retry. With kMaxRetries at 3, an init that keeps failing makes four
// requests, 300 ms apart, before it gives up.
constexpr std::chrono::milliseconds kRetryPause = 300ms;

// Throws instead of returning empty, so an absent or unreadable answer lands in the caller's
// catch. In getInitInfo it becomes an exception retry; in updateUserInfo it becomes false.
InitInfo readInitInfo(const std::optional<Json> &data)
{
    if (!data)
        throw std::runtime_error("the answer has no data");
    std::optional<InitInfo> info = InitInfo::fromJson(*data);
    if (!info)
        throw std::runtime_error("the answer is not readable as init info");
    return std::move(*info);
}

// `data` has been read as an init answer already.
QCoro::Task<> applyToUser(std::optional<Json> data)
{
    // Without a registered UserSession the data is dropped. The lookup happens at call time, so it
    // finds the store as it is when the answer arrives.
    if (UserSession *user = DependencyRegistry::instance().find<UserSession>())
        co_await user->applyInitData(std::move(data));
}

// Every init failure goes through here. The codes -1, -2 and -3 are the client's own; any other
// code is the service's.
void reportInitFailed(qint64 code, const QString &description)
{
    EventSdk::report(EventConst::homepageInitFailed,
                     Json{{"error_code", code}, {"error_description", description.toStdString()}});
}

// The answer is masked before it is logged, and an answer without data is written as null.
QString maskedData(const std::optional<Json> &data)
{
    return data ? vrel::json::dump(vrel::maskBodyForLog(*data, false)) : QStringLiteral("null");
}

} // namespace

InitTimeoutError::InitTimeoutError() : std::runtime_error("请求超时") {}

InitSerVice::InitSerVice(HttpUtils api, QObject *parent) : QObject(parent), _api(std::move(api)) {}

InitSerVice &InitSerVice::instance()
{
    return DependencyRegistry::instance().required<InitSerVice>();
}

// Each retry is a fresh recursive call with retryCount one higher, so the cache check, the request
// and the failure handling all run again. isForce is passed on, so a forced call never falls back
// to the cache partway through.
QCoro::Task<std::optional<InitInfo>> InitSerVice::getInitInfo(bool isForce, int retryCount)
{
    // Checked after the request and after the retry sleep. When the service was destroyed during
    // either await, the coroutine returns empty instead of touching members.
    QPointer<InitSerVice> self(this);
    if (_cachedInitInfo && !isForce)
        co_return std::optional<InitInfo>(_cachedInitInfo); // a copy: co_return of a member would move it out

    // co_await may not appear inside a catch handler. The exception is therefore stored here and
    // handled after the try block, where the retry sleep can be awaited.
    std::exception_ptr failure;
    try {
        Log::i(QStringLiteral("[InitSerVice] 开始获取当前初始化信息"));
        ApiResponse<Json> response = co_await _api.post(QStringLiteral("/s/v1/init"));
        if (self.isNull())
            co_return std::nullopt;
        Log::i(QStringLiteral("[InitSerVice") + QStringLiteral("] 开始获取当前初始化信息 ====== ") +
               maskedData(response.data));
        if (response.isSuccess()) {
            Log::i(QStringLiteral("[InitSerVice] 初始化信息获取成功"));
            // The answer is read before it is cached. An unreadable success answer throws past the
            // cache assignment, so the cache never holds a bad entry and the failure is retried.
            InitInfo info = readInitInfo(response.data);
            _cachedInitInfo = info;
            co_await applyToUser(response.data);
            co_return info;
        }
        // 4014 is not retried. The guest it yields is returned as a value, so callers receive an
        // InitInfo even though the user was signed out.
        if (response.code == 4014) {
            InitInfo guest = co_await _handleMultiDevice(response.data, response.message);
            co_return guest;
        }
        Log::e(QStringLiteral("[InitSerVice") + QStringLiteral("] 初始化信息获取失败: ") + response.message);
        // -1008 gives up at once without a retry; -1001 below throws instead. Both are reported
        // first.
        if (response.code == -1008) {
            reportInitFailed(-1, QStringLiteral("无网络"));
            co_return std::nullopt;
        }
        if (response.code == -1001) {
            reportInitFailed(-2, QStringLiteral("请求超时"));
            // This throw is caught by the catch below. A time-out is therefore also reported as -3
            // before it leaves again as a new InitTimeoutError.
            throw InitTimeoutError();
        }
        reportInitFailed(response.code, response.message);
        // Refusals stop at retryCount 3. Calls 0, 1 and 2 fall through to the sleep and a retry;
        // call 3 returns empty.
        if (retryCount >= kMaxRetries)
            co_return std::nullopt;
        Log::i(QStringLiteral("[InitSerVice") + QStringLiteral("] 接口失败，尝试第 ") +
               QString::number(retryCount + 1) + QStringLiteral(" 次重试..."));
    } catch (...) {
        failure = std::current_exception();
    }

    if (failure) {
        Log::e(QStringLiteral("[InitSerVice") + QStringLiteral("] 获取初始化信息异常: ") +
               vrel::async::describeError(failure));
        reportInitFailed(-3, QStringLiteral("请求异常"));
        bool timedOut = false;
        // Rethrowing is how the stored exception's type is tested. Only a time-out leaves the
        // method; every other exception is retried.
        try {
            std::rethrow_exception(failure);
        } catch (const InitTimeoutError &) {
            timedOut = true;
        } catch (...) {
        }
        if (timedOut)
            throw InitTimeoutError();
        // With kMaxRetries at 3, this bound stops exceptions after the same number of retries as
        // refusals.
        if (retryCount > 2)
            co_return std::nullopt;
        Log::i(QStringLiteral("[InitSerVice") + QStringLiteral("] 异常重试，尝试第 ") +
               QString::number(retryCount + 1) + QStringLiteral(" 次重试..."));
    }

    // A retry's own failures are its own: they reach the caller unchanged.
    co_await vrel::async::Clock::instance().sleep(kRetryPause);
    if (self.isNull())
        co_return std::nullopt;
    co_return co_await getInitInfo(isForce, retryCount + 1);
}

QCoro::Task<InitInfo> InitSerVice::_handleMultiDevice(std::optional<Json> data, QString message)
{
    Log::i(QStringLiteral("[InitSerVice") + QStringLiteral("] 初始化信息获取失败: ") + message);

    // The answer is read before any sign-out. An unreadable 4014 answer therefore throws into
    // getInitInfo's catch and is retried, with nothing cleared.
    InitInfo guest = readInitInfo(data);
    Log::i(QStringLiteral("[InitSerVice") + QStringLiteral("]  在线设备列表: deviceListSize=") +
           (guest.deviceList ? QString::number(guest.deviceList->size()) : QStringLiteral("null")));

    // The boost stops and the user is cleared; the guest is applied after.
    if (DeviceLimitSignOut *signOut = DependencyRegistry::instance().find<DeviceLimitSignOut>())
        co_await signOut->signOut();
    // Found again after the wait: the store may have gone meanwhile.
    if (UserSession *user = DependencyRegistry::instance().find<UserSession>())
        co_await user->applyInitData(data);

    // Emitted last, after the sign-out and the guest data have both been awaited.
    emit ApiNotices::instance().deviceLimitReached();
    co_return guest;
}

// Forces a request past the cache. A 4014 guest counts as true, and a time-out's InitTimeoutError
// reaches the caller.
QCoro::Task<bool> InitSerVice::refreshInitInfo()
{
    const std::optional<InitInfo> info = co_await getInitInfo(true);
    co_return info.has_value();
}

// Unlike getInitInfo, this neither caches nor retries. Any exception, an unreadable answer
// included, becomes false.
QCoro::Task<bool> InitSerVice::updateUserInfo()
{
    QPointer<InitSerVice> self(this);
    QString failure;
    try {
        Log::i(QStringLiteral("[InitSerVice] 开始获取当前初始化信息"));
        ApiResponse<Json> response = co_await _api.post(QStringLiteral("/s/v1/user/info"));
        if (!response.isSuccess()) {
            Log::i(QStringLiteral("[InitSerVice") + QStringLiteral("] 初始化信息获取失败: ") + response.message);
            co_return false;
        }
        Log::i(QStringLiteral("[InitSerVice] 初始化信息获取成功"));
        // Called only to validate the answer. It throws on missing or unreadable data, which also
        // makes the dereference below safe.
        readInitInfo(response.data);
        // The popups of this answer are not the scheduler's.
        Json data = *response.data;
        data.erase("popUpList");
        co_await applyToUser(std::move(data));
        co_return true;
    } catch (...) {
        failure = vrel::async::describeError(std::current_exception());
    }
    Log::e(QStringLiteral("[InitSerVice") + QStringLiteral("] 获取初始化信息异常: ") + failure);
    co_return false;
}

// Forwards the seam's call, wrapping the token in the optional that getStartupConfig takes.
QCoro::Task<bool> InitSerVice::loadStartupConfig(vrel::async::CancelToken token)
{
    return getStartupConfig(std::move(token));
}

QCoro::Task<bool> InitSerVice::getStartupConfig(std::optional<vrel::async::CancelToken> cancelToken)
{
    QPointer<InitSerVice> self(this);
    // Only a readable answer sets the flag. A failed load is asked again on the next call, while a
    // loaded configuration is never fetched again in this process.
    if (_startupConfigLoaded) {
        Log::i(QStringLiteral("[InitSerVice] 启动配置已加载，复用内存配置"));
        co_return true;
    }
    ApiResponse<Json> response =
        co_await _api.post(QStringLiteral("/s/v1/startup"), std::nullopt, std::move(cancelToken));
    if (self.isNull())
        co_return false;
    // A successful answer that does not read as a configuration falls through to the failure log
    // and keeps the built-in default.
    if (response.isSuccess() && response.data) {
        if (std::optional<StartupConfigModel> config = StartupConfigModel::fromJson(*response.data)) {
            _startConfig = std::move(*config);
            _startupConfigLoaded = true;
            // A new configuration also starts the geo rule file update.
            if (_startConfig.siteDataList && _startConfig.siteDataList->is_array()) {
                Log::i(QStringLiteral("Geo配置获取成功，配置项size: ") +
                       QString::number(_startConfig.siteDataList->size()));
                // Without a registered GeoFiles, the rule list is only logged.
                if (GeoFiles *geo = DependencyRegistry::instance().find<GeoFiles>())
                    geo->updateGeoFiles(*_startConfig.siteDataList);
            }
            Log::i(QStringLiteral("[InitSerVice] 启动配置获取成功"));
            // Emitted after the configuration and the flag are set, so the notified properties
            // already read the new values.
            emit startConfigChanged();
            co_return true;
        }
    }
    Log::i(QStringLiteral("[InitSerVice") + QStringLiteral("] 启动配置获取失败: ") + response.toString());
    co_return false;
}

#include "moc_init_service.cpp"
